// The eight-lane vertex stage against the one-at-a-time functions: the same bits for every vertex.
#include "platform/d3d8/raster/canvas.h"
#include "platform/d3d8/raster/water_scene.h"

#include "d3d8/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace raster_test;
using namespace d3d8::raster;

// Runs the stage both ways over the same stream and compares clip vertices, outcodes and the screen
// vertices of those that need no clipping, byte for byte. The stream ends with its last vertex, so that
// reading past a vertex's own fields would leave the buffer.
void expect_same_bits(std::span<const std::byte> stream, DWORD fvf, UINT stride, const D3DMATRIX& wvp,
                      const D3DVIEWPORT8& viewport, int target_w, int target_h, const char* name) {
    Viewport vp;
    ASSERT_TRUE(make_viewport(viewport, target_w, target_h, vp)) << name;
    VertexLayout layout;
    ASSERT_TRUE(vertex_layout(fvf, layout)) << name;
    const std::size_t n = (stream.size() - layout.size) / stride + 1;
    ASSERT_EQ((n - 1) * stride + layout.size, stream.size()) << name;
    std::vector<ClipVertex> clip[2] = {std::vector<ClipVertex>(n), std::vector<ClipVertex>(n)};
    std::vector<unsigned> codes[2] = {std::vector<unsigned>(n, 99u), std::vector<unsigned>(n, 77u)};
    std::vector<ScreenVertex> screen[2] = {std::vector<ScreenVertex>(n), std::vector<ScreenVertex>(n)};
    VertexSpread spread[2];
    for (int k = 0; k < 2; ++k) {
        use_vector_spans(k == 0);
        spread[k] = vertex_stage(stream, stride, layout, 0, wvp, vp, clip[k], codes[k], screen[k]);
    }
    use_vector_spans(true);
    int unclipped = 0;
    // The spread as its fields say, from the records.
    VertexSpread wanted;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(codes[0][i], codes[1][i]) << name << " vertex " << i;
        ASSERT_EQ(std::memcmp(&clip[0][i], &clip[1][i], sizeof(ClipVertex)), 0) << name << " vertex " << i;
        wanted.coords_nonnegative = wanted.coords_nonnegative && clip[0][i].u >= 0.0f && clip[0][i].v >= 0.0f;
        wanted.v_max = std::max(wanted.v_max, clip[0][i].v);
        if (codes[0][i] & k_clip_mask) {
            wanted.clipped = true;
            continue;
        }
        ++unclipped;
        ASSERT_EQ(std::memcmp(&screen[0][i], &screen[1][i], sizeof(ScreenVertex)), 0) << name << " vertex " << i;
        wanted.x0 = std::min(wanted.x0, screen[0][i].x), wanted.x1 = std::max(wanted.x1, screen[0][i].x);
        wanted.y0 = std::min(wanted.y0, screen[0][i].y), wanted.y1 = std::max(wanted.y1, screen[0][i].y);
    }
    EXPECT_GT(unclipped, 0) << name;
    for (const VertexSpread& got : spread) {
        EXPECT_EQ(got.clipped, wanted.clipped) << name;
        EXPECT_EQ(got.coords_nonnegative, wanted.coords_nonnegative) << name;
        // The box and the largest v are only promised where they are of use.
        if (!wanted.clipped) {
            EXPECT_EQ(got.x0, wanted.x0) << name;
            EXPECT_EQ(got.y0, wanted.y0) << name;
            EXPECT_EQ(got.x1, wanted.x1) << name;
            EXPECT_EQ(got.y1, wanted.y1) << name;
        }
        if (wanted.coords_nonnegative) {
            EXPECT_EQ(got.v_max, wanted.v_max) << name;
        }
    }
}

void expect_same_bits(const std::vector<Vertex>& vertices, const D3DMATRIX& wvp, const D3DVIEWPORT8& viewport,
                      int target_w, int target_h, const char* name) {
    expect_same_bits(std::as_bytes(std::span(vertices)), k_fvf, sizeof(Vertex), wvp, viewport, target_w, target_h,
                     name);
}

class VertexLanes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
    }
};

TEST_F(VertexLanes, WaterGridGivesTheSameBits) {
    WaterScene scene;
    scene.animate(1.06f);
    const auto call = scene.call(600, 600);
    const D3DMATRIX wvp = multiply(multiply(call.world, call.view), call.projection);
    // 4961 vertices: the last group of eight is a partial one.
    expect_same_bits(scene.vertices, wvp, call.viewport, 600, 600, "water");
}

