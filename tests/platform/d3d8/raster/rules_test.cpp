// The rasterization rules on small hand-worked cases: fill rule, culling, depth, texels, colour, lines.
#include "canvas.h"

#include <gtest/gtest.h>

#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"
#include "d3d8/raster/sample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace raster_test;
using d3d8::raster::draw_indexed_triangles;
using Pixels = std::set<std::pair<int, int>>;

constexpr int W = 32, H = 32;

Pixels covered(const Canvas& c) {
    Pixels out;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.count(x, y)) out.insert({x, y});
    return out;
}

Pixels row_span(int y, int from, int to) {  // inclusive, either direction
    Pixels p;
    for (int x = std::min(from, to); x <= std::max(from, to); ++x) p.insert({x, y});
    return p;
}

// Draws screen-space triangles with the given call settings and returns the canvas.
Canvas draw(const std::vector<Vertex>& v, d3d8::raster::DrawCall call) {
    Canvas canvas(W, H);
    const auto idx = sequence(v.size());
    bind_buffers(call, v, idx, k_fvf);
    EXPECT_TRUE(draw_indexed_triangles(call, canvas.target()));
    return canvas;
}

Canvas draw(const std::vector<Vertex>& v) { return draw(v, base_call(W, H)); }

struct CoverageCase {
    const char* name;
    std::vector<Vertex> vertices;
    int pixels;
};

TEST(FillRule, CoversTheDocumentedCountsAndSharedEdgesOnce) {
    const std::vector<CoverageCase> cases = {
        {"top edge and left hypotenuse", {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, 15},
        {"left edge, bottom edge, right hypotenuse", {{0, 5, 0}, {0, 0, 0}, {5, 5, 0}}, 10},
        {"same triangle listed the other way round", {{5, 5, 0}, {0, 0, 0}, {0, 5, 0}}, 10},
        {"square from two triangles", {{2, 2, 0}, {10, 2, 0}, {10, 10, 0}, {2, 2, 0}, {10, 10, 0}, {2, 10, 0}}, 64},
        {"half-pixel offsets: centres strictly inside", {{1.5f, 1.5f, 0}, {4.5f, 1.5f, 0}, {4.5f, 4.5f, 0}}, 6},
        {"sliver between centres", {{1.25f, 1, 0}, {1.75f, 1, 0}, {1.5f, 9, 0}}, 0},
        {"degenerate", {{1, 1, 0}, {5, 5, 0}, {9, 9, 0}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(draw(c.vertices).covered(), c.pixels) << c.name;
    }
}

TEST(FillRule, ExamplePixelsAreTheOnesOnTopAndLeftEdges) {
    const Canvas c = draw({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}});
    Pixels expected;
    for (int y = 0; y < 5; ++y)
        for (int x = y; x < 5; ++x) expected.insert({x, y});
    EXPECT_EQ(covered(c), expected);
}

TEST(FillRule, AFanAroundAPointCoversEachPixelOnce) {
    // Eight triangles around an off-grid centre, edges through pixel centres in several directions.
    const Vertex centre{12, 12, 0};
    const std::vector<std::pair<float, float>> ring = {{4, 4}, {12, 2}, {20, 4}, {22, 12}, {20, 20}, {12, 22}, {4, 20}, {2, 12}};
    std::vector<Vertex> v;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto [ax, ay] = ring[i];
        const auto [bx, by] = ring[(i + 1) % ring.size()];
        v.push_back(centre);
        v.push_back({ax, ay, 0});
        v.push_back({bx, by, 0});
    }
    const Canvas c = draw(v);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_LE(c.count(x, y), 1) << x << "," << y;
    EXPECT_GT(c.covered(), 200);
}

TEST(Culling, DecidedFromScreenWinding) {
    const std::vector<Vertex> clockwise = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}};  // as seen on screen, y down
    const std::vector<Vertex> counter = {{0, 0, 0}, {8, 8, 0}, {8, 0, 0}};
    struct Case {
        DWORD cull;
        bool cw_drawn, ccw_drawn;
    };
    for (const Case& k : {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}}) {
        auto call = base_call(W, H);
        call.states.cull_mode = k.cull;
        EXPECT_EQ(draw(clockwise, call).covered() > 0, k.cw_drawn) << "cull " << k.cull;
        EXPECT_EQ(draw(counter, call).covered() > 0, k.ccw_drawn) << "cull " << k.cull;
        call.states.fill_mode = D3DFILL_WIREFRAME;
        EXPECT_EQ(draw(clockwise, call).covered() > 0, k.cw_drawn) << "wireframe, cull " << k.cull;
        EXPECT_EQ(draw(counter, call).covered() > 0, k.ccw_drawn) << "wireframe, cull " << k.cull;
    }
}

