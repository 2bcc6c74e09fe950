// Eight triangles set up at once against one at a time: for the fill, the same kind for every lane and the
// same bits in every field it reads; for the lines, their edges drawn to the same bits.
#include "platform/d3d8/raster/canvas.h"

#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"
#include "d3d8/raster/window_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace d3d8::raster;

// What the batch must make of a triangle, worked out one at a time.
SmallKind expected_kind(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const Viewport& vp,
                        DWORD cull, const PixelContext& pixels, SmallBatch& one) {
    const std::int32_t ext_x = std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x});
    const std::int32_t ext_y = std::max({a.y, b.y, c.y}) - std::min({a.y, b.y, c.y});
    if (ext_x >= k_batch_extent || ext_y >= k_batch_extent) return SmallKind::other;
    Triangle t;
    if (culled(screen_winding(a, b, c), cull) || !setup_triangle(a, b, c, vp, false, t)) return SmallKind::skip;
    if (!small_record(t, pixels, one, 0)) return SmallKind::other;
    return one.kind[0];
}

template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

constexpr int k_kinds = 5;
struct Counts {
    int kinds[k_kinds] = {};
};

// Sets up the triangles eight (or fewer) at a time and checks every lane against the one-at-a-time result.
void expect_lanes_match(const std::vector<ScreenVertex>& screen, const Viewport& vp, DWORD cull,
                        const PixelContext& pixels, const std::string& name, Counts& counts) {
    const std::size_t triangles = screen.size() / 3;
    std::vector<std::uint32_t> index(screen.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<std::uint32_t>(i);
    for (std::size_t first = 0, round = 0; first < triangles; ++round) {
        // Batches of every size from one to eight.
        const int n = static_cast<int>(std::min<std::size_t>(1 + round % 8, triangles - first));
        SmallBatch batch;
        std::memset(&batch, 0xA5, sizeof batch);
        setup_small_batch(screen.data(), index.data() + 3 * first, n, vp, cull, pixels.row_width, pixels.u_scale,
                          pixels.v_scale, batch);
        for (int l = 0; l < n; ++l) {
            const std::size_t t = first + static_cast<std::size_t>(l);
            const std::string where = name + " triangle " + std::to_string(t) + " lane " + std::to_string(l);
            SmallBatch one;
            const SmallKind kind = expected_kind(screen[3 * t], screen[3 * t + 1], screen[3 * t + 2], vp, cull, pixels, one);
            ASSERT_EQ(static_cast<int>(batch.kind[l]), static_cast<int>(kind)) << where;
            ++counts.kinds[static_cast<int>(kind)];
            if (kind == SmallKind::skip || kind == SmallKind::other) continue;
            ASSERT_EQ(batch.x0[l], one.x0[0]) << where;
            ASSERT_EQ(batch.y0[l], one.y0[0]) << where;
            ASSERT_EQ(batch.x1[l], one.x1[0]) << where;
            ASSERT_EQ(batch.y1[l], one.y1[0]) << where;
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(batch.e_corner[i][l], one.e_corner[i][0]) << where << " edge " << i;
                ASSERT_EQ(batch.e_dx[i][l], one.e_dx[i][0]) << where << " edge " << i;
                ASSERT_EQ(batch.e_dy[i][l], one.e_dy[i][0]) << where << " edge " << i;
            }
            for (int w = 0; w < 2 && kind != SmallKind::wide; ++w) {
                ASSERT_EQ(batch.row_first[w][l], one.row_first[w][0]) << where << " window " << w;
                ASSERT_EQ(batch.row_last[w][l], one.row_last[w][0]) << where << " window " << w;
                ASSERT_EQ(batch.window_x[w][l], one.window_x[w][0]) << where << " window " << w;
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(batch.e_window[w][i][l], one.e_window[w][i][0]) << where << " window " << w << " edge " << i;
            }
            for (int k = 0; k < 4; ++k) {
                ASSERT_TRUE(same_bits(batch.step_x[k][l], one.step_x[k][0])) << where << " attribute " << k;
                ASSERT_TRUE(same_bits(batch.step_y[k][l], one.step_y[k][0])) << where << " attribute " << k;
                for (int w = 0; w < 2; ++w)
                    ASSERT_TRUE(same_bits(batch.window[w][k][l], one.window[w][k][0]))
                        << where << " window " << w << " attribute " << k;
            }
        }
        first += static_cast<std::size_t>(n);
    }
}

