// Watertightness: the water grid covers what it covers exactly once, with no gaps and no double pixels.
#include "reference.h"
#include "water_scene.h"

#include "d3d8/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace raster_test;

constexpr int W = 600, H = 600;

// Counts per pixel for the triangles facing the camera and those facing away, drawn apart. Seen from
// above, the grid's triangles wind counter-clockwise on screen (the flat grid shows no other kind).
struct Counts {
    Canvas front{W, H}, back{W, H};
};

Counts count(const WaterScene& scene) {
    Counts c;
    for (auto [cull, canvas] : {std::pair{DWORD{D3DCULL_CW}, &c.front}, std::pair{DWORD{D3DCULL_CCW}, &c.back}}) {
        auto call = scene.call(W, H);
        call.states.cull_mode = cull;
        call.states.z_enable = D3DZB_FALSE;  // every covered pixel counts, hidden or not
        EXPECT_TRUE(d3d8::raster::draw_indexed_triangles(call, canvas->target()));
    }
    return c;
}

class Watertight : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !d3d8::raster::vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
        d3d8::raster::use_vector_spans(GetParam());
    }
    void TearDown() override { d3d8::raster::use_vector_spans(true); }
};

TEST_P(Watertight, WaterGridCoversEachPixelOnceAtSeveralPhases) {
    WaterScene scene;
    // A flat grid first (no folds), then the waves at the first phase the program draws and later ones.
    for (float t : {-1.0f, 1.06f, 2.5f, 7.3f, 15.02f}) {
        scene.animate(t);
        const Counts c = count(scene);
        // Where a wave folds over, a back-facing stretch lies under a front-facing one: the winding number
        // (front minus back) is what stays one. Without folds every count is 0 or 1.
        int front = 0, folded = 0;
        for (int y = 0; y < H; ++y) {
            int first = -1, last = -1, runs = 0;
            bool previous = false;
            for (int x = 0; x < W; ++x) {
                const int f = c.front.count(x, y), b = c.back.count(x, y);
                ASSERT_TRUE(f - b == 0 || f - b == 1) << "t " << t << " pixel " << x << "," << y << ": " << f << " - " << b;
                if (t < 0) {
                    ASSERT_EQ(b, 0) << "flat grid seen from above has no back faces, " << x << "," << y;
                }
                const bool on = f - b == 1;
                if (on) {
                    ++front;
                    if (!previous) ++runs;
                    if (first < 0) first = x;
                    last = x;
                }
                previous = on;
                folded += b != 0;
            }
            // Below its wavy far edge the surface spans the screen from side to side: one run, no gap.
            if (y >= 300) {
                EXPECT_EQ(runs, 1) << "t " << t << " row " << y;
                EXPECT_EQ(first, 0) << "t " << t << " row " << y;
                EXPECT_EQ(last, W - 1) << "t " << t << " row " << y;
            }
        }
        // Likewise down each column: the water is one run reaching the bottom of the screen.
        for (int x = 0; x < W; ++x) {
            int runs = 0;
            bool previous = false;
            for (int y = 0; y < H; ++y) {
                const bool on = c.front.count(x, y) - c.back.count(x, y) == 1;
                runs += on && !previous;
                previous = on;
            }
            EXPECT_EQ(runs, 1) << "t " << t << " column " << x;
            EXPECT_TRUE(previous) << "t " << t << " column " << x << " does not reach the bottom";
        }
        // The surface fills the lower part of the view: roughly rows 200 to 600 seen from the camera.
        EXPECT_GT(front, W * 350) << "t " << t;
        EXPECT_LT(front, W * 450) << "t " << t;
        std::printf("t %6.2f: %d pixels covered, %d under a fold\n", t, front, folded);
    }
}

TEST_P(Watertight, SharedEdgesClippedByTheNearPlaneStayClosed) {
    // The grid seen from just above the water, so that rows of it pass behind the camera and are cut by
    // the near plane: the pieces must still meet without gaps or overlaps.
    WaterScene scene;
    scene.animate(-1);
    scene.view = WaterScene::look_at({0.3f, 0.6f, -2.0f}, {0.1f, 0.0f, 5.0f}, {0, 1, 0});
    const Counts c = count(scene);
    int covered = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(c.back.count(x, y), 0) << x << "," << y;
            ASSERT_LE(c.front.count(x, y), 1) << x << "," << y;
            covered += c.front.count(x, y);
        }
    }
    // Between the far edge and where the near plane cuts the water off, every pixel of a column is
    // water: one run in each column, no hole in it.
    for (int x = 0; x < W; ++x) {
        int runs = 0;
        bool previous = false;
        for (int y = 0; y < H; ++y) {
            const bool on = c.front.count(x, y) == 1;
            runs += on && !previous;
            previous = on;
        }
        ASSERT_EQ(runs, 1) << "column " << x;
    }
    EXPECT_GT(covered, W * H / 4);
}

