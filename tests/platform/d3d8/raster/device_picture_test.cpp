// The water scene through the real device, against the reference rasterizer's picture of the same draw.
#include "reference.h"
#include "water_device.h"

#include "d3d8/raster/rasterizer.h"
#include "win32/win32_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace raster_test;

constexpr int W = 600, H = 600;

// The reference's picture of the draw: fragments in draw order, the 16-bit depth test LESSEQUAL, and
// the texel the fragment's texture coordinates name. Also where a pixel's outcome is a close call: a
// depth within one step of the value it was tested against, or a texel coordinate within 2e-3 of a texel
// boundary (the tolerances the oracle test justifies); the device may decide those either way.
struct Picture {
    std::vector<std::uint32_t> color = std::vector<std::uint32_t>(std::size_t(W) * H, 0xFF000000u);
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(std::size_t(W) * H, 0xFFFF);
    std::vector<std::uint8_t> close = std::vector<std::uint8_t>(std::size_t(W) * H, 0);
};

bool near_boundary(double t) { return std::abs(t - std::round(t)) < 2e-3; }

void apply(Picture& p, const reference::Fragment& f) {
    const std::size_t at = std::size_t(f.y) * W + f.x;
    const std::uint16_t z = reference::depth16(f.z);
    const double tu = f.u * WaterDevice::k_texture_size, tv = f.v * WaterDevice::k_texture_size;
    if (std::abs(int(z) - int(p.depth[at])) <= 1 || near_boundary(tu) || near_boundary(tv)) p.close[at] = 1;
    if (z > p.depth[at]) return;
    p.depth[at] = z;
    const int n = WaterDevice::k_texture_size;
    const int i = ((static_cast<int>(std::floor(tu)) % n) + n) % n, j = ((static_cast<int>(std::floor(tv)) % n) + n) % n;
    p.color[at] = WaterDevice::texel(i, j);
}

Picture reference_picture(const WaterScene& scene, bool wireframe) {
    Picture p;
    std::vector<d3d8::raster::ClipVertex> clip(scene.vertices.size());
    d3d8::raster::VertexLayout layout;
    EXPECT_TRUE(d3d8::raster::vertex_layout(k_fvf, layout));
    const auto bytes = std::as_bytes(std::span(scene.vertices));
    d3d8::raster::transform_vertices(bytes, sizeof(Vertex), layout, 0, clip,
                                     d3d8::raster::multiply(d3d8::raster::multiply(identity(), scene.view), scene.projection));
    const reference::View view{0, 0, W, H, 0.0f, 1.0f};
    for (std::size_t t = 0; t < scene.indices.size(); t += 3) {
        const auto& a = clip[scene.indices[t]];
        const auto& b = clip[scene.indices[t + 1]];
        const auto& c = clip[scene.indices[t + 2]];
        if (!wireframe) {
            for (const auto& f : reference::triangle(a, b, c, view, D3DCULL_NONE).fragments) apply(p, f);
            continue;
        }
        const auto sa = reference::snapped(a, view), sb = reference::snapped(b, view), sc = reference::snapped(c, view);
        if ((sb.first - sa.first) * (sc.second - sa.second) == (sc.first - sa.first) * (sb.second - sa.second)) continue;
        for (const auto* e : {&a, &b, &c}) {
            const auto* next = e == &a ? &b : e == &b ? &c : &a;
            for (const auto& f : reference::line(*e, *next, view, true)) apply(p, f);
        }
    }
    return p;
}

struct Case {
    const char* name;
    bool wireframe;
    float phase;
};

TEST(DevicePicture, WaterSceneMatchesTheReference) {
    const Case cases[] = {{"solid", false, 1.06f}, {"wireframe", true, 1.06f}, {"solid_later", false, 7.3f}};
    for (const Case& k : cases) {
        {
            WaterDevice water;
            water.animate(k.phase);
            ASSERT_EQ(water.frame(k.wireframe), D3D_OK) << k.name;
            // What Present put into the window: the picture a person sees.
            const auto frame = win32::last_presented_frame(water.window());
            ASSERT_TRUE(frame.has_value()) << k.name;
            ASSERT_EQ(frame->width, W);
            ASSERT_EQ(frame->height, H);
            const std::string file = std::string("water_") + k.name + ".png";
            EXPECT_TRUE(write_png(file, frame->pixels.data(), W, H, W)) << file;

            const Picture expected = reference_picture(water.scene(), k.wireframe);
            int covered = 0, differ = 0, unexplained = 0;
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    const std::size_t at = std::size_t(y) * W + x;
                    const std::uint32_t want = expected.color[at] & 0xFFFFFF;
                    const std::uint32_t got = frame->pixels[at] & 0xFFFFFF;
                    covered += expected.depth[at] != 0xFFFF;
                    if (want == got) continue;
                    ++differ;
                    if (!expected.close[at]) ++unexplained;
                }
            }
            // Every difference is a close call, and close calls are rare: in solid fill under one pixel in a
            // thousand; on wireframe edges, which cross each other at nearly equal depth everywhere, a few in
            // a hundred.
            EXPECT_EQ(unexplained, 0) << k.name;
            EXPECT_LT(differ, k.wireframe ? covered * 3 / 100 : covered / 1000) << k.name;
            EXPECT_GT(covered, k.wireframe ? 50000 : 200000) << k.name;
            std::printf("%-12s %6d pixels covered, %4d differ (all close calls: %s)\n", k.name, covered, differ,
                        unexplained ? "no" : "yes");
        }
        EXPECT_EQ(d3d8::live_objects(), 0u) << k.name;
    }
}

}  // namespace
