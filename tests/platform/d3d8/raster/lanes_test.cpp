// Eight-lane fills and lines against the one-pixel path: thin slanted triangles whose rows straddle two
// eight-column windows, and the edges of triangles in every direction, some running off the target.
#include "platform/d3d8/raster/canvas.h"

#include "d3d8/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace raster_test;

constexpr int W = 64, H = 48;

// Texel indices of the wrapped W x W texture, apart the short way round.
int texel_distance(int a, int b) {
    const int d = std::abs(a - b);
    return std::min(d, W - d);
}

// Both paths draw the same pixels (edge functions and line walks are exact integers); depth and texel
// come from float arithmetic that starts from different points, so they may differ by one step or one
// texel at a boundary. z changes by thousands of steps per pixel and u by four texels, so a value taken
// from the wrong pixel shows far beyond either allowance.
// The viewport covers the target's first viewport_height rows; below it, the target shows any pixel drawn
// past the scissor.
// On a target cleared to opaque black a solid draw's lanes write texel indices and look them up at its
// end; on one whose pixels have top byte 0 they load the texels: both give the same bits, and leave every
// pixel they do not draw as it was.
void expect_same_pixels(const std::vector<Vertex>& v, DWORD fill_mode, DWORD z_func, const std::string& name,
                        DWORD last_pixel = TRUE, int viewport_height = H, int texture_pitch = 0, float max_z = 1.0f) {
    IndexTexture tex(W, W, texture_pitch);
    const auto idx = sequence(v.size());
    Canvas lanes(W, H), loaded(W, H), single(W, H);
    constexpr std::uint32_t no_top = 0x00302010u;
    loaded.clear(no_top);
    for (Canvas* canvas : {&lanes, &loaded, &single}) {
        d3d8::raster::use_vector_spans(canvas != &single);
        auto call = base_call(W, viewport_height);
        call.viewport.MaxZ = max_z;
        call.states.fill_mode = fill_mode;
        call.states.z_func = z_func;
        call.states.last_pixel = last_pixel;
        call.stage0.texture = &tex.view;
        bind_buffers(call, v, idx, k_fvf);
        ASSERT_TRUE(d3d8::raster::draw_indexed_triangles(call, canvas->target())) << name;
    }
    d3d8::raster::use_vector_spans(true);
    int drawn = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(loaded.count(x, y), lanes.count(x, y)) << name << " pixel " << x << "," << y;
            ASSERT_EQ(loaded.z(x, y), lanes.z(x, y)) << name << " pixel " << x << "," << y;
            // A pixel not drawn (or whose depth test failed) keeps its background on both.
            const bool kept = loaded.at(x, y) == no_top;
            ASSERT_TRUE(kept || lanes.count(x, y) != 0) << name << " pixel " << x << "," << y;
            ASSERT_EQ(lanes.at(x, y), kept ? 0xFF000000u : loaded.at(x, y)) << name << " pixel " << x << "," << y;
            ASSERT_EQ(lanes.count(x, y), single.count(x, y)) << name << " pixel " << x << "," << y;
            if (single.count(x, y) == 0) continue;
            ++drawn;
            ASSERT_LE(std::abs(int(lanes.z(x, y)) - int(single.z(x, y))), 1) << name << " pixel " << x << "," << y;
            const std::uint32_t a = lanes.at(x, y), b = single.at(x, y);
            ASSERT_LE(texel_distance(IndexTexture::u_of(a), IndexTexture::u_of(b)), 1) << name << " pixel " << x << "," << y;
            ASSERT_LE(texel_distance(IndexTexture::v_of(a), IndexTexture::v_of(b)), 1) << name << " pixel " << x << "," << y;
        }
    }
    EXPECT_GT(drawn, 0) << name;
}

// A vertex at screen (x, y) whose depth and texture position follow x steeply and y gently.
Vertex at(float x, float y) { return {x, y, 0.02f + 0.012f * x + 0.001f * y, 0, 1, 0, x / 16.0f, y / 64.0f}; }

class Lanes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!d3d8::raster::vector_spans_available()) GTEST_SKIP() << "no eight-lane path on this CPU";
    }
};

