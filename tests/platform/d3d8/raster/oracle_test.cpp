// The fast path against the reference rasterizer: coverage, depth and texel on thousands of random triangles.
#include "canvas.h"
#include "reference.h"

#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

using namespace raster_test;
using d3d8::raster::ClipVertex;

constexpr int W = 64, H = 48;
constexpr int k_texels = 256;

D3DMATRIX perspective(float far = 100.0f) {  // x and y unscaled, near 1
    D3DMATRIX m{};
    m._11 = 1;
    m._22 = 1;
    m._33 = far / (far - 1.0f);
    m._34 = 1;
    m._43 = -far / (far - 1.0f);
    return m;
}

// deep_near: a vertex behind the near plane and two tens of thousands of times farther away, where a crossing
// computed carelessly keeps an error the size of the far end, magnified by the division by the near w.
enum class Kind { on_screen, small, crossing_near, off_screen, beyond_far, deep_near };

struct Generator {
    std::mt19937 rng{20261222};
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }

    Vertex on_screen() {
        const float z = uniform(2, 60);
        return {uniform(-1.3f, 1.3f) * z, uniform(-1.3f, 1.3f) * z, z, 0, 1, 0, uniform(-2, 2), uniform(-2, 2)};
    }
    std::vector<Vertex> triangle(Kind kind) {
        std::vector<Vertex> v{on_screen(), on_screen(), on_screen()};
        switch (kind) {
        case Kind::on_screen: break;
        case Kind::small: {
            const float s = uniform(0.05f, 0.3f) * v[0].z;
            for (int i = 1; i < 3; ++i) {
                v[i] = v[0];
                v[i].x += uniform(-s, s);
                v[i].y += uniform(-s, s);
                v[i].u += uniform(-0.5f, 0.5f);
            }
            break;
        }
        case Kind::crossing_near:
            v[0].z = uniform(-8, 0.9f);
            if (uniform(0, 1) < 0.4f) v[1].z = uniform(-8, 0.9f);
            break;
        case Kind::off_screen:
            // Far beyond the guard band sideways, or grazing the camera plane where x/w explodes.
            v[0].x = (uniform(0, 1) < 0.5f ? -1 : 1) * uniform(200, 1e5f) * v[0].z;
            if (uniform(0, 1) < 0.5f) {
                v[1].z = uniform(1.0f, 1.05f);
                v[1].y = uniform(-50, 50);
            }
            break;
        case Kind::beyond_far:
            v[0].z = uniform(100, 400);
            break;
        case Kind::deep_near:
            v[0].z = uniform(-2, 0.9f);
            for (int i = 1; i < 3; ++i) {
                const float z = uniform(20000, 90000);
                v[i].x = uniform(-1.3f, 1.3f) * z, v[i].y = uniform(-1.3f, 1.3f) * z, v[i].z = z;
            }
            break;
        }
        return v;
    }
};

struct Stats {
    int triangles = 0, skipped_winding = 0, pixels = 0, edge_mismatches = 0;
    double worst_depth = 0, worst_texel = 0;
};

// Tolerances, in the units they are checked in. The reference interpolates over the same snapped
// positions in double, so what is left is the fast path's float arithmetic:
// - depth: z steps in float from a double row start, within a few float ulps of 65535, far below one
//   step; the result can still land on the other side of a rounding boundary, so one step either way.
// - texel: the perspective divide u * w with w = 1/(1/w) in float has a relative error of a few 2^-24 on
//   |u| * 256 <= 512 texels, some 1e-4 texel; clipped vertices differ from the reference's double ones
//   by float rounding of the same order. 2e-3 texel covers both with room: a sample closer than that to
//   a texel boundary may take either texel.
constexpr double k_texel_slack = 2e-3;
// Coverage: the same pixels exactly, except next to an edge that clipping made or moved, where the fast
// path's float intersection and the reference's double one may snap 1/256 px apart.
constexpr double k_edge_slack = 0.02;