TEST(Depth, EveryCompareFunctionAgainstLessEqualAndGreater) {
    // The incoming pixel is at z = 0.5 (32768); the stored value is one below, equal or one above.
    struct Case {
        DWORD func;
        bool less, equal, greater;  // passes when incoming is less than, equal to, greater than stored
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},       {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},        {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},      {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true},  {D3DCMP_ALWAYS, true, true, true},
    };
    // Solid fill is checked inside the triangle, wireframe on its top edge: their pixel paths differ.
    const std::vector<Vertex> tri = {{0, 0, 0.5f}, {4, 0, 0.5f}, {4, 4, 0.5f}};
    for (auto [fill, px, py] : {std::tuple{DWORD{D3DFILL_SOLID}, 2, 1}, std::tuple{DWORD{D3DFILL_WIREFRAME}, 2, 0}}) {
        for (const Case& k : cases) {
            for (auto [stored, expect] :
                 {std::pair{32769, k.less}, std::pair{32768, k.equal}, std::pair{32767, k.greater}}) {
                Canvas c(W, H);
                c.clear(0xFF000000u, static_cast<std::uint16_t>(stored));
                auto call = base_call(W, H);
                call.states.z_func = k.func;
                call.states.fill_mode = fill;
                const auto idx = sequence(3);
                bind_buffers(call, tri, idx, k_fvf);
                ASSERT_TRUE(draw_indexed_triangles(call, c.target()));
                EXPECT_EQ(c.at(px, py) == 0xFFFFFFFFu, expect) << "fill " << fill << " func " << k.func << " stored " << stored;
                EXPECT_EQ(c.z(px, py), expect ? 32768 : stored) << "fill " << fill << " func " << k.func << " stored " << stored;
            }
        }
    }
}

TEST(Depth, WriteAndTestFollowTheirStates) {
    const std::vector<Vertex> tri = {{0, 0, 0.25f}, {8, 0, 0.25f}, {8, 8, 0.25f}};
    struct Case {
        DWORD z_enable, z_write;
        std::uint16_t stored;
        bool colored;
        std::uint16_t after;
    };
    const Case cases[] = {
        {D3DZB_TRUE, TRUE, 0xFFFF, true, 16384},  // 0.25 * 65535 = 16383.75 rounds to 16384
        {D3DZB_TRUE, FALSE, 0xFFFF, true, 0xFFFF},
        {D3DZB_TRUE, TRUE, 100, false, 100},       // nearer value kept, pixel rejected
        {D3DZB_FALSE, TRUE, 100, true, 100},       // no test and no write without a z-buffer
    };
    for (const Case& k : cases) {
        Canvas c(W, H);
        c.clear(0xFF000000u, k.stored);
        auto call = base_call(W, H);
        call.states.z_enable = k.z_enable;
        call.states.z_write_enable = k.z_write;
        const auto idx = sequence(3);
        bind_buffers(call, tri, idx, k_fvf);
        ASSERT_TRUE(draw_indexed_triangles(call, c.target()));
        EXPECT_EQ(c.at(5, 2) == 0xFFFFFFFFu, k.colored) << k.z_enable << k.z_write << " " << k.stored;
        EXPECT_EQ(c.z(5, 2), k.after) << k.z_enable << k.z_write << " " << k.stored;
    }
}

TEST(Depth, NearerTriangleWinsInEitherOrder) {
    IndexTexture tex(2, 1);  // texel 0 names the far triangle, texel 1 the near one
    const std::vector<Vertex> far = {{0, 0, 0.75f, 0, 1, 0, 0.25f, 0.5f}, {16, 0, 0.75f, 0, 1, 0, 0.25f, 0.5f}, {0, 16, 0.75f, 0, 1, 0, 0.25f, 0.5f}};
    const std::vector<Vertex> near = {{4, 4, 0.2f, 0, 1, 0, 0.75f, 0.5f}, {20, 4, 0.2f, 0, 1, 0, 0.75f, 0.5f}, {4, 20, 0.2f, 0, 1, 0, 0.75f, 0.5f}};
    for (bool near_first : {false, true}) {
        std::vector<Vertex> v = near_first ? near : far;
        const auto& second = near_first ? far : near;
        v.insert(v.end(), second.begin(), second.end());
        auto call = base_call(W, H);
        call.stage0.texture = &tex.view;
        const Canvas c = draw(v, call);
        EXPECT_EQ(IndexTexture::u_of(c.at(6, 6)), 1) << "near first " << near_first;
        EXPECT_EQ(IndexTexture::u_of(c.at(1, 1)), 0) << "near first " << near_first;
        EXPECT_EQ(c.z(6, 6), 13107) << "near first " << near_first;  // 0.2 * 65535
    }
}

// A quad over pixel columns 0..7 of row 0..1 whose u runs from u0 at x = 0 to u1 at x = 8: pixel i samples
// u = u0 + (u1 - u0) * i / 8, exactly, as every quantity involved is a short binary fraction.
std::vector<int> texels_along(float u0, float u1, DWORD address, int texels) {
    IndexTexture tex(texels, 1);
    auto call = base_call(W, H);
    call.stage0.texture = &tex.view;
    call.stage0.address_u = address;
    const std::vector<Vertex> v = {{0, 0, 0, 0, 1, 0, u0, 0}, {8, 0, 0, 0, 1, 0, u1, 0}, {8, 2, 0, 0, 1, 0, u1, 0},
                                   {0, 0, 0, 0, 1, 0, u0, 0}, {8, 2, 0, 0, 1, 0, u1, 0}, {0, 2, 0, 0, 1, 0, u0, 0}};
    const Canvas c = draw(v, call);
    std::vector<int> out;
    for (int x = 0; x < 8; ++x) out.push_back(IndexTexture::u_of(c.at(x, 0)));
    return out;
}

