// The surface drawn on the real device, headless, checked against the camera's geometry worked out here:
// the outline where the flat grid must land, the clear colour around it, and the texel each pixel shows.
#include "support/headless_window.h"
#include "surface/surface.h"
#include "platform/d3dx8/texture/image_writer.h"

#include "d3d8/d3d8_control.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <optional>

namespace {

constexpr int kTexW = 16, kTexH = 8;
constexpr std::uint32_t kClear = 0x323232;

// Every texel a different colour, so that a pixel tells which texel it shows.
std::uint32_t texel_colour(int i, int j) { return (std::uint32_t(i * 16 + 8) << 16) | (std::uint32_t(j * 32 + 16) << 8) | 0x80u; }

std::optional<std::pair<int, int>> texel_of(std::uint32_t pixel) {
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
    if (b != 0x80 || (r - 8) % 16 || (g - 16) % 32) return std::nullopt;
    return std::make_pair((r - 8) / 16, (g - 16) / 32);
}

// Where the flat surface (y = 0) is seen through pixel (px, py): the inverse of the camera at
// eye (0, 10, -10) looking at the origin, 90-degree vertical view, 4:3 aspect, 600 x 600 viewport.
struct PlanePoint {
    double x, z;
};
std::optional<PlanePoint> plane_point(double px, double py) {
    const double a = std::sqrt(0.5), d = 10 * std::sqrt(2.0);
    const double ndc_y = 1 - py / 300, ndc_x = px / 300 - 1;
    if (ndc_y >= 1) return std::nullopt;
    // View-space y = z a and depth w = z a + d on the plane; ndc_y = y / w.
    const double z = d * ndc_y / (a * (1 - ndc_y));
    const double w = z * a + d;
    return PlanePoint{ndc_x * w / 0.75, z};
}

class RenderPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_bWireframe = true;
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        m_device = testsupport::create_device(m_d3d, m_window.hwnd());
        ASSERT_NE(m_device, nullptr);
        ASSERT_TRUE(m_surface.Create(&m_device));

        texture_test::PngRecipe recipe;
        recipe.width = kTexW;
        recipe.height = kTexH;
        recipe.color_type = PNG_COLOR_TYPE_RGB;
        for (int j = 0; j < kTexH; ++j)
            for (int i = 0; i < kTexW; ++i)
                for (int shift : {16, 8, 0}) recipe.samples.push_back(std::uint16_t(texel_colour(i, j) >> shift & 0xFF));
        // One file per process and test: ctest runs the cases side by side.
        m_texture_path = std::filesystem::temp_directory_path() /
                         ("water-render-picture-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        texture_test::write_file(m_texture_path, texture_test::write_png(recipe));
        m_surface.SetTexture(m_texture_path.c_str());
    }
    void TearDown() override {
        m_surface.ReleaseResources();
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        std::filesystem::remove(m_texture_path);
        EXPECT_EQ(d3d8::live_objects(), 0u);
        g_bWireframe = true;
    }

    // One frame of the flat grid alone: clear, draw, present; the picture the window keeps.
    win32::Frame draw(bool wireframe) {
        g_bWireframe = wireframe;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF323232, 1.0f, 0);
        m_device->BeginScene();
        m_surface.Render();
        m_device->EndScene();
        m_device->Present(nullptr, nullptr, nullptr, nullptr);
        auto frame = win32::last_presented_frame(m_window.hwnd());
        EXPECT_TRUE(frame.has_value());
        return frame.value_or(win32::Frame{});
    }

    void save(const win32::Frame& frame, const char* name) {
        texture_test::PngRecipe recipe;
        recipe.width = frame.width;
        recipe.height = frame.height;
        recipe.color_type = PNG_COLOR_TYPE_RGB;
        for (std::uint32_t p : frame.pixels)
            for (int shift : {16, 8, 0}) recipe.samples.push_back(std::uint16_t(p >> shift & 0xFF));
        texture_test::write_file(name, texture_test::write_png(recipe));
    }

    testsupport::HeadlessWindow m_window;
    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    CXSurface m_surface;
    std::filesystem::path m_texture_path;
};

// Whether the pixel's centre sees the surface, with the margin of a pixel either way left undecided.
enum class Seen { inside, outside, edge };
Seen classify(int px, int py) {
    int inside = 0, total = 0;
    for (double dx : {-1.0, 0.0, 1.0})
        for (double dy : {-1.0, 0.0, 1.0}) {
            const auto p = plane_point(px + dx, py + dy);
            ++total;
            if (p && std::fabs(p->x) <= 30 && std::fabs(p->z) <= 10) ++inside;
        }
    return inside == total ? Seen::inside : inside == 0 ? Seen::outside : Seen::edge;
}