void compare(Kind kind, int count, Stats& stats) {
    Generator gen;
    gen.rng.seed(1000 + static_cast<unsigned>(kind));
    IndexTexture tex(k_texels, k_texels);
    const reference::View view{0, 0, W, H, 0.0f, 1.0f};
    d3d8::raster::Viewport vp;
    ASSERT_TRUE(d3d8::raster::make_viewport(D3DVIEWPORT8{0, 0, W, H, 0, 1}, W, H, vp));
    for (int n = 0; n < count; ++n) {
        const std::vector<Vertex> v = gen.triangle(kind);
        const auto idx = sequence(3);
        auto call = base_call(W, H);
        call.projection = perspective(kind == Kind::deep_near ? 100000.0f : 100.0f);
        call.states.z_func = D3DCMP_ALWAYS;
        call.stage0.texture = &tex.view;
        bind_buffers(call, v, idx, k_fvf);
        Canvas canvas(W, H);
        ASSERT_TRUE(d3d8::raster::draw_indexed_triangles(call, canvas.target()));

        std::array<ClipVertex, 3> clip;
        d3d8::raster::VertexLayout layout;
        ASSERT_TRUE(d3d8::raster::vertex_layout(k_fvf, layout));
        d3d8::raster::transform_vertices(call.vertices, call.stride, layout, 0, clip, call.projection);
        const reference::TriangleResult ref = reference::triangle(clip[0], clip[1], clip[2], view, D3DCULL_NONE);
        unsigned planes = 0;
        for (const ClipVertex& c : clip) planes |= d3d8::raster::outcode(c, vp) & d3d8::raster::k_clip_mask;
        ++stats.triangles;
        if (!ref.winding_exact) {
            // A sliver whose snapped winding disagrees with the exact one: either answer is the rule's.
            ++stats.skipped_winding;
            continue;
        }

        std::map<std::pair<int, int>, const reference::Fragment*> expected;
        for (const auto& f : ref.fragments) expected[{f.x, f.y}] = &f;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const auto it = expected.find({x, y});
                const bool in_ref = it != expected.end();
                ASSERT_LE(canvas.count(x, y), 1) << "triangle " << n;
                const bool in_fast = canvas.count(x, y) == 1;
                if (in_ref != in_fast) {
                    const double d = reference::distance_to_outline(ref.outline, x, y);
                    ASSERT_TRUE(planes != 0 && d < k_edge_slack)
                        << "kind " << int(kind) << " triangle " << n << " pixel " << x << "," << y
                        << (in_ref ? " missed" : " extra") << ", " << d << " px from the edge";
                    ++stats.edge_mismatches;
                    continue;
                }
                if (!in_ref) continue;
                ++stats.pixels;
                const reference::Fragment& f = *it->second;
                const double depth_tol = 1.0;
                const double depth_err = std::abs(double(canvas.z(x, y)) - double(reference::depth16(f.z)));
                stats.worst_depth = std::max(stats.worst_depth, depth_err);
                ASSERT_LE(depth_err, depth_tol) << "kind " << int(kind) << " triangle " << n << " pixel " << x << "," << y << " fast " << canvas.z(x, y) << " reference " << f.z * 65535;

                // Deep scenes are for coverage and depth: where 1/w spans four decades, its float steps keep
                // an error relative to the near end's 1/w, which the divide magnifies at the far end.
                if (kind == Kind::deep_near) continue;
                for (auto [value, got] : {std::pair{f.u, IndexTexture::u_of(canvas.at(x, y))},
                                          std::pair{f.v, IndexTexture::v_of(canvas.at(x, y))}}) {
                    const double t = value * k_texels;
                    const double tol = k_texel_slack;
                    // Any texel within the tolerance of the reference's value will do.
                    const double lo = std::floor(t - tol), hi = std::floor(t + tol);
                    bool near = hi - lo >= k_texels;
                    for (double k = lo; k <= hi && !near; ++k) {
                        near = ((static_cast<long long>(k) % k_texels) + k_texels) % k_texels == got;
                    }
                    const double fl = std::floor(t);
                    if (got != ((static_cast<long long>(fl) % k_texels) + k_texels) % k_texels) {
                        stats.worst_texel = std::max(stats.worst_texel, std::min(t - fl, fl + 1 - t));
                    }
                    ASSERT_TRUE(near) << "kind " << int(kind) << " triangle " << n << " pixel " << x << "," << y
                                      << " texel coordinate " << t << " tolerance " << tol << " got " << got;
                }
            }
        }
    }
}

