// The eight-lane vertex stage against the one-at-a-time functions: the same bits for every vertex.
#include "platform/d3d8/raster/canvas.h"
#include "platform/d3d8/raster/water_scene.h"

#include "d3d8/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace raster_test;
using namespace d3d8::raster;

// Runs the stage both ways over the same stream and compares clip vertices, outcodes and the screen
// vertices of those that need no clipping, byte for byte.
void expect_same_bits(const std::vector<Vertex>& vertices, const D3DMATRIX& wvp, const D3DVIEWPORT8& viewport,
                      int target_w, int target_h, const char* name) {
    Viewport vp;
    ASSERT_TRUE(make_viewport(viewport, target_w, target_h, vp)) << name;
    VertexLayout layout;
    ASSERT_TRUE(vertex_layout(k_fvf, layout));
    const std::span<const std::byte> stream(reinterpret_cast<const std::byte*>(vertices.data()), vertices.size() * sizeof(Vertex));
    const std::size_t n = vertices.size();
    std::vector<ClipVertex> clip[2] = {std::vector<ClipVertex>(n), std::vector<ClipVertex>(n)};
    std::vector<unsigned> codes[2] = {std::vector<unsigned>(n, 99u), std::vector<unsigned>(n, 77u)};
    std::vector<ScreenVertex> screen[2] = {std::vector<ScreenVertex>(n), std::vector<ScreenVertex>(n)};
    for (int k = 0; k < 2; ++k) {
        use_vector_spans(k == 0);
        vertex_stage(stream, sizeof(Vertex), layout, 0, wvp, vp, clip[k], codes[k], screen[k]);
    }
    use_vector_spans(true);
    int unclipped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(codes[0][i], codes[1][i]) << name << " vertex " << i;
        ASSERT_EQ(std::memcmp(&clip[0][i], &clip[1][i], sizeof(ClipVertex)), 0) << name << " vertex " << i;
        if (codes[0][i] & k_clip_mask) continue;
        ++unclipped;
        ASSERT_EQ(std::memcmp(&screen[0][i], &screen[1][i], sizeof(ScreenVertex)), 0) << name << " vertex " << i;
    }
    EXPECT_GT(unclipped, 0) << name;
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

}  // namespace
