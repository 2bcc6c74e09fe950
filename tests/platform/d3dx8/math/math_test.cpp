// D3DX matrices against values worked out by hand for the program's camera.
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kHalfRoot2 = 0.70710678f;
constexpr float kTolerance = 1e-5f;

void expect_matrix_near(const D3DXMATRIX& actual, const D3DXMATRIX& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], kTolerance) << "element _" << r + 1 << c + 1;
}

// The camera the surface is drawn with.
struct Camera {
    D3DXMATRIX view, proj;
    Camera() {
        const D3DXVECTOR3 eye(0, 10, -10), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 4.0f / 3.0f, 1.0f, 1000.0f);
    }
    // Screen position on a 600 x 600 viewport, pixel centres at integers.
    D3DXVECTOR3 to_screen(const D3DXVECTOR3& p) const {
        const D3DXMATRIX view_proj = view * proj;
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &p, &view_proj);
        return {(1 + ndc.x) * 300, (1 - ndc.y) * 300, ndc.z};
    }
};

TEST(D3dxMatrix, LayoutIsSixteenFloatsRowByRow) {
    static_assert(sizeof(D3DXMATRIX) == 64 && sizeof(D3DXVECTOR3) == 12);
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    float raw[16];
    std::memcpy(raw, &m, sizeof raw);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(raw[i], float(i + 1));
    EXPECT_EQ(m._23, 7);
    EXPECT_EQ(m(3, 0), 13);
}

TEST(D3dxMatrix, IdentityAndProduct) {
    D3DXMATRIX id;
    EXPECT_EQ(D3DXMatrixIdentity(&id), &id);
    expect_matrix_near(id, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    const D3DXMATRIX a(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1);
    const D3DXMATRIX b(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1);
    expect_matrix_near(a * id, a);
    // Row vectors: a's translation row is scaled by b.
    expect_matrix_near(a * b, D3DXMATRIX(2, 6, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 6, 12, 20, 1));
    D3DXMATRIX aliased = a;
    D3DXMatrixMultiply(&aliased, &aliased, &b);
    expect_matrix_near(aliased, a * b);
}

TEST(D3dxMatrix, LookAtOfTheProgramCamera) {
    const Camera camera;
    // z = (0, -1, 1)/sqrt2, x = (1, 0, 0), y = (0, 1, 1)/sqrt2; eye distance 10 sqrt2 along z.
    expect_matrix_near(camera.view, D3DXMATRIX(1, 0, 0, 0,
                                               0, kHalfRoot2, -kHalfRoot2, 0,
                                               0, kHalfRoot2, kHalfRoot2, 0,
                                               0, 0, 20 * kHalfRoot2, 1));
}

TEST(D3dxMatrix, PerspectiveOfTheProgramCamera) {
    const Camera camera;
    const float q = 1000.0f / 999.0f;
    expect_matrix_near(camera.proj, D3DXMATRIX(0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -q, 0));
}

TEST(D3dxMatrix, SurfacePointsLandWhereTheCameraSays) {
    const Camera camera;
    struct Case {
        D3DXVECTOR3 world;
        float x, y, z;
    };
    // The look-at point is the screen centre; the near edge's middle is 45 degrees below the axis,
    // the bottom of a 90-degree view; the far edge's middle is a third of the way up from the centre.
    const float d = 10 * std::sqrt(2.0f);
    const Case cases[] = {
        {{0, 0, 0}, 300, 300, (d - 1) / d * 1000 / 999},
        {{0, 0, -10}, 300, 600, 0},
        {{0, 0, 10}, 300, 200, 0},
        {{-30, 0, 10}, 300 - 22.5f / (1.5f * d) * 300, 200, 0},
    };
    for (const Case& c : cases) {
        const D3DXVECTOR3 s = camera.to_screen(c.world);
        EXPECT_NEAR(s.x, c.x, 1e-3) << c.world.x << "," << c.world.z;
        EXPECT_NEAR(s.y, c.y, 1e-3) << c.world.x << "," << c.world.z;
        if (c.z != 0) {
            EXPECT_NEAR(s.z, c.z, 1e-6);
        }
    }
}

TEST(D3dxVector, CrossAndArithmetic) {
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
    D3DXVECTOR3 c;
    EXPECT_EQ(D3DXVec3Cross(&c, &a, &b), &c);
    EXPECT_EQ(c, D3DXVECTOR3(-3, 6, -3));
    D3DXVec3Cross(&c, &b, &a);
    EXPECT_EQ(c, D3DXVECTOR3(3, -6, 3));
    EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
    EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
    D3DXVECTOR3 n;
    const D3DXVECTOR3 v(3, 0, 4);
    D3DXVec3Normalize(&n, &v);
    EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-6);
    EXPECT_NEAR(n.x, 0.6f, 1e-6);
}

}  // namespace