// Triangles cut by the near plane a hair beside a vertex: snapping can move the crossing across the edge
// to that vertex from the polygon's first one, folding the fan over. With the triangle across that edge
// drawn too, no pixel may be drawn twice, and what both cover is what the reference covers.
TEST_P(Watertight, NearPlaneSliversNextToASharedEdgeAreDrawnOnce) {
    constexpr int S = 512;
    D3DMATRIX m{};  // clip = (x, y, z - 1, z): the near plane at z = 1
    m._11 = 1;
    m._22 = 1;
    m._33 = 1;
    m._34 = 1;
    m._43 = -1;
    const reference::View view{0, 0, S, S, 0, 1};
    d3d8::raster::Viewport vp;
    ASSERT_TRUE(d3d8::raster::make_viewport(D3DVIEWPORT8{0, 0, S, S, 0, 1}, S, S, vp));
    d3d8::raster::VertexLayout layout;
    ASSERT_TRUE(d3d8::raster::vertex_layout(k_fvf, layout));
    const auto transform = [&](const std::vector<Vertex>& v) {
        std::vector<d3d8::raster::ClipVertex> clip(v.size());
        d3d8::raster::transform_vertices(std::as_bytes(std::span(v)), sizeof(Vertex), layout, 0, clip, m);
        return clip;
    };
    // R and P, shared with the neighbour; Q behind the near plane, which cuts P-Q just beside P.
    std::vector<std::array<Vertex, 3>> cases = {{Vertex{4.06852627f, -4.53732586f, 3.78265762f},
                                                 Vertex{0.824339509f, 0.704721689f, 1.00000191f},
                                                 Vertex{2.91780949f, -2.36970544f, 0.112295866f}}};
    std::mt19937 rng(5);
    const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    while (cases.size() < 400) {
        const float eps = std::ldexp(1.0f, -static_cast<int>(uniform(14, 24)));
        cases.push_back({Vertex{uniform(-12, 12), uniform(-12, 12), uniform(2, 5)},
                         Vertex{uniform(-0.9f, 0.9f), uniform(-0.9f, 0.9f), 1.0f + eps},
                         Vertex{uniform(-3, 3), uniform(-3, 3), uniform(-2, 0.5f)}});
    }
    int checked = 0;
    for (const auto& [r, p, q] : cases) {
        // The neighbour's third vertex 40 pixels off the middle of R-P, away from the clipped polygon.
        const auto rpq = transform({r, p, q});
        std::array<d3d8::raster::ClipVertex, d3d8::raster::k_max_clipped> poly;
        const int n = d3d8::raster::clip_triangle(rpq[0], rpq[1], rpq[2], d3d8::raster::k_clip_mask, vp, poly);
        if (n < 3) continue;
        const auto sr = d3d8::raster::to_screen(rpq[0], vp), sp = d3d8::raster::to_screen(rpq[1], vp);
        const auto inner = d3d8::raster::to_screen(poly[n - 1], vp);
        const double mx = (sr.x + sp.x) / 512.0, my = (sr.y + sp.y) / 512.0;
        double nx = -(sp.y - sr.y) / 256.0, ny = (sp.x - sr.x) / 256.0;
        const double length = std::hypot(nx, ny);
        if (length < 1) continue;
        nx /= length;
        ny /= length;
        if (nx * (inner.x / 256.0 - mx) + ny * (inner.y / 256.0 - my) > 0) nx = -nx, ny = -ny;
        const Vertex neighbour{static_cast<float>(((mx + 40 * nx) / 256.0 - 1.0) * 3.0),
                               static_cast<float>((1.0 - (my + 40 * ny) / 256.0) * 3.0), 3.0f};
        const std::vector<Vertex> v = {r, p, q, p, r, neighbour};
        Canvas c(S, S);
        auto call = base_call(S, S);
        call.projection = m;
        call.states.z_enable = D3DZB_FALSE;
        const auto idx = sequence(6);
        bind_buffers(call, v, idx, k_fvf);
        ASSERT_TRUE(d3d8::raster::draw_indexed_triangles(call, c.target()));

        const auto clip = transform(v);
        const auto first = reference::triangle(clip[0], clip[1], clip[2], view, D3DCULL_NONE);
        const auto second = reference::triangle(clip[3], clip[4], clip[5], view, D3DCULL_NONE);
        if (!first.winding_exact || !second.winding_exact) continue;
        std::vector<int> expected(std::size_t{S} * S, 0);
        for (const auto* t : {&first, &second})
            for (const auto& f : t->fragments) ++expected[std::size_t(f.y) * S + f.x];
        ++checked;
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                ASSERT_LE(c.count(x, y), 1) << "case " << checked << ": pixel " << x << "," << y;
                if (c.count(x, y) == expected[std::size_t(y) * S + x]) continue;
                // The reference clips in double: where it snaps a crossing 1/256 pixel apart, pixels that
                // close to the polygon's edge may differ.
                const double d = std::min(reference::distance_to_outline(first.outline, x, y),
                                          reference::distance_to_outline(second.outline, x, y));
                ASSERT_LT(d, 0.01) << "case " << checked << ": pixel " << x << "," << y << " drawn "
                                   << int(c.count(x, y)) << " times, the reference " << expected[std::size_t(y) * S + x];
            }
    }
    EXPECT_GT(checked, 300);
}

INSTANTIATE_TEST_SUITE_P(Paths, Watertight, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "EightLanes" : "OnePixel"; });

}  // namespace