struct KindCase {
    const char* name;
    Kind kind;
    int count;
};

// Both pixel paths go against the oracle: eight lanes at a time where the CPU has them, and one pixel at
// a time, which is also what every other CPU runs.
class Oracle : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !d3d8::raster::vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
        d3d8::raster::use_vector_spans(GetParam());
    }
    void TearDown() override { d3d8::raster::use_vector_spans(true); }
};

TEST_P(Oracle, FastPathMatchesTheReference) {
    const KindCase cases[] = {
        {"on screen", Kind::on_screen, 1500}, {"small", Kind::small, 1500},
        {"crossing the near plane", Kind::crossing_near, 1500}, {"far off screen", Kind::off_screen, 1500},
        {"beyond the far plane", Kind::beyond_far, 800}, {"near plane, far end 1e5 away", Kind::deep_near, 1500},
    };
    for (const KindCase& k : cases) {
        Stats stats;
        compare(k.kind, k.count, stats);
        if (HasFatalFailure()) return;
        // Enough work was compared for the case to mean something.
        EXPECT_GT(stats.pixels, k.count) << k.name;
        EXPECT_LT(stats.skipped_winding, k.count / 50) << k.name;
        std::printf("%-26s %5d triangles, %7d pixels, %3d edge pixels differ, %d slivers skipped, "
                    "worst depth error %.0f step, nearest boundary of a differing texel %.1e\n",
                    k.name, stats.triangles, stats.pixels, stats.edge_mismatches, stats.skipped_winding,
                    stats.worst_depth, stats.worst_texel);
    }
}

