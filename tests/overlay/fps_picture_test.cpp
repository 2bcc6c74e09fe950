// The overlay the program draws on a real device, against the same text drawn from its fixed description.
#include "overlay/fps.h"

#include "device/device.h"
#include "platform/d3dx8/font/font_fixture.h"
#include "win32/win32_control.h"

namespace {

using FpsPictureTest = fonttest::FontTest;

TEST_F(FpsPictureTest, DrawsTheFixedTextInTheFixedFontRectangleAndColour) {
    // Arial 16 bold, antialiased, three lines at (0, 0, 400, 400) in 0xFFBBBBFF, with a rate of 0.
    draw(fonttest::overlay_logfont(), fonttest::kOverlayText, {0, 0, 400, 400}, 0, fonttest::kOverlayColour);
    const fonttest::Picture want = picture();
    ASSERT_GT(want.count_not(), 500) << "the description shows text";

    g_iFPS = g_iFrameCount = 0;
    g_dwNextFPSTick = 0;
    win32::set_tick_source([] { return DWORD{500}; });
    begin();
    g_pd3dDevice = device;
    DrawFPS();
    g_pd3dDevice = nullptr;
    end();
    win32::set_tick_source({});
    const fonttest::Picture got = picture();

    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    int differ = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i) differ += got.pixels[i] != want.pixels[i];
    EXPECT_EQ(differ, 0);
}

}  // namespace