TEST(Texture, TexelChosenOnBoundariesIsFloorOfUTimesSize) {
    struct Case {
        const char* name;
        float u0, u1;
        DWORD address;
        int texels;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // u = i/8: every other pixel sits exactly on a texel boundary and takes the texel after it.
        {"wrap, boundaries", 0, 1, D3DTADDRESS_WRAP, 4, {0, 0, 1, 1, 2, 2, 3, 3}},
        // u = 1 + i/8 ... : u = 1.0 wraps to texel 0.
        {"wrap, second period", 1, 2, D3DTADDRESS_WRAP, 4, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"wrap, negative", -1, 0, D3DTADDRESS_WRAP, 4, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"wrap, three texels", 0, 2, D3DTADDRESS_WRAP, 3, {0, 0, 1, 2, 0, 0, 1, 2}},
        {"clamp past both ends", -1, 3, D3DTADDRESS_CLAMP, 4, {0, 0, 0, 2, 3, 3, 3, 3}},
        {"mirror", 0, 2, D3DTADDRESS_MIRROR, 4, {0, 1, 2, 3, 3, 2, 1, 0}},
        // Below zero a remainder is negative: -5 wraps to texel 1 of three, not 2.
        {"wrap, three texels, negative", -2, 0, D3DTADDRESS_WRAP, 3, {0, 0, 1, 2, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(texels_along(c.u0, c.u1, c.address, c.texels), c.expected) << c.name;
}

TEST(Texture, AlphaReplicateTakesTheTexelsAlphaOrOpaqueWithoutOne) {
    // One texel 0x80123456 replicated from its alpha: 0x80 into every channel when the format has alpha,
    // 0xFF (white) when it is X8R8G8B8, whose top byte means nothing.
    for (const bool has_alpha : {true, false}) {
        std::uint32_t texel = 0x80123456u;
        const d3d8::raster::TextureView view{&texel, 1, 1, 1, has_alpha};
        auto call = base_call(W, H);
        call.stage0.texture = &view;
        call.stage0.color_arg1 = D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE;
        const Canvas c = draw({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, call);
        EXPECT_EQ(c.at(1, 1), has_alpha ? 0xFF808080u : 0xFFFFFFFFu) << "alpha " << has_alpha;
    }
}

TEST(Texture, FarTexelsFollowTheAddressMode) {
    // u * W beyond 2^30: wrap still gives floor(u * W) mod W where an int holds it, and texel 0 (as the
    // eight-lane conversion gives) where it does not, NaN too, whatever the width; clamp and mirror take
    // the end u lies towards.
    std::vector<std::uint32_t> texels(256);
    for (std::uint32_t i = 0; i < 256; ++i) texels[i] = i;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float tu;
        DWORD address;
        std::uint32_t texel;
        int width = 256;
    } cases[] = {
        {1073741952.0f, D3DTADDRESS_WRAP, 128},  {-1073741952.0f, D3DTADDRESS_WRAP, 128},
        {2147483520.0f, D3DTADDRESS_WRAP, 128},  {4294967296.0f, D3DTADDRESS_WRAP, 0},
        {-3e38f, D3DTADDRESS_WRAP, 0},           {nan, D3DTADDRESS_WRAP, 0},
        {3e9f, D3DTADDRESS_WRAP, 0, 3},          {-6e9f, D3DTADDRESS_WRAP, 0, 6},
        {nan, D3DTADDRESS_WRAP, 0, 5},           {1073741952.0f, D3DTADDRESS_CLAMP, 255},
        {4294967296.0f, D3DTADDRESS_CLAMP, 255}, {3e38f, D3DTADDRESS_CLAMP, 255},
        {-3e38f, D3DTADDRESS_CLAMP, 0},          {5e9f, D3DTADDRESS_MIRROR, 4, 5},
        {-5e9f, D3DTADDRESS_MIRROR, 0, 5},
    };
    for (const auto& c : cases) {
        d3d8::raster::Sampler s;
        s.texels = texels.data();
        s.pitch = c.width, s.width = c.width, s.height = 1;
        s.address_u = c.address;
        EXPECT_EQ(d3d8::raster::sample(s, c.tu, 0.5f) & 0xFFu, c.texel)
            << c.tu << " address " << c.address << " width " << c.width;
    }
}

TEST(Texture, PerspectiveCorrectAcrossAReceedingQuad) {
    // A quad whose far edge is at w = 4 and near edge at w = 1: halfway up the screen u is not halfway.
    IndexTexture tex(64, 64);
    auto call = base_call(W, H);
    call.stage0.texture = &tex.view;
    D3DMATRIX proj{};  // clip = (x, y, 0.5 w, w) with w from the z input
    proj._11 = 1;
    proj._22 = 1;
    proj._33 = 0.5f;
    proj._34 = 1;
    call.projection = proj;
    // Bottom edge at w = 1 (screen y = 32), top edge at w = 4 projecting to y = 0: clip y = w.
    const std::vector<Vertex> v = {{-1, -1, 1, 0, 1, 0, 0, 1}, {1, -1, 1, 0, 1, 0, 1, 1}, {4, 4, 4, 0, 1, 0, 1, 0},
                                   {-1, -1, 1, 0, 1, 0, 0, 1}, {4, 4, 4, 0, 1, 0, 1, 0}, {-4, 4, 4, 0, 1, 0, 0, 0}};
    const Canvas c = draw(v, call);
    // The quad fills the screen, w = 1 along the bottom (v = 1) and w = 4 along the top (v = 0). In
    // screen space 1/w and v/w are linear: at row 16, halfway, 1/w = 0.625 and v/w = 0.5, so v = 0.8.
    const double ow = 0.625, vw = 0.5;
    const int expected_v = static_cast<int>(vw / ow * 64);  // 51.2 -> texel 51, not the affine 32
    EXPECT_EQ(IndexTexture::v_of(c.at(16, 16)), expected_v);
}

struct ColorCase {
    const char* name;
    DWORD op, arg1, arg2;
    bool bound;
    std::uint32_t expected;
};

TEST(Color, StageZeroOperationsOverTextureDiffuseAndCurrent) {
    const std::uint32_t texel = 0xFF804020u, diffuse = 0xFF40C0FFu;
    // MODULATE rounds a * b / 255 per channel.
    const auto mod = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t out = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) {
            const unsigned x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
            out |= static_cast<std::uint32_t>((x * y + 127) / 255) << s;
        }
        return out;
    };
    const ColorCase cases[] = {
        {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, texel},
        {"select diffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE, true, diffuse},
        {"select current is diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, true, diffuse},
        {"select arg2 texture", D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, true, texel},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, true, mod(texel, diffuse)},
        {"modulate diffuse by itself", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, true, mod(diffuse, diffuse)},
        {"no texture bound reads white", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, false, 0xFFFFFFFFu},
        {"no texture, modulate gives diffuse", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, false, diffuse},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, true, 0xFF7FBFDFu},
    };
    const std::vector<std::uint32_t> texels(4, texel);
    const d3d8::raster::TextureView view{texels.data(), 2, 2, 2, false};
    const std::vector<ColorVertex> v = {{0, 0, 0, diffuse}, {8, 0, 0, diffuse}, {8, 8, 0, diffuse}};
    const auto idx = sequence(3);
    for (const ColorCase& k : cases) {
        Canvas c(W, H);
        auto call = base_call(W, H);
        call.stage0.color_op = k.op;
        call.stage0.color_arg1 = k.arg1;
        call.stage0.color_arg2 = k.arg2;
        call.stage0.texture = k.bound ? &view : nullptr;
        bind_buffers(call, v, idx, k_color_fvf);
        ASSERT_TRUE(draw_indexed_triangles(call, c.target())) << k.name;
        EXPECT_EQ(c.at(5, 2), k.expected) << k.name;
    }
}

TEST(Color, FormatWithoutDiffuseIsWhite) {
    Canvas c(W, H);
    auto call = base_call(W, H);
    call.stage0.color_arg1 = D3DTA_DIFFUSE;
    const std::vector<Vertex> v = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}};
    const auto idx = sequence(3);
    bind_buffers(call, v, idx, k_fvf);
    ASSERT_TRUE(draw_indexed_triangles(call, c.target()));
    EXPECT_EQ(c.at(5, 2), 0xFFFFFFFFu);
    EXPECT_EQ(c.at(20, 20), 0xFF000000u);
}