TEST_F(RenderPictureTest, SolidShowsTheTexelTheCameraPutsUnderEachPixel) {
    const win32::Frame frame = draw(false);
    ASSERT_EQ(frame.width, 600);
    ASSERT_EQ(frame.height, 600);
    save(frame, "surface-solid.png");

    int inside = 0, matched = 0, outside = 0, clear = 0;
    for (int py = 0; py < 600; py += 3) {
        for (int px = 0; px < 600; px += 3) {
            const std::uint32_t pixel = frame.pixels[std::size_t(py) * 600 + px] & 0xFFFFFF;
            const Seen seen = classify(px, py);
            if (seen == Seen::outside) {
                ++outside;
                clear += pixel == kClear;
            } else if (seen == Seen::inside) {
                ++inside;
                const auto p = plane_point(px, py);
                const double u = (p->x + 30) / 60, v = (p->z + 10) / 20;
                const auto texel = texel_of(pixel);
                // Rounding of positions and of the interpolation may move a sample across a texel
                // boundary: a neighbour of the expected texel counts when the pixel is that close to it.
                if (texel) {
                    const double fu = u * kTexW, fv = v * kTexH;
                    const bool near_u = std::fabs(fu - std::round(fu)) < 0.05, near_v = std::fabs(fv - std::round(fv)) < 0.05;
                    const int du = std::abs(texel->first - std::min(int(fu), kTexW - 1));
                    const int dv = std::abs(texel->second - std::min(int(fv), kTexH - 1));
                    matched += (du == 0 || (near_u && du == 1)) && (dv == 0 || (near_v && dv == 1));
                }
            }
        }
    }
    // The far edge lies on row 200 and the near edge on row 600: a large share of the picture.
    EXPECT_GT(inside, 10000);
    EXPECT_GT(outside, 4000);
    EXPECT_EQ(clear, outside);
    EXPECT_EQ(matched, inside);
}

TEST_F(RenderPictureTest, WireframeShowsTheClearColourBetweenTexturedLines) {
    const win32::Frame frame = draw(true);
    save(frame, "surface-wireframe.png");
    int inside = 0, clear = 0, textured = 0, outside = 0, outside_clear = 0;
    for (int py = 0; py < 600; ++py) {
        for (int px = 0; px < 600; ++px) {
            const std::uint32_t pixel = frame.pixels[std::size_t(py) * 600 + px] & 0xFFFFFF;
            const Seen seen = classify(px, py);
            if (seen == Seen::inside) {
                ++inside;
                clear += pixel == kClear;
                textured += texel_of(pixel).has_value();
            } else if (seen == Seen::outside) {
                ++outside;
                outside_clear += pixel == kClear;
            }
        }
    }
    EXPECT_EQ(outside_clear, outside);
    EXPECT_EQ(clear + textured, inside);  // every pixel is either a line's texel or the clear colour
    // Near rows the cells are over 10 pixels wide, far rows under 3: lines cover part of it, never all.
    EXPECT_GT(clear, inside / 5);
    EXPECT_GT(textured, inside / 5);
}

TEST_F(RenderPictureTest, WireframeAndSolidCoverTheSameOutline) {
    const win32::Frame solid = draw(false);
    const win32::Frame wire = draw(true);
    // No line pixel lands where the solid surface does not reach.
    for (std::size_t k = 0; k < solid.pixels.size(); ++k) {
        if ((solid.pixels[k] & 0xFFFFFF) == kClear) {
            ASSERT_EQ(wire.pixels[k] & 0xFFFFFF, kClear) << k;
        }
    }
}

TEST_F(RenderPictureTest, SettingASecondTextureReleasesTheFirstOnceAndHoldsTheNew) {
    IDirect3DTexture8* pFirst = m_surface.pTexture;
    ASSERT_NE(pFirst, nullptr);
    // A hold of the test's own keeps the first texture alive, so that its count stays readable.
    ASSERT_EQ(pFirst->AddRef(), 2u);
    const std::size_t live = d3d8::live_objects();

    // A flat 4 x 2 picture of another colour, so that the new texture tells itself apart by size and look.
    constexpr std::uint32_t kSecond = 0x20C040;
    texture_test::PngRecipe recipe;
    recipe.width = 4;
    recipe.height = 2;
    recipe.color_type = PNG_COLOR_TYPE_RGB;
    for (int k = 0; k < 8; ++k)
        for (int shift : {16, 8, 0}) recipe.samples.push_back(std::uint16_t(kSecond >> shift & 0xFF));
    const std::filesystem::path second = m_texture_path.string() + "-second.png";
    texture_test::write_file(second, texture_test::write_png(recipe));
    m_surface.SetTexture(second.c_str());
    std::filesystem::remove(second);

    IDirect3DTexture8* pSecond = m_surface.pTexture;
    ASSERT_NE(pSecond, nullptr);
    ASSERT_NE(pSecond, pFirst);
    ASSERT_EQ(d3d8::live_objects(), live + 1);  // the new texture; the old one lives on the test's hold alone
    EXPECT_EQ(pFirst->Release(), 0u);
    EXPECT_EQ(d3d8::live_objects(), live);
    // The surface holds the new texture once, and draws it.
    EXPECT_EQ(pSecond->AddRef(), 2u);
    EXPECT_EQ(pSecond->Release(), 1u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(pSecond->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    const win32::Frame frame = draw(false);
    EXPECT_EQ(frame.pixels[std::size_t(400) * 600 + 300] & 0xFFFFFF, kSecond);
}

}  // namespace
