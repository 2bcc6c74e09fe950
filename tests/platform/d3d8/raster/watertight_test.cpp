// Watertightness: the water grid covers what it covers exactly once, with no gaps and no double pixels.
#include "water_scene.h"

#include "d3d8/raster/rasterizer.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Paths, Watertight, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "EightLanes" : "OnePixel"; });

}  // namespace
