// Vertex normals: means of unnormalised face normals, independent of what was there before.
#include "surface/surface_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using NormalsTest = SurfaceTest;

Vector3 position(const SurfaceVertex& v) { return {v.x, v.y, v.z}; }

// The face normal as defined: (P2 - P0) x (P1 - P0).
Vector3 face_normal(std::span<const SurfaceVertex> vertices, int i0, int i1, int i2) {
    const Vector3 v1 = position(vertices[i1]) - position(vertices[i0]);
    const Vector3 v2 = position(vertices[i2]) - position(vertices[i0]);
    return {v2.y * v1.z - v2.z * v1.y, v2.z * v1.x - v2.x * v1.z, v2.x * v1.y - v2.y * v1.x};
}

void expect_normal_near(const SurfaceVertex& v, const Vector3& n, float tolerance) {
    EXPECT_NEAR(v.nx, n.x, tolerance);
    EXPECT_NEAR(v.ny, n.y, tolerance);
    EXPECT_NEAR(v.nz, n.z, tolerance);
}

TEST_F(NormalsTest, FlatGridGivesAQuarterUp) {
    ASSERT_TRUE(create());
    m_surface.ComputeNormals();
    for (const SurfaceVertex& v : vertices()) {
        ASSERT_EQ(v.nx, 0.0f);
        ASSERT_EQ(v.nz, 0.0f);
        ASSERT_NEAR(v.ny, 0.25f, 1e-6f);
    }
}

TEST_F(NormalsTest, CornersTakeOneOrTwoTriangles) {
    ASSERT_TRUE(create());
    // Uneven heights so that every face normal differs.
    auto grid = writable_vertices();
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k].y = std::sin(0.37f * float(k)) + 0.01f * float(k % 7);
    m_surface.ComputeNormals();
    const auto v = vertices();
    const int R = 41;
    // Corner (0, 40) lies only in the first triangle of cell (0, 39); corner (120, 0) only in the
    // second triangle of cell (119, 0).
    expect_normal_near(v[40], face_normal(v, 39, 39 + R + 1, 40), 1e-6f);
    const int s = 119 * R;
    expect_normal_near(v[4920], face_normal(v, s, s + R, s + R + 1), 1e-6f);
    // Corners (0, 0) and (120, 40) are the mean of both triangles of their cell.
    const Vector3 first = (face_normal(v, 0, R + 1, 1) + face_normal(v, 0, R, R + 1)) / 2.0f;
    expect_normal_near(v[0], first, 1e-6f);
    const int t = 119 * R + 39;
    const Vector3 last = (face_normal(v, t, t + R + 1, t + 1) + face_normal(v, t, t + R, t + R + 1)) / 2.0f;
    expect_normal_near(v[4960], last, 1e-6f);
}

TEST_F(NormalsTest, InteriorVertexIsTheMeanOfItsSixTriangles) {
    ASSERT_TRUE(create());
    auto grid = writable_vertices();
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k].y = std::cos(0.11f * float(k * k % 101));
    m_surface.ComputeNormals();
    const auto v = vertices();
    const int R = 41, c = 60 * R + 20;  // vertex (60, 20)
    // The six triangles around an interior vertex, from the cells that share it.
    const Vector3 sum = face_normal(v, c, c + R + 1, c + 1) + face_normal(v, c, c + R, c + R + 1) +
                        face_normal(v, c - 1, c + R, c) + face_normal(v, c - R, c, c + 1) +
                        face_normal(v, c - R - 1, c, c - R) + face_normal(v, c - R - 1, c - 1, c);
    expect_normal_near(v[c], sum / 6.0f, 1e-5f);
}

// The normals as defined: each face's normal added to its three vertices' sums in triangle order, then
// each sum divided by its vertex's count.
std::vector<Vector3> direct_normals(std::span<const SurfaceVertex> v, std::span<const WORD> index) {
    std::vector<Vector3> sum(v.size(), Vector3(0.0f, 0.0f, 0.0f));
    std::vector<int> count(v.size(), 0);
    for (std::size_t f = 0; f + 2 < index.size(); f += 3) {
        const Vector3 n = face_normal(v, index[f], index[f + 1], index[f + 2]);
        for (std::size_t c = 0; c < 3; ++c) {
            Vector3& s = sum[index[f + c]];
            s.x += n.x;
            s.y += n.y;
            s.z += n.z;
            ++count[index[f + c]];
        }
    }
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (count[k] == 0) continue;
        const float c = static_cast<float>(count[k]);
        sum[k] = Vector3(sum[k].x / c, sum[k].y / c, sum[k].z / c);
    }
    return sum;
}