TEST(Color, GouraudDiffuseIsInterpolated) {
    // Red at the left edge, black at the right: halfway the red channel is halfway.
    Canvas c(W, H);
    auto call = base_call(W, H);
    call.stage0.color_arg1 = D3DTA_DIFFUSE;
    const std::vector<ColorVertex> v = {{0, 0, 0, 0xFFFF0000u}, {16, 0, 0, 0xFF000000u}, {16, 16, 0, 0xFF000000u},
                                        {0, 0, 0, 0xFFFF0000u}, {16, 16, 0, 0xFF000000u}, {0, 16, 0, 0xFFFF0000u}};
    const auto idx = sequence(6);
    bind_buffers(call, v, idx, k_color_fvf);
    ASSERT_TRUE(draw_indexed_triangles(call, c.target()));
    EXPECT_NEAR(static_cast<int>((c.at(8, 4) >> 16) & 0xFF), 128, 1);
    EXPECT_EQ(c.at(8, 4) & 0xFFFF, 0u);
}

// Where 1/w interpolates to exactly 0 (an edge at w = 1e30), colour / w is 0 / 0: the colour comes out as
// 0 there, never a NaN converted to an integer (which the sanitizer build traps).
TEST(Color, WhereOneOverWIsZeroTheColourIsDefined) {
    constexpr int S = 32;
    D3DMATRIX m{};  // clip = (x, y, 0, z)
    m._11 = 1;
    m._22 = 1;
    m._34 = 1;
    const auto at = [](float sx, float sy, float w) {
        return ColorVertex{(sx / 16.0f - 1.0f) * w, (1.0f - sy / 16.0f) * w, w, 0xFFFF0000u};
    };
    const std::vector<ColorVertex> v = {at(20, 10, 1), at(4, 2, 1e30f), at(4, 18, 1e30f)};
    Canvas c(S, S);
    auto call = base_call(S, S);
    call.projection = m;
    call.states.z_enable = D3DZB_FALSE;
    call.stage0.color_arg1 = D3DTA_DIFFUSE;
    const auto idx = sequence(3);
    bind_buffers(call, v, idx, k_color_fvf);
    ASSERT_TRUE(draw_indexed_triangles(call, c.target()));
    int drawn = 0;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            if (!c.count(x, y)) continue;
            ++drawn;
            if (x == 4) EXPECT_TRUE(c.at(x, y) == 0xFFFF0000u || c.at(x, y) == 0xFF000000u) << x << "," << y;
            else EXPECT_EQ(c.at(x, y), 0xFFFF0000u) << x << "," << y;
        }
    EXPECT_GT(drawn, 50);
}

