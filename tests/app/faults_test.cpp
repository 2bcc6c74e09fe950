// The program's frames when things around it go wrong: no usable font, a window resized to extremes or
// minimised.
#include "support/program_scene.h"

#include "d3dx8/font/font_control.h"

#include <algorithm>

namespace {

using FaultsTest = testsupport::ProgramSceneTest;

constexpr std::uint32_t kClear = 0x323232;

// Pixels of a region that are not the clear colour.
int drawn(const win32::Frame& f, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) count += (f.pixels[std::size_t(y) * f.width + x] & 0xFFFFFF) != kClear;
    return count;
}

TEST_F(FaultsTest, WithoutAUsableFontTheWaterStillShows) {
    d3dx8::font::testing::use_font_directories(std::vector<std::string>{});
    frame();
    const win32::Frame without = shown();
    d3dx8::font::testing::use_font_directories(std::nullopt);
    ASSERT_EQ(without.width, 600);
    EXPECT_EQ(drawn(without, 0, 0, 400, 50), 0);                 // no overlay
    EXPECT_GT(drawn(without, 0, 400, 600, 600), 200 * 600 * 9 / 10);  // the solid water
    EXPECT_EQ(d3dx8::font::live_fonts(), 0u);

    frame();
    EXPECT_GT(drawn(shown(), 0, 0, 400, 50), 500);  // the overlay is back with the fonts
}

TEST_F(FaultsTest, ExtremeSizesAreStretchedAndMinimisedFramesSkipped) {
    frame();
    const win32::Frame normal = shown();
    ASSERT_EQ(normal.width, 600);

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1, 1}, Size{4000, 3000}, Size{600, 600}}) {
        win32::testing::push_resize(hwnd(), size.width, size.height);
        pump();
        frame();
        const win32::Frame f = shown();
        EXPECT_EQ(f.width, size.width);
        EXPECT_EQ(f.height, size.height);
        if (size.width == 4000) {
            // Stretched, not redrawn at the new size: the overlay's first line sits 0..16 of 600 rows, a
            // bit over 0..80 of 3000, and the water fills the bottom.
            EXPECT_GT(drawn(f, 0, 0, 2000, 80), 500);
            EXPECT_EQ(drawn(f, 0, 250, 4000, 300), 0);
            EXPECT_GT(drawn(f, 0, 2500, 4000, 3000), 4000 * 500 * 9 / 10);
        }
    }

    win32::testing::push_minimise(hwnd());
    pump();
    const win32::Frame before = shown();
    for (int k = 0; k < 3; ++k) frame();
    EXPECT_EQ(shown().pixels, before.pixels);  // nothing presented while minimised
    win32::testing::push_restore(hwnd());
    pump();
    frame();
    EXPECT_EQ(shown().width, 600);
    EXPECT_NE(shown().pixels, before.pixels);
}

}  // namespace