// Random triangles of one size class around the target: inside it, across each side of the scissor and
// beyond it, some with no area, some with level or upright edges (where the fill rule's ties lie).
std::vector<ScreenVertex> triangles(std::mt19937& rng, int target_w, int target_h, int size_px, int count) {
    std::uniform_int_distribution<int> centre_x(-size_px * 256, (target_w + size_px) * 256);
    std::uniform_int_distribution<int> centre_y(-size_px * 256, (target_h + size_px) * 256);
    std::uniform_int_distribution<int> offset(-size_px * 128, size_px * 128);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> shape(0, 9);
    std::vector<ScreenVertex> out;
    for (int n = 0; n < count; ++n) {
        const int cx = centre_x(rng), cy = centre_y(rng);
        ScreenVertex v[3];
        for (ScreenVertex& p : v) {
            p.x = cx + offset(rng);
            p.y = cy + offset(rng);
            p.z = unit(rng);
            p.ow = 0.1f + 2.0f * unit(rng);
            p.uw = 6.0f * unit(rng) - 3.0f;
            p.vw = 6.0f * unit(rng) - 3.0f;
            p.cw = {0, 0, 0, 0};
        }
        switch (shape(rng)) {
        case 0: v[1].y = v[0].y; break;               // a level edge
        case 1: v[2].x = v[1].x; break;               // an upright edge
        case 2: v[2] = v[0]; break;                   // no area: a repeated vertex
        case 3:                                       // no area: three points on a line
            v[2].x = 2 * v[1].x - v[0].x;
            v[2].y = 2 * v[1].y - v[0].y;
            break;
        case 4: v[1].x = v[0].x + size_px * 128; v[1].y = v[0].y; v[2].y = v[0].y + size_px * 128; break;
        default: break;
        }
        out.insert(out.end(), v, v + 3);
    }
    return out;
}

TEST(SetupLanes, EveryLaneMatchesTheOneAtATimeSetup) {
    if (!vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
    struct Target {
        const char* name;
        int width, height;
        D3DVIEWPORT8 viewport;
    };
    // A whole target, a viewport inside a larger one (its scissor cuts boxes on every side), and a target
    // too narrow for two windows side by side, where windows slide back from the right edge.
    const Target targets[] = {{"whole", 96, 64, {0, 0, 96, 64, 0, 1}},
                              {"inner viewport", 96, 64, {10, 5, 60, 45, 0, 1}},
                              {"narrow", 12, 40, {0, 0, 12, 40, 0, 1}}};
    // Sizes in pixels: a few, the water's, boxes of two windows and more, at the batch's limit, past it.
    const int sizes[] = {2, 9, 20, 40, 64, 65, 200};
    std::mt19937 rng(20261223);
    Counts counts;
    for (const Target& target : targets) {
        Viewport vp;
        ASSERT_TRUE(make_viewport(target.viewport, target.width, target.height, vp));
        PixelContext pixels;
        pixels.row_width = target.width;
        pixels.u_scale = 64.0f;
        pixels.v_scale = 32.0f;
        for (int size : sizes) {
            const std::vector<ScreenVertex> screen = triangles(rng, target.width, target.height, size, 300);
            for (DWORD cull : {DWORD{D3DCULL_NONE}, DWORD{D3DCULL_CW}, DWORD{D3DCULL_CCW}}) {
                expect_lanes_match(screen, vp, cull, pixels,
                                   std::string(target.name) + " size " + std::to_string(size) + " cull " + std::to_string(cull),
                                   counts);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Every kind came up often enough for the comparison to mean something.
    for (int k = 0; k < k_kinds; ++k) EXPECT_GT(counts.kinds[k], 200) << "kind " << k;
}

// floor_div8 of eight numerators by one divisor, lane by lane.
__attribute__((target("avx2,fma"))) void floor_div_lanes(const std::int32_t (&n)[8], std::int32_t d, std::int32_t (&q)[8]) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n)), dv = _mm256_set1_epi32(d);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), floor_div8(v, dv, inverse8(dv)));
}