TEST(Transform, PositionTimesWorldTimesViewTimesProjection) {
    // World scales by 2, View then moves by (4, 2): (1,1),(3,1),(3,3) lands on (6,4),(10,4),(10,8), a
    // triangle with legs of 4 that covers 10 pixels. The other order would put it at (10,6),(14,6),(14,10).
    auto call = base_call(W, H);
    call.world = identity();
    call.world._11 = call.world._22 = 2.0f;
    call.view = identity();
    call.view._41 = 4.0f;
    call.view._42 = 2.0f;
    const Canvas c = draw({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}}, call);
    EXPECT_EQ(c.count(9, 5), 1);
    EXPECT_EQ(c.count(7, 7), 0);
    EXPECT_EQ(c.covered(), 10);
}

TEST(Depth, TheViewportsDepthRangeMapsZ) {
    // Zs = MinZ + z (MaxZ - MinZ): with the range 0.25..0.75, z = 0, 0.5 and 1 store a quarter, a half and
    // three quarters of 65535, rounded to nearest (a half is 32767.5: 32768), on both pixel paths.
    for (bool lanes : {true, false}) {
        d3d8::raster::use_vector_spans(lanes);
        for (const float z : {0.0f, 0.5f, 1.0f}) {
            auto call = base_call(W, H);
            call.viewport.MinZ = 0.25f;
            call.viewport.MaxZ = 0.75f;
            const Canvas c = draw({{0, 0, z}, {10, 0, z}, {0, 10, z}}, call);
            EXPECT_EQ(c.z(5, 2), std::lround((0.25 + 0.5 * z) * 65535)) << "z " << z << (lanes ? " lanes" : "");
        }
    }
    d3d8::raster::use_vector_spans(true);
}

TEST(Wireframe, EdgesCutByTheNearPlaneStartWhereTheyCrossIt) {
    // The edge from (2, 5, z -0.25) to (10, 5, z 0.75) crosses z = 0 a quarter of the way along, at x = 4:
    // row 5 lights x = 4..10 and nothing left of it (the edge down from (10, 5) starts at its last pixel).
    // Depth and u carry on from the crossing as along the whole edge: z = (x - 4) / 8, and u, half a texel
    // in at x = 2, steps 32 texels a pixel.
    IndexTexture tex(256, 256);
    constexpr float half_texel = 1.0f / 512;
    for (bool lanes : {true, false}) {
        SCOPED_TRACE(lanes ? "eight lanes" : "one pixel");
        d3d8::raster::use_vector_spans(lanes);
        auto call = base_call(W, H);
        call.states.fill_mode = D3DFILL_WIREFRAME;
        call.stage0.texture = &tex.view;
        const Canvas c = draw({{2, 5, -0.25f, 0, 1, 0, half_texel, half_texel},
                               {10, 5, 0.75f, 0, 1, 0, 1 + half_texel, half_texel},
                               {10, 12, 0.75f, 0, 1, 0, 1 + half_texel, half_texel}},
                              call);
        Pixels row;
        for (int x = 0; x < W; ++x)
            if (c.count(x, 5)) row.insert({x, 5});
        EXPECT_EQ(row, row_span(5, 4, 10));
        for (int x = 4; x <= 10; ++x) {
            EXPECT_NEAR(c.z(x, 5), std::lround((x - 4) / 8.0 * 65535), 1) << "x " << x;
            EXPECT_EQ(IndexTexture::u_of(c.at(x, 5)), ((x - 2) * 32) & 0xFF) << "x " << x;
        }
    }
    d3d8::raster::use_vector_spans(true);
}