TEST_F(VertexLanes, VerticesEverywhereGiveTheSameBits) {
    // Through the camera plane, behind it, beyond the guard band and far plane, exactly on the planes'
    // boundaries, non-finite ones, and odd counts, under a viewport that does not start at the origin.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-3000.0f, 3000.0f), tex(-4.0f, 4.0f);
    std::vector<Vertex> v;
    for (int i = 0; i < 2001; ++i) v.push_back({wide(rng), wide(rng), wide(rng) * 0.01f, 0, 1, 0, tex(rng), tex(rng)});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float special : {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan}) {
        v.push_back({special, 0.5f, 3.0f, 0, 1, 0, special, 0.25f});
        v.push_back({0.5f, special, 3.0f, 0, 1, 0, 0.25f, special});
        v.push_back({0.5f, 0.5f, special, 0, 1, 0, 0.0f, 1.0f});
    }
    WaterScene scene;
    const D3DMATRIX wvp = multiply(scene.view, scene.projection);
    D3DVIEWPORT8 viewport{13, 7, 501, 333, 0.25f, 0.75f};
    expect_same_bits(v, wvp, viewport, 640, 480, "scattered");
}

TEST_F(VertexLanes, SpreadLeavesOutTheLanesPastTheLastVertex) {
    // Eleven vertices off to one side of the screen, where a lane past the last, which holds a zero
    // position, would widen the box; every coordinate >= 0 but one that is not (then none is promised).
    WaterScene scene;
    const D3DMATRIX wvp = multiply(scene.view, scene.projection);
    const D3DVIEWPORT8 viewport{0, 0, 600, 600, 0.0f, 1.0f};
    std::vector<Vertex> v;
    for (int i = 0; i < 11; ++i) {
        const float f = static_cast<float>(i);
        v.push_back({18.0f + 0.5f * f, 0.2f * f, 4.0f - 0.3f * f, 0, 1, 0, 0.1f * f, 0.75f - 0.05f * f});
    }
    expect_same_bits(v, wvp, viewport, 600, 600, "off to one side");
    v[6].u = -0.25f;
    expect_same_bits(v, wvp, viewport, 600, 600, "one u below 0");
}

TEST_F(VertexLanes, OtherFormatsAndStridesGiveTheSameBits) {
    // Position only (12 bytes, nothing after it in the last vertex), diffuse colour before the texture
    // coordinates, and strides with room between vertices; counts that leave partial groups.
    struct Case {
        DWORD fvf;
        UINT stride;
        std::size_t count;
        const char* name;
    };
    const Case cases[] = {
        {D3DFVF_XYZ, 12, 13, "position only"},
        {D3DFVF_XYZ, 20, 8, "position only, padded"},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24, 21, "diffuse and texture"},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36, 7, "diffuse and texture, padded"},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 52, 17, "every field"},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-40.0f, 40.0f), tex(-4.0f, 4.0f);
    WaterScene scene;
    const D3DMATRIX wvp = multiply(scene.view, scene.projection);
    const D3DVIEWPORT8 viewport{0, 0, 320, 240, 0.0f, 1.0f};
    for (const Case& c : cases) {
        VertexLayout layout;
        ASSERT_TRUE(vertex_layout(c.fvf, layout)) << c.name;
        std::vector<std::byte> stream((c.count - 1) * c.stride + layout.size);
        for (std::size_t i = 0; i < c.count; ++i) {
            std::byte* v = stream.data() + i * c.stride;
            const float xyz[3] = {pos(rng), pos(rng) * 0.2f, pos(rng) + 60.0f};
            std::memcpy(v, xyz, sizeof xyz);
            if (layout.diffuse_offset >= 0) {
                const std::uint32_t argb = static_cast<std::uint32_t>(rng());
                std::memcpy(v + layout.diffuse_offset, &argb, sizeof argb);
            }
            if (layout.tex_offset >= 0) {
                const float uv[2] = {tex(rng), tex(rng)};
                std::memcpy(v + layout.tex_offset, uv, sizeof uv);
            }
        }
        expect_same_bits(stream, c.fvf, c.stride, wvp, viewport, 320, 240, c.name);
    }
}

}  // namespace