TEST(SetupLanes, WindowRowQuotientsAreExactWhereTheyTurn) {
    if (!vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
    // Numerators at, just below and just above multiples of the divisor, up to the bound of 2^30 either
    // way, where a float quotient is furthest from whole; divisors from one pixel's step to the largest.
    for (const std::int32_t d : {256, 512, 768, 256 * 255, 256 * 4097, (1 << 22) - 256}) {
        std::vector<std::int64_t> numerators;
        for (const std::int64_t k : {std::int64_t{0}, std::int64_t{1}, std::int64_t{3}, std::int64_t{4095},
                                     std::int64_t{1 << 20}, ((std::int64_t{1} << 30) - 1) / d})
            for (const std::int64_t at : {k * d, -k * d})
                for (const std::int64_t by : {-1, 0, 1, d / 2})
                    if (std::abs(at + by) < (std::int64_t{1} << 30)) numerators.push_back(at + by);
        while (numerators.size() % 8) numerators.push_back(numerators.back());
        for (std::size_t first = 0; first < numerators.size(); first += 8) {
            std::int32_t n[8], q[8];
            for (int l = 0; l < 8; ++l) n[l] = static_cast<std::int32_t>(numerators[first + l]);
            floor_div_lanes(n, d, q);
            for (int l = 0; l < 8; ++l) {
                const std::int64_t exact = n[l] >= 0 ? n[l] / d : -((-std::int64_t{n[l]} + d - 1) / d);
                ASSERT_EQ(q[l], exact) << n[l] << " / " << d;
            }
        }
    }
}

// Edges of random triangles over a 64 x 48 target and far past it (into the guard band, where a line
// can run beyond the batch's reach): exact diagonals, points, level and upright lines, lines along the
// scissor's edges. The batch and the eight-lane line routine one edge at a time must leave the same bits
// in colour, depth and coverage, with the depth test on and off and with LASTPIXEL either way.
TEST(SetupLanes, EdgesDrawTheSameBitsAsLinesOneByOne) {
    if (!vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
    constexpr int W = 64, H = 48;
    raster_test::IndexTexture tex(W, W);
    std::mt19937 rng(1223);
    std::uniform_int_distribution<int> near_x(-8 * 256, (W + 8) * 256), near_y(-8 * 256, (H + 8) * 256);
    std::uniform_int_distribution<int> far(-6000 * 256, 6000 * 256), shape(0, 13), step(-12 * 256, 12 * 256);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<ScreenVertex> screen;
    for (int n = 0; n < 3000; ++n) {
        ScreenVertex v[3];
        for (ScreenVertex& p : v) {
            p.x = near_x(rng);
            p.y = near_y(rng);
            p.z = unit(rng);
            p.ow = 0.1f + 2.0f * unit(rng);
            p.uw = 4.0f * unit(rng) - 2.0f;
            p.vw = 4.0f * unit(rng) - 2.0f;
            p.cw = {0, 0, 0, 0};
        }
        const int d = step(rng);
        switch (shape(rng)) {
        case 0: v[1].x = v[0].x + d, v[1].y = v[0].y + d; break;  // an exact diagonal
        case 1: v[1].x = v[0].x + d, v[1].y = v[0].y - d; break;
        case 2: v[1].x = v[0].x, v[1].y = v[0].y; break;          // a point
        case 3: v[1].y = v[0].y; break;                           // level
        case 4: v[1].x = v[0].x; break;                           // upright
        case 5: v[1].x = far(rng), v[1].y = far(rng); break;      // far into the guard band
        case 6: v[0].x = 0, v[1].x = 0; break;                    // along the scissor's left edge
        case 7: v[0].y = (H - 1) * 256 + 128, v[1].y = v[0].y; break;  // a half-pixel from its bottom
        case 8: v[1].x = v[0].x + (d > 0 ? 5000 : -5000) * 256, v[1].y = v[0].y + d; break;  // far along a row
        case 9: v[1].y = v[0].y + (d > 0 ? 5000 : -5000) * 256, v[1].x = v[0].x + d; break;  // and a column
        default: break;
        }
        screen.insert(screen.end(), v, v + 3);
    }
    std::vector<std::uint32_t> index(screen.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<std::uint32_t>(i);

    for (DWORD z_func : {DWORD{D3DCMP_LESSEQUAL}, DWORD{D3DCMP_ALWAYS}, DWORD{0}}) {
        for (BOOL last_pixel : {TRUE, FALSE}) {
            raster_test::Canvas batched(W, H), one_by_one(W, H);
            auto call = raster_test::base_call(W, H);
            if (z_func == 0) call.states.z_enable = D3DZB_FALSE;
            else call.states.z_func = z_func;
            call.stage0.texture = &tex.view;
            Viewport vp;
            ASSERT_TRUE(make_viewport(call.viewport, W, H, vp));
            PixelContext pb, po;
            ASSERT_TRUE(make_pixel_context(call, batched.target(), false, pb));
            ASSERT_TRUE(make_pixel_context(call, one_by_one.target(), false, po));
            const Rasterizers rb = rasterizers_for(pb), ro = rasterizers_for(po);
            ASSERT_NE(rb.edges, nullptr);
            for (std::size_t first = 0, round = 0; first < screen.size() / 3; ++round) {
                const int n = static_cast<int>(std::min<std::size_t>(1 + round % 8, screen.size() / 3 - first));
                rb.edges(screen.data(), index.data() + 3 * first, n, last_pixel != FALSE, vp, pb);
                for (std::size_t t = first; t < first + static_cast<std::size_t>(n); ++t)
                    for (int e = 0; e < 3; ++e)
                        ro.line(screen[3 * t + e], screen[3 * t + (e + 1) % 3], last_pixel != FALSE, vp, po);
                first += static_cast<std::size_t>(n);
            }
            const std::string name = "z func " + std::to_string(z_func) + " last pixel " + std::to_string(last_pixel);
            EXPECT_EQ(batched.color, one_by_one.color) << name;
            EXPECT_EQ(batched.depth, one_by_one.depth) << name;
            EXPECT_EQ(batched.coverage, one_by_one.coverage) << name;
            EXPECT_GT(batched.covered(), W * H / 2) << name;
        }
    }
}

}  // namespace