TEST(Viewport, NothingIsDrawnOutsideIt) {
    // A viewport inside the target: triangles reaching past it on every side stop at its edges, in
    // solid fill (small and large triangles take different paths) and in wireframe.
    const D3DVIEWPORT8 vp{5, 3, 16, 16, 0.0f, 1.0f};
    struct Case {
        const char* name;
        std::vector<Vertex> v;
        DWORD fill;
    };
    // Screen positions relative to the viewport (the projection maps its 16 x 16 pixels).
    const Case cases[] = {
        {"small, over the right edge", {{12, 2, 0}, {19, 2, 0}, {12, 9, 0}}, D3DFILL_SOLID},
        {"small, over the left and top", {{-3, -3, 0}, {4, -3, 0}, {-3, 4, 0}}, D3DFILL_SOLID},
        {"large, over all sides", {{-40, -40, 0}, {90, -40, 0}, {-40, 90, 0}}, D3DFILL_SOLID},
        {"wireframe over all sides", {{-4, 8, 0}, {20, 2, 0}, {7, 25, 0}}, D3DFILL_WIREFRAME},
    };
    for (const Case& k : cases) {
        Canvas c(W, H);
        auto call = base_call(16, 16);
        call.viewport = vp;
        call.states.fill_mode = k.fill;
        const auto idx = sequence(3);
        bind_buffers(call, k.v, idx, k_fvf);
        ASSERT_TRUE(draw_indexed_triangles(call, c.target()));
        int inside = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const bool in_vp = x >= 5 && x < 21 && y >= 3 && y < 19;
                if (!in_vp) {
                    EXPECT_EQ(c.count(x, y), 0) << k.name << " at " << x << "," << y;
                    EXPECT_EQ(c.at(x, y), 0xFF000000u) << k.name << " at " << x << "," << y;
                }
                inside += in_vp && c.count(x, y);
            }
        }
        EXPECT_GT(inside, 0) << k.name;
    }
}

TEST(Calls, UnimplementedStatesAndFormatsDrawNothing) {
    const std::vector<Vertex> v = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}};
    const auto idx = sequence(3);
    struct Case {
        const char* name;
        void (*change)(d3d8::raster::DrawCall&);
    };
    const Case cases[] = {
        {"point fill", [](d3d8::raster::DrawCall& c) { c.states.fill_mode = D3DFILL_POINT; }},
        {"border addressing", [](d3d8::raster::DrawCall& c) { c.stage0.address_u = D3DTADDRESS_BORDER; }},
        {"add op", [](d3d8::raster::DrawCall& c) { c.stage0.color_op = D3DTOP_ADD; }},
        {"texture factor arg", [](d3d8::raster::DrawCall& c) { c.stage0.color_arg1 = D3DTA_TFACTOR; }},
        {"bad compare", [](d3d8::raster::DrawCall& c) { c.states.z_func = 9; }},
        {"pre-transformed vertices", [](d3d8::raster::DrawCall& c) { c.fvf = D3DFVF_XYZRHW | D3DFVF_TEX1; }},
        {"stride shorter than the vertex", [](d3d8::raster::DrawCall& c) { c.stride = 16; }},
        {"range past the stream", [](d3d8::raster::DrawCall& c) { c.num_vertices = 4; }},
    };
    for (const Case& k : cases) {
        Canvas canvas(W, H);
        auto call = base_call(W, H);
        bind_buffers(call, v, idx, k_fvf);
        k.change(call);
        EXPECT_FALSE(draw_indexed_triangles(call, canvas.target())) << k.name;
        EXPECT_EQ(canvas.covered(), 0) << k.name;
    }
}

TEST(Calls, NonFiniteAndHugeVerticesAreSafe) {
    // Garbage in the vertex buffer draws nothing wrong and reads or writes nothing outside the target
    // (the sanitizer build checks the second). A good triangle after the bad ones still draws.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<Vertex>> bad = {
        {{nan, 0, 0}, {8, 0, 0}, {8, 8, 0}},
        {{inf, 0, 0}, {8, 0, 0}, {8, 8, 0}},
        {{-inf, -inf, 0}, {inf, 0, 0}, {0, inf, 0}},
        {{1e30f, 0, 0}, {8, -1e30f, 0}, {8, 8, 0}},
        {{3, 3, nan}, {9, 3, 0}, {3, 9, 0}},
    };
    for (DWORD fill : {DWORD{D3DFILL_SOLID}, DWORD{D3DFILL_WIREFRAME}}) {
        for (const auto& tri : bad) {
            std::vector<Vertex> v = tri;
            v.insert(v.end(), {{20, 20, 0.5f}, {28, 20, 0.5f}, {20, 28, 0.5f}});
            auto call = base_call(W, H);
            call.states.fill_mode = fill;
            const Canvas c = draw(v, call);
            // Inside the good triangle, or on its top edge in wireframe.
            EXPECT_GT(fill == D3DFILL_SOLID ? c.count(21, 21) : c.count(22, 20), 0) << "fill " << fill;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) EXPECT_LE(c.count(x, y), 2);
        }
    }
}