TEST_P(Oracle, WireframeEdgesMatchTheReferenceLines) {
    // Unclipped triangles in wireframe against the reference's lines: the same pixels, each as many times
    // as edges light it, with depth and texel as for solid fill where one edge alone lights the pixel.
    Generator gen;
    IndexTexture tex(k_texels, k_texels);
    const reference::View view{0, 0, W, H, 0.0f, 1.0f};
    d3d8::raster::Viewport vp;
    ASSERT_TRUE(d3d8::raster::make_viewport(D3DVIEWPORT8{0, 0, W, H, 0, 1}, W, H, vp));
    int compared = 0, pixels = 0;
    for (int n = 0; n < 1500; ++n) {
        const std::vector<Vertex> v = gen.triangle(n % 2 ? Kind::small : Kind::on_screen);
        const auto idx = sequence(3);
        for (bool last : {false, true}) {
            auto call = base_call(W, H);
            call.projection = perspective();
            call.states.z_func = D3DCMP_ALWAYS;
            call.states.fill_mode = D3DFILL_WIREFRAME;
            call.states.last_pixel = last;
            call.stage0.texture = &tex.view;
            bind_buffers(call, v, idx, k_fvf);
            Canvas canvas(W, H);
            ASSERT_TRUE(d3d8::raster::draw_indexed_triangles(call, canvas.target()));

            std::array<ClipVertex, 3> clip;
            d3d8::raster::VertexLayout layout;
            ASSERT_TRUE(d3d8::raster::vertex_layout(k_fvf, layout));
            d3d8::raster::transform_vertices(call.vertices, call.stride, layout, 0, clip, call.projection);
            unsigned planes = 0;
            for (const ClipVertex& c : clip) planes |= d3d8::raster::outcode(c, vp) & d3d8::raster::k_clip_mask;
            if (planes) continue;
            const auto a = reference::snapped(clip[0], view), b = reference::snapped(clip[1], view),
                       c = reference::snapped(clip[2], view);
            const auto area = (b.first - a.first) * (c.second - a.second) - (c.first - a.first) * (b.second - a.second);
            if (area == 0) continue;  // degenerate triangles draw no edges
            ++compared;
            std::map<std::pair<int, int>, std::vector<reference::Fragment>> expected;
            for (int e = 0; e < 3; ++e) {
                for (const auto& f : reference::line(clip[e], clip[(e + 1) % 3], view, last)) expected[{f.x, f.y}].push_back(f);
            }
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const auto it = expected.find({x, y});
                    const int want = it == expected.end() ? 0 : static_cast<int>(it->second.size());
                    ASSERT_EQ(canvas.count(x, y), want) << "triangle " << n << " pixel " << x << "," << y << " last " << last;
                    if (want != 1) continue;
                    ++pixels;
                    const reference::Fragment& f = it->second.front();
                    ASSERT_LE(std::abs(int(canvas.z(x, y)) - int(reference::depth16(f.z))), 1) << "triangle " << n;
                    for (auto [value, got] : {std::pair{f.u, IndexTexture::u_of(canvas.at(x, y))},
                                              std::pair{f.v, IndexTexture::v_of(canvas.at(x, y))}}) {
                        const double t = value * k_texels;
                        const double lo = std::floor(t - k_texel_slack), hi = std::floor(t + k_texel_slack);
                        bool near = false;
                        for (double k = lo; k <= hi; ++k) near |= ((static_cast<long long>(k) % k_texels) + k_texels) % k_texels == got;
                        ASSERT_TRUE(near) << "triangle " << n << " pixel " << x << "," << y << " " << t << " got " << got;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(pixels, 10 * compared);
}

TEST_P(Oracle, DiagonalLinesMatchTheReference) {
    // Exact diagonals on a 1/8-pixel grid, which often pass through diamond corners and run along diamond
    // edges: random triangles almost never make one. The same pixels as the reference's, both ways along.
    constexpr int size = 64;  // a power of two, so that the grid maps to screen positions exactly
    std::mt19937 rng(7);
    const auto eighths = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 8, hi * 8)(rng) / 8.0f; };
    const reference::View view{0, 0, size, size, 0.0f, 1.0f};
    auto call = base_call(size, size);
    d3d8::raster::Viewport vp;
    ASSERT_TRUE(d3d8::raster::make_viewport(call.viewport, size, size, vp));
    const auto at = [](float x, float y) {
        return ClipVertex{x / (size / 2.0f) - 1.0f, 1.0f - y / (size / 2.0f), 0.5f, 1.0f, 0, 0, {255, 255, 255, 255}};
    };
    int lit = 0;
    for (int n = 0; n < 3000; ++n) {
        const float x0 = eighths(2, 60), y0 = eighths(2, 60);
        const float length = eighths(0, 6) * (n % 2 ? 1.0f : -1.0f);
        const float x1 = std::clamp(x0 + length, 1.0f, 62.0f);
        const float y1 = y0 + (n % 4 < 2 ? 1.0f : -1.0f) * std::abs(x1 - x0);
        for (bool last : {false, true}) {
            Canvas canvas(size, size);
            d3d8::raster::PixelContext pixels;
            ASSERT_TRUE(d3d8::raster::make_pixel_context(call, canvas.target(), false, pixels));
            const ClipVertex a = at(x0, y0), b = at(x1, y1);
            d3d8::raster::rasterizers_for(pixels).line(d3d8::raster::to_screen(a, vp), d3d8::raster::to_screen(b, vp),
                                                      last, vp, pixels);
            std::set<std::pair<int, int>> want, got;
            for (const auto& f : reference::line(a, b, view, last)) want.insert({f.x, f.y});
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (canvas.count(x, y)) got.insert({x, y});
            ASSERT_EQ(got, want) << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ") last " << last;
            lit += static_cast<int>(got.size());
        }
    }
    EXPECT_GT(lit, 3000 * 4);
}

INSTANTIATE_TEST_SUITE_P(Paths, Oracle, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "EightLanes" : "OnePixel"; });

}  // namespace
