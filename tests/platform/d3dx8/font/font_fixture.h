// A device on a headless window with a cleared back buffer, and helpers for reading text back as pixels.
#pragma once

#include "d3d8/d3d8_target.h"
#include "d3dx8/font/font_control.h"
#include "platform/d3d8/device_fixture.h"
#include "platform/d3dx8/texture/image_writer.h"

#include <d3dx8.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fonttest {

inline constexpr D3DCOLOR kBackground = 0xFF323232;
inline constexpr D3DCOLOR kOverlayColour = 0xFFBBBBFF;
inline constexpr const char* kOverlayText =
    " Press Escape to Exit\n Frames Per Second: 0\n Press 'SpaceBar' to toggle WireFrame/Solid";

inline LOGFONT logfont(const char* face, LONG height, LONG weight = FW_BOLD, BYTE quality = ANTIALIASED_QUALITY,
                       BYTE italic = 0) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = quality;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// The font the program's overlay asks for.
inline LOGFONT overlay_logfont() { return logfont("Arial", 16); }

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool empty() const { return right <= left || bottom <= top; }
};

// A copy of the back buffer, X8R8G8B8 with the unused byte dropped.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Pixels that differ from the background, clipped to `area` when one is given.
    Box ink(std::uint32_t background = kBackground & 0xFFFFFF, Box area = {0, 0, 1 << 20, 1 << 20}) const {
        Box b{1 << 20, 1 << 20, -1, -1};
        for (int y = std::max(0, area.top); y < std::min(height, area.bottom); ++y)
            for (int x = std::max(0, area.left); x < std::min(width, area.right); ++x)
                if (at(x, y) != background) {
                    b.left = std::min(b.left, x);
                    b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x + 1);
                    b.bottom = std::max(b.bottom, y + 1);
                }
        return b.right < 0 ? Box{} : b;
    }
    int count_not(std::uint32_t background = kBackground & 0xFFFFFF) const {
        int n = 0;
        for (auto p : pixels) n += p != background;
        return n;
    }
};

class FontTest : public d3d8test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        fonts_before = d3dx8::font::live_fonts();
    }

    void TearDown() override {
        if (in_scene) device->EndScene();
        EXPECT_EQ(d3dx8::font::live_fonts(), fonts_before);
        DeviceTest::TearDown();
    }

    ID3DXFont* make_font(const LOGFONT& lf) {
        ID3DXFont* font = nullptr;
        EXPECT_EQ(D3DXCreateFontIndirect(device, &lf, &font), D3D_OK);
        return font;
    }

    void begin(D3DCOLOR background = kBackground) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        in_scene = true;
    }

    void end() {
        ASSERT_EQ(device->EndScene(), D3D_OK);
        in_scene = false;
    }

    Picture picture() const {
        const auto view = d3d8::back_buffer(device);
        Picture p;
        if (!view) return p;
        p.width = view->width;
        p.height = view->height;
        p.pixels.reserve(static_cast<std::size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.pixels.push_back(view->pixels[y * view->pitch + x] & 0xFFFFFF);
        return p;
    }

    // Draws with a fresh font in a fresh scene and returns DrawTextA's result.
    int draw(const LOGFONT& lf, const char* text, RECT rect, DWORD format, D3DCOLOR colour = kOverlayColour) {
        ID3DXFont* font = make_font(lf);
        if (!font) return -1;
        begin();
        const int height = font->DrawTextA(text, -1, &rect, format, colour);
        end();
        font->Release();
        return height;
    }

    std::size_t fonts_before = 0;
    bool in_scene = false;
};

// Where the tests leave pictures for a person to look at.
inline std::filesystem::path output_dir() {
    std::filesystem::path dir = std::filesystem::current_path() / "font-pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

inline void save_png(const Picture& picture, const std::filesystem::path& path) {
    texture_test::PngRecipe recipe;
    recipe.width = picture.width;
    recipe.height = picture.height;
    recipe.color_type = PNG_COLOR_TYPE_RGB;
    for (const auto pixel : picture.pixels) {
        recipe.samples.push_back((pixel >> 16) & 0xFF);
        recipe.samples.push_back((pixel >> 8) & 0xFF);
        recipe.samples.push_back(pixel & 0xFF);
    }
    // CTest runs each test in a process of its own, several at once: a rename keeps the file whole.
    auto partial = path;
    partial += ".part" + std::to_string(::getpid());
    texture_test::write_file(partial, texture_test::write_png(recipe));
    std::filesystem::rename(partial, path);
}

}  // namespace fonttest