TEST(Calls, VerticesThatCannotBeProjectedAreClippedAway) {
    // w = 0 (a projection with its near plane at the eye, and a vertex at the eye) and x = w = infinity
    // pass every plane test as numbers; neither can be divided by w. Both paths must drop what needs
    // them and agree on whatever else is drawn.
    D3DMATRIX at_eye{};
    at_eye._11 = at_eye._22 = at_eye._33 = at_eye._34 = 1;  // w = z
    D3DMATRIX far_out{};
    far_out._11 = 10, far_out._22 = 1, far_out._33 = 1, far_out._34 = 10;  // x and w overflow together
    const struct {
        const char* name;
        D3DMATRIX projection;
        std::vector<Vertex> v;
    } cases[] = {
        {"a vertex at the eye", at_eye, {{0, 0, 0}, {0.5f, 0.5f, 1}, {0.5f, -0.5f, 1}}},
        {"x and w infinite", far_out, {{1e38f, 0, 1e38f}, {0, 0, 1}, {0.05f, 0.05f, 1}}},
    };
    for (const auto& c : cases) {
        for (DWORD fill : {DWORD{D3DFILL_SOLID}, DWORD{D3DFILL_WIREFRAME}}) {
            SCOPED_TRACE(std::string(c.name) + (fill == D3DFILL_SOLID ? ", solid" : ", wireframe"));
            Pixels drawn[2];
            for (int lanes = 0; lanes < 2; ++lanes) {
                d3d8::raster::use_vector_spans(lanes == 1);
                auto call = base_call(W, H);
                call.projection = c.projection;
                call.states.fill_mode = fill;
                drawn[lanes] = covered(draw(c.v, call));
            }
            d3d8::raster::use_vector_spans(true);
            EXPECT_EQ(drawn[0], drawn[1]);
            // A solid triangle is drawn from its three vertices or not at all.
            if (fill == D3DFILL_SOLID) {
                EXPECT_TRUE(drawn[0].empty());
            }
        }
    }
}

TEST(Calls, IndicesOutsideTheRangeAreSkipped) {
    const std::vector<Vertex> v = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
    const std::vector<std::uint16_t> idx = {0, 1, 2, 0, 2, 3};
    Canvas canvas(W, H);
    auto call = base_call(W, H);
    bind_buffers(call, v, idx, k_fvf);
    call.num_vertices = 3;  // vertex 3 is outside the range: the second triangle goes
    ASSERT_TRUE(draw_indexed_triangles(call, canvas.target()));
    EXPECT_EQ(canvas.covered(), 36);  // (0,0),(8,0),(8,8): rows 0..7, x = y .. 7
}

// Lines: edges of one triangle in wireframe, worked by the diamond rule.
Pixels wire(const std::vector<Vertex>& v, bool last_pixel) {
    auto call = base_call(W, H);
    call.states.fill_mode = D3DFILL_WIREFRAME;
    call.states.last_pixel = last_pixel ? TRUE : FALSE;
    return covered(draw(v, call));
}

TEST(Wireframe, EdgesFollowTheDiamondRule) {
    // (2,2) -> (10,2) -> (2,10): a horizontal, a diagonal and a vertical edge through pixel centres.
    const std::vector<Vertex> tri = {{2, 2, 0}, {10, 2, 0}, {2, 10, 0}};
    Pixels open;
    for (int x = 2; x < 10; ++x) open.insert({x, 2});           // left to right, end excluded
    for (int i = 0; i < 8; ++i) open.insert({10 - i, 2 + i});    // diagonal, x-major, from (10,2) towards (2,10)
    for (int y = 10; y > 2; --y) open.insert({2, y});           // bottom to top, end excluded
    EXPECT_EQ(wire(tri, false), open);
    // LASTPIXEL adds each edge's end, which is the next edge's start: nothing new on a closed loop.
    EXPECT_EQ(wire(tri, true), open);
}

// One segment through the line stage itself, so its ends are not hidden by a neighbouring edge.
Pixels segment(float x0, float y0, float x1, float y1, bool last_pixel) {
    Canvas canvas(W, H);
    auto call = base_call(W, H);
    d3d8::raster::Viewport vp;
    EXPECT_TRUE(d3d8::raster::make_viewport(call.viewport, W, H, vp));
    d3d8::raster::PixelContext pixels;
    EXPECT_TRUE(d3d8::raster::make_pixel_context(call, canvas.target(), false, pixels));
    const auto at = [&](float x, float y) {
        d3d8::raster::ClipVertex v{x / (W / 2.0f) - 1.0f, 1.0f - y / (H / 2.0f), 0.5f, 1.0f, 0, 0, {255, 255, 255, 255}};
        return d3d8::raster::to_screen(v, vp);
    };
    d3d8::raster::rasterizers_for(pixels).line(at(x0, y0), at(x1, y1), last_pixel, vp, pixels);
    return covered(canvas);
}