void expect_direct_normals(std::span<const SurfaceVertex> v, std::span<const WORD> index, const std::string& name) {
    const std::vector<Vector3> expected = direct_normals(v, index);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const float actual[3] = {v[k].nx, v[k].ny, v[k].nz};
        const float wanted[3] = {expected[k].x, expected[k].y, expected[k].z};
        ASSERT_EQ(std::memcmp(actual, wanted, sizeof actual), 0)
            << name << " vertex " << k << ": (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") vs ("
            << wanted[0] << ", " << wanted[1] << ", " << wanted[2] << ")";
    }
}

TEST_F(NormalsTest, AreBitIdenticalToADirectAccumulationInTriangleOrder) {
    ASSERT_TRUE(create());
    for (const float phase : {1.0f, 7.3f, 12345.6f}) {
        g_fWaveTime = phase - 0.06f;
        g_dwNextWaveTick = 0;
        m_tick += 1000;
        m_surface.Update();
        expect_direct_normals(vertices(), indices(), "phase " + std::to_string(phase));
        if (HasFatalFailure()) return;
    }
}

TEST_F(NormalsTest, AnyOtherTriangleListIsAccumulatedInItsOwnOrder) {
    // The grid's own list is summed a cell row at a time; any other goes triangle by triangle. Here every
    // triangle starts from its second corner (the same faces, rounded differently) and the list runs
    // backwards, so each vertex adds them in another order.
    ASSERT_TRUE(create());
    m_surface.Update();
    const auto index = writable_indices();
    std::vector<WORD> turned(index.begin(), index.end());
    for (std::size_t f = 0; f < turned.size(); f += 3) {
        const std::size_t g = turned.size() - 3 - f;
        turned[f] = index[g + 1], turned[f + 1] = index[g + 2], turned[f + 2] = index[g];
    }
    std::copy(turned.begin(), turned.end(), index.begin());
    m_surface.ComputeNormals();
    expect_direct_normals(vertices(), indices(), "turned list");
}

TEST_F(NormalsTest, ResultDoesNotDependOnPreviousNormals) {
    ASSERT_TRUE(create());
    m_surface.Update();
    const std::vector<SurfaceVertex> once(vertices().begin(), vertices().end());
    for (SurfaceVertex& v : writable_vertices()) v.nx = v.ny = v.nz = 1e30f;
    m_surface.ComputeNormals();
    for (std::size_t k = 0; k < once.size(); ++k) {
        ASSERT_EQ(vertices()[k].nx, once[k].nx) << k;
        ASSERT_EQ(vertices()[k].ny, once[k].ny) << k;
        ASSERT_EQ(vertices()[k].nz, once[k].nz) << k;
    }
}

TEST_F(NormalsTest, TriangleWithAnIndexPastTheGridIsLeftOut) {
    // The index buffer is writable: a damaged index must not reach past the vertices or the sums.
    ASSERT_TRUE(create());
    auto grid = writable_vertices();
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k].y = std::sin(0.29f * float(k));
    m_surface.ComputeNormals();
    const std::vector<SurfaceVertex> before(vertices().begin(), vertices().end());
    const auto index = writable_indices();
    // The first triangle (0, 42, 1) becomes (0, 0xFFFF, 1): vertices 0 and 1 lose its face normal.
    ASSERT_EQ(index[1], 42);
    index[1] = 0xFFFF;
    m_surface.ComputeNormals();
    const auto v = vertices();
    const int R = 41;
    expect_normal_near(v[0], face_normal(v, 0, R, R + 1), 1e-6f);
    for (std::size_t k = 2; k < v.size(); ++k) {
        if (k == R + 1) continue;  // shares the damaged triangle with 0 and 1
        ASSERT_EQ(v[k].nx, before[k].nx) << k;
        ASSERT_EQ(v[k].ny, before[k].ny) << k;
        ASSERT_EQ(v[k].nz, before[k].nz) << k;
    }
}

TEST_F(NormalsTest, LeavesBothBuffersUnlocked) {
    ASSERT_TRUE(create());
    m_surface.Update();
    EXPECT_EQ(static_cast<testsupport::MemoryBuffer*>(m_surface.pVertexBuffer)->m_locks_open, 0);
    EXPECT_EQ(static_cast<testsupport::MemoryBuffer*>(m_surface.pIndexBuffer)->m_locks_open, 0);
}

}  // namespace