TEST_F(Lanes, ThinSlantedTrianglesMatchTheOnePixelPath) {
    struct Shape {
        const char* name;
        float width, lean, height;  // top edge width, how far the bottom moves right, rows
    };
    // Boxes from 9 to 16 columns wide, where rows that cross from one window to the next are drawn as one.
    const Shape shapes[] = {{"narrow, leaning right", 3.0f, 9.0f, 20.0f},
                            {"wider, leaning right", 5.5f, 8.0f, 14.0f},
                            {"narrow, leaning left", 3.5f, -10.0f, 24.0f},
                            {"short and wide", 7.0f, 6.0f, 4.0f}};
    const DWORD funcs[] = {D3DCMP_LESSEQUAL, D3DCMP_ALWAYS, D3DCMP_LESS};
    for (const Shape& s : shapes) {
        for (DWORD func : funcs) {
            for (int step = 0; step < 16; ++step) {
                // Starts a quarter pixel apart move the window boundary through every part of the shape.
                const float x = 14.0f + 0.25f * static_cast<float>(step) + (s.lean < 0 ? -s.lean : 0.0f);
                const float y = 3.0f + 0.125f * static_cast<float>(step % 4);
                const std::vector<Vertex> v{at(x, y), at(x + s.width, y), at(x + s.lean, y + s.height),
                                            at(x + s.width, y), at(x + s.width + s.lean, y + s.height),
                                            at(x + s.lean, y + s.height)};
                expect_same_pixels(v, D3DFILL_SOLID, func,
                                   std::string(s.name) + " func " + std::to_string(func) + " step " + std::to_string(step));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(Lanes, TexelRowsFarAlongVMatchTheOnePixelPath) {
    // The lanes take v's scale times the texture's pitch, so that a texel's row comes out as its offset,
    // only while v * height * pitch stays under 2^30. With rows 2^14 texels apart that product passes 2^31
    // from v = 2048, where a folded coordinate no longer converts; past it the lanes multiply by the pitch.
    for (const float v0 : {0.0f, 0.5f, 2048.0f, 3000.25f}) {
        std::vector<Vertex> v{at(3.0f, 2.0f), at(60.0f, 5.5f), at(9.5f, 45.0f),
                              at(60.0f, 5.5f), at(57.0f, 44.0f), at(9.5f, 45.0f)};
        for (Vertex& p : v) p.v += v0;
        expect_same_pixels(v, D3DFILL_SOLID, D3DCMP_LESSEQUAL, "v from " + std::to_string(v0), TRUE, H, 1 << 14);
        if (HasFatalFailure()) return;
    }
}

TEST_F(Lanes, DepthsPastOneAreClampedToTheLargestStep) {
    // With MaxZ = 2 the pixels take depths up to 2, stored as the largest step: two quads one behind the
    // other both land on it, so that under LESSEQUAL the later is drawn over the earlier (its texels 16
    // columns along), in the lanes as in the one-pixel path.
    std::vector<Vertex> v;
    for (const auto& [z, u] : {std::pair{0.6f, 0.0f}, std::pair{0.9f, 0.25f}}) {
        const float x0 = u == 0.0f ? 2.0f : 20.0f;
        const Vertex corners[4] = {{x0, 3.0f, z, 0, 1, 0, u, 0.0f}, {x0 + 40.0f, 3.0f, z, 0, 1, 0, u + 0.6f, 0.0f},
                                   {x0, 40.0f, z, 0, 1, 0, u, 0.5f}, {x0 + 40.0f, 40.0f, z, 0, 1, 0, u + 0.6f, 0.5f}};
        for (const int k : {0, 1, 2, 1, 3, 2}) v.push_back(corners[k]);
    }
    expect_same_pixels(v, D3DFILL_SOLID, D3DCMP_LESSEQUAL, "MaxZ 2", TRUE, H, 0, 2.0f);
}

TEST_F(Lanes, CoordinatesRoundedBelowZeroOnAnEdgeAtZeroTakeTheFirstTexel) {
    // Slanted left edges through pixel centres (the fill rule draws those), with u = v = 0 along them, at
    // depths that differ from vertex to vertex. A window starts left of such an edge, where the coordinates
    // are below 0, and the interpolation from there can leave a pixel on the edge a little below 0, which
    // floor would wrap to the texture's last column or row; every coordinate of the draw is >= 0, so the
    // true one is 0 and so is the texel.
    IndexTexture tex(W, W);
    auto call = base_call(W, H);
    call.stage0.texture = &tex.view;
    // Screen x = X / W and y = Y / W for a vertex at (x d, y d, d): w = d, and z / w = 1/2.
    call.projection = D3DMATRIX{};
    call.projection._11 = 2.0f / W, call.projection._31 = -1.0f;
    call.projection._22 = -2.0f / H, call.projection._32 = 1.0f;
    call.projection._33 = 0.5f, call.projection._34 = 1.0f;
    int on_edges = 0;
    for (int step = 0; step < 200; ++step) {
        // From (x0, y0) down to (x0 + a, y0 + b), whole pixels apart: the edge passes through the centres
        // (x0 + a k / g, y0 + b k / g), g = gcd(a, b).
        const int x0 = 3 + step % 11, y0 = 2 + step % 7, a = 1 + step % 9, b = 6 + step % 13;
        const auto f = [](int n) { return static_cast<float>(n); };
        const float d[3] = {1.0f + 0.13f * f(step % 19), 1.0f + 0.29f * f(step % 5), 1.0f + 0.41f * f(step % 23)};
        const float sx[3] = {f(x0), f(x0 + a), f(x0 + a) + 4.0f + 0.37f * f(step % 13)};
        const float sy[3] = {f(y0), f(y0 + b), f(y0) + 0.5f * f(b)};
        const float u[3] = {0, 0, 0.1f + 0.01f * f(step % 7)}, v[3] = {0, 0, 0.2f};
        std::vector<Vertex> verts;
        for (int k = 0; k < 3; ++k) verts.push_back({sx[k] * d[k], sy[k] * d[k], d[k], 0, 1, 0, u[k], v[k]});
        const auto idx = sequence(verts.size());
        Canvas canvas(W, H);
        bind_buffers(call, verts, idx, k_fvf);
        ASSERT_TRUE(d3d8::raster::draw_indexed_triangles(call, canvas.target()));
        for (int y = y0; y <= y0 + b; ++y) {
            // The edge's column on row y, when the edge passes through that row's centre.
            if ((y - y0) * a % b != 0) continue;
            const int x = x0 + (y - y0) * a / b;
            if (canvas.count(x, y) == 0) continue;
            ++on_edges;
            const std::uint32_t c = canvas.at(x, y);
            EXPECT_EQ(IndexTexture::u_of(c), 0) << "step " << step << " pixel " << x << "," << y;
            EXPECT_EQ(IndexTexture::v_of(c), 0) << "step " << step << " pixel " << x << "," << y;
        }
    }
    EXPECT_GT(on_edges, 150);
}

TEST_F(Lanes, WideTrianglesMatchTheOnePixelPath) {
    // Boxes of 16 to 63 columns, drawn by all their windows: level top and bottom edges on pixel centres
    // and between them (the fill rule's ties, and the rows such an edge takes from a window), slanted ones,
    // some flush with the target's right edge, where the last window slides back, some past it (the
    // scissor ends their rows), and its bottom row.
    struct Shape {
        const char* name;
        float p[3][2];  // corners as fractions of the box
    };
    const Shape shapes[] = {{"level top", {{0, 0}, {1, 0}, {0.4f, 1}}},
                            {"level bottom", {{0.6f, 0}, {1, 1}, {0, 1}}},
                            {"slanted", {{0, 0}, {1, 0.3f}, {0.3f, 1}}}};
    const float widths[] = {16.5f, 23.0f, 40.25f, 62.75f}, heights[] = {3.0f, 12.0f, 31.0f};
    for (const Shape& shape : shapes) {
        for (float w : widths) {
            for (float h : heights) {
                for (float x : {0.5f, W - w, W - w - 0.5f, W - 0.5f * w}) {
                    for (float y : {2.0f, 2.5f, H - h}) {
                        std::vector<Vertex> v;
                        for (const auto& p : shape.p) v.push_back(at(x + p[0] * w, y + p[1] * h));
                        expect_same_pixels(v, D3DFILL_SOLID, D3DCMP_LESSEQUAL,
                                           std::string(shape.name) + " " + std::to_string(w) + " x " + std::to_string(h) +
                                               " at " + std::to_string(x) + "," + std::to_string(y));
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST_F(Lanes, TrianglesAreDrawnInTheirOrderAroundOnesThatNeedClipping) {
    // Triangles at one depth over a common middle, each sampling its own texel column (4 k), so that at
    // every pixel the last one drawn shows. Those under 64 pixels go through the set-up of eight at a time,
    // larger ones one at a time, and those reaching past the guard band through clipping, in between.
    const float cx = 30.0f, cy = 20.0f;
    std::vector<Vertex> v;
    const auto add = [&](int k, float x0, float y0, float x1, float y1, float x2, float y2) {
        const float u = (4.0f * static_cast<float>(k) + 0.5f) / W;
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{x2, y2}})
            v.push_back({x, y, 0.25f, 0, 1, 0, u, 0.5f / W});
    };
    for (int k = 0; k < 14; ++k) {
        if (k == 5 || k == 11) {
            add(k, cx - 9.0f, cy - 11.0f, 20000.0f, cy + 0.5f, cx - 9.5f, cy + 12.0f);
            continue;
        }
        // Boxes past the batch's 64 pixels, of two windows and more, or one or two.
        const float r = k == 2 || k == 9 ? 40.0f : (k % 4 == 3 ? 13.0f : 6.5f);
        const float a = 0.9f * static_cast<float>(k);
        add(k, cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(a + 2.1f), cy + r * std::sin(a + 2.1f),
            cx + r * std::cos(a + 4.2f), cy + r * std::sin(a + 4.2f));
    }
    expect_same_pixels(v, D3DFILL_SOLID, D3DCMP_LESSEQUAL, "in order");
}

TEST_F(Lanes, TriangleEdgesInEveryDirectionMatchTheOnePixelPath) {
    // Fans of edges from a centre, long and short, some leaving the target on either side.
    const float cx = 31.3f, cy = 23.6f;
    for (float length : {2.5f, 7.0f, 19.0f, 45.0f}) {
        for (int k = 0; k < 24; ++k) {
            const float a = 6.2831853f * static_cast<float>(k) / 24.0f + 0.05f;
            const float b = a + 0.7f;
            const std::vector<Vertex> v{at(cx, cy), at(cx + length * std::cos(a), cy + length * std::sin(a)),
                                        at(cx + length * std::cos(b), cy + length * std::sin(b))};
            for (DWORD func : {D3DCMP_LESSEQUAL, D3DCMP_ALWAYS}) {
                expect_same_pixels(v, D3DFILL_WIREFRAME, func,
                                   "length " + std::to_string(length) + " direction " + std::to_string(k));
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(Lanes, EdgesOfEveryLengthAndOctantMatchTheOnePixelPath) {
    // Lines of 1 to 40 columns (one group of eight, several, and a part of one), in the eight octants and
    // on the diagonals, from starts a fraction of a pixel apart, with LASTPIXEL on and off. Each triangle's
    // other two edges are short and steep the other way round.
    const float dirs[][2] = {{1, 0.3f}, {1, -0.7f}, {-1, 0.45f}, {-1, -1}, {0.2f, 1}, {-0.6f, 1}, {0.9f, -1}, {-0.35f, -1},
                             {1, 1}, {1, 0}};
    for (int length = 1; length <= 40; ++length) {
        for (int d = 0; d < 10; ++d) {
            const float ax = dirs[d][0] < 0 ? 46.3f : 5.6f, ay = dirs[d][1] < 0 ? 44.2f : 2.7f;
            const float f = 0.37f * static_cast<float>(length % 3);
            const float x0 = ax + f, y0 = ay + 0.5f * f;
            const float x1 = x0 + dirs[d][0] * static_cast<float>(length);
            const float y1 = y0 + dirs[d][1] * static_cast<float>(length);
            const std::vector<Vertex> v{at(x0, y0), at(x1, y1), at(x1 - 1.3f * dirs[d][1], y1 + 1.7f * dirs[d][0])};
            for (DWORD last : {TRUE, FALSE}) {
                expect_same_pixels(v, D3DFILL_WIREFRAME, D3DCMP_LESSEQUAL,
                                   "length " + std::to_string(length) + " direction " + std::to_string(d) +
                                       (last ? " with" : " without") + " the last pixel",
                                   last);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(Lanes, EdgesLeavingTheScissorOnAPixelBoundaryMatchTheOnePixelPath) {
    // Each line reaches a pixel boundary just outside the scissor exactly at a column's centre line: the
    // pixel there belongs outside (or, at the top and left, just inside), and the rows below the viewport
    // and the next row's start, past the right edge, show a pixel wrongly drawn there.
    constexpr int rows = 32;
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
    };
    const Case cases[] = {{"down through the bottom", 0.0f, 31.0f, 64.0f, 32.0f},
                          {"steeper through the bottom", 0.0f, 30.0f, 64.0f, 33.0f},
                          {"up through the top", 0.0f, 0.0f, 64.0f, -1.0f},
                          {"through the right side", 63.0f, 0.0f, 64.0f, 30.0f},
                          {"through the left side", 0.0f, 0.0f, -1.0f, 30.0f}};
    for (const Case& k : cases) {
        // The third vertex sits inside, so the line is drawn both ways round by the two orders.
        const Vertex third = at(20.25f, 12.5f);
        for (bool reversed : {false, true}) {
            const Vertex p = at(k.x0, k.y0), q = at(k.x1, k.y1);
            const std::vector<Vertex> v = reversed ? std::vector<Vertex>{q, p, third} : std::vector<Vertex>{p, q, third};
            for (DWORD last : {TRUE, FALSE}) {
                expect_same_pixels(v, D3DFILL_WIREFRAME, D3DCMP_ALWAYS,
                                   std::string(k.name) + (reversed ? ", reversed" : "") + (last ? ", last pixel" : ""),
                                   last, rows);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST_F(Lanes, PixelsWhoseTopByteIsNotSetAreNeverTakenForTexelIndices) {
    // A solid draw writes texel indices (top byte 0) only when no pixel it can reach has such a value
    // already, and looks up only the pixels it can reach: a value left there by the target's owner stays.
    // The triangle's reach is columns 10 to 18, rows 5 to 15.
    const std::vector<Vertex> v{at(10.3f, 5.2f), at(17.8f, 6.1f), at(11.1f, 14.7f)};
    struct Case {
        const char* name;
        int x, y;
    };
    const Case cases[] = {{"inside the reach, not drawn", 17, 14},
                          {"in the reach's last column", 18, 5},
                          {"outside the reach", 40, 30}};
    IndexTexture tex(W, W);
    const auto idx = sequence(v.size());
    for (const Case& k : cases) {
        Canvas canvas(W, H);
        constexpr std::uint32_t held = 5;  // texel 5's index
        canvas.color[std::size_t(k.y) * W + k.x] = held;
        auto call = base_call(W, H);
        call.stage0.texture = &tex.view;
        bind_buffers(call, v, idx, k_fvf);
        ASSERT_TRUE(d3d8::raster::draw_indexed_triangles(call, canvas.target())) << k.name;
        ASSERT_EQ(canvas.count(k.x, k.y), 0) << k.name;
        EXPECT_EQ(canvas.at(k.x, k.y), held) << k.name;
        int drawn = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (x == k.x && y == k.y) continue;
                ASSERT_EQ(canvas.at(x, y) >> 24, 0xFFu) << k.name << " pixel " << x << "," << y;
                drawn += canvas.count(x, y);
            }
        }
        EXPECT_GT(drawn, 20) << k.name;
    }
}

}  // namespace