TEST(Wireframe, LinesAreHalfOpenUnlessLastPixel) {
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
        Pixels open, closed;
    };
    const Case cases[] = {
        {"centre to centre, right", 2, 5, 9, 5, row_span(5, 2, 8), row_span(5, 2, 9)},
        {"centre to centre, left", 9, 5, 2, 5, row_span(5, 9, 3), row_span(5, 9, 2)},
        // x + 0.5 on a diamond corner: going right the start's diamond is the one after it.
        {"half-pixel ends, right", 2.5f, 5, 9.5f, 5, row_span(5, 3, 9), row_span(5, 3, 10)},
        {"half-pixel ends, left", 9.5f, 5, 2.5f, 5, row_span(5, 9, 3), row_span(5, 9, 2)},
        // Ends inside diamonds off their centres: the start's pixel is drawn, the end's only with LASTPIXEL.
        {"off-centre ends", 2.3f, 5.1f, 8.8f, 5.2f, row_span(5, 2, 8), row_span(5, 2, 9)},
        {"a point", 4, 4, 4, 4, {}, {{4, 4}}},
        {"vertical, down", 6, 1, 6, 4, {{6, 1}, {6, 2}, {6, 3}}, {{6, 1}, {6, 2}, {6, 3}, {6, 4}}},
        // Exactly between two rows the line lights the lower one: y + 0.5 = 5 rounds to row 5.
        {"between rows", 1, 4.5f, 4, 4.5f, row_span(5, 1, 3), row_span(5, 1, 4)},
        {"diagonal", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        // Ends outside every diamond. Past its column's centre and outside, a start moves away from the
        // diamond and never enters it; an end there has left its diamond, so its pixel is drawn.
        {"ends beside diamonds, right", 10.3f, 10.4f, 15.3f, 10.4f, row_span(10, 11, 15), row_span(10, 11, 15)},
        {"ends beside diamonds, left", 15.7f, 10.4f, 10.7f, 10.4f, row_span(10, 15, 11), row_span(10, 15, 11)},
        {"ends beside diamonds, down", 10.4f, 10.3f, 10.4f, 13.3f, {{10, 11}, {10, 12}, {10, 13}},
         {{10, 11}, {10, 12}, {10, 13}}},
        // Short of the end's column centre and outside its diamond: even LASTPIXEL has no pixel to add.
        {"end short of a diamond", 10, 10.4f, 14.7f, 10.4f, row_span(10, 10, 14), row_span(10, 10, 14)},
        // A start on its diamond's edge is in the diamond.
        {"start on a diamond's edge", 10.25f, 10.25f, 13, 10.25f, row_span(10, 10, 12), row_span(10, 10, 13)},
        {"a point beside a diamond", 4.3f, 4.3f, 4.3f, 4.3f, {}, {}},
        // Exact diagonals through diamond corners run along diamond edges: an end column's crossing pixel
        // and the pixel holding that end differ, and each is decided by its own rule.
        {"diagonal, start past its column's centre", 10.25f, 10.25f, 14.25f, 6.25f,
         {{10, 10}, {11, 10}, {12, 9}, {13, 8}, {14, 7}}, {{10, 10}, {11, 10}, {12, 9}, {13, 8}, {14, 7}, {14, 6}}},
        {"diagonal, the same going left", 14.25f, 6.25f, 10.25f, 10.25f,
         {{14, 6}, {14, 7}, {13, 8}, {12, 9}, {11, 10}}, {{14, 6}, {14, 7}, {13, 8}, {12, 9}, {11, 10}, {10, 10}}},
        {"diagonal, end short of its column's centre", 1.5f, 12, 5.625f, 16.125f,
         {{2, 12}, {2, 13}, {3, 14}, {4, 15}, {5, 16}}, {{2, 12}, {2, 13}, {3, 14}, {4, 15}, {5, 16}, {6, 16}}},
        {"diagonal, both ends in one column", 22.625f, 2.875f, 23.25f, 2.25f, {{23, 3}}, {{23, 3}, {23, 2}}},
        {"diagonal off the target's right side", 28.5f, 2, 40.5f, 14, {{29, 2}, {29, 3}, {30, 4}, {31, 5}},
         {{29, 2}, {29, 3}, {30, 4}, {31, 5}}},
    };
    for (bool lanes : {false, true}) {
        d3d8::raster::use_vector_spans(lanes);
        for (const Case& k : cases) {
            const char* path = lanes ? " (eight lanes where the CPU has them)" : " (one pixel)";
            EXPECT_EQ(segment(k.x0, k.y0, k.x1, k.y1, false), k.open) << k.name << path;
            EXPECT_EQ(segment(k.x0, k.y0, k.x1, k.y1, true), k.closed) << k.name << path << " with last pixel";
        }
    }
    d3d8::raster::use_vector_spans(true);
}

TEST(Wireframe, EdgesTakeTextureAndDepthAlongThem) {
    // An edge from u = 0 to u = 1 over 8 columns samples texels 0..7 of an 8-texel texture in turn,
    // and its depth runs from 0 to 0.875 at the last drawn column.
    IndexTexture tex(8, 1);
    auto call = base_call(W, H);
    call.states.fill_mode = D3DFILL_WIREFRAME;
    call.stage0.texture = &tex.view;
    const std::vector<Vertex> tri = {{0, 3, 0, 0, 1, 0, 0, 0}, {8, 3, 1, 0, 1, 0, 1, 0}, {8, 20, 1, 0, 1, 0, 1, 0}};
    const Canvas c = draw(tri, call);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(IndexTexture::u_of(c.at(x, 3)), x) << x;
        EXPECT_EQ(c.z(x, 3), std::lround(x / 8.0 * 65535)) << x;
    }
}

}  // namespace
