// The frame-rate counter under a scripted clock.
#include "overlay/fps.h"

#include "device/device.h"
#include "win32/win32_control.h"

#include <gtest/gtest.h>

namespace {

class FpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_iFPS = g_iFrameCount = 0;
        g_dwNextFPSTick = 0;
        // No device: the font cannot be made, so only the counter runs, and nothing is drawn or released.
        g_pd3dDevice = nullptr;
        win32::set_tick_source([this] { return m_tick; });
    }
    void TearDown() override { win32::set_tick_source({}); }

    DWORD m_tick = 5000;
};

TEST_F(FpsTest, FirstCallOpensAWindowAndShowsZero) {
    DrawFPS();
    EXPECT_EQ(g_iFPS, 0);
    EXPECT_EQ(g_iFrameCount, 1);
    EXPECT_EQ(g_dwNextFPSTick, 6000u);
}

TEST_F(FpsTest, WindowsLastPastTheirEndAndShowThePreviousCount) {
    // Frames every 100 ms from 5000: the first window runs 5000..6000 and closes at 6100.
    for (int frame = 0; frame <= 10; ++frame, m_tick += 100) DrawFPS();
    EXPECT_EQ(g_iFPS, 0);  // tick 6000 is not past the window's end
    EXPECT_EQ(g_iFrameCount, 11);
    DrawFPS();  // tick 6100
    EXPECT_EQ(g_iFPS, 11);  // the opening frame included
    EXPECT_EQ(g_iFrameCount, 1);
    EXPECT_EQ(g_dwNextFPSTick, 7100u);
}

TEST_F(FpsTest, SlowFramesOpenAWindowEach) {
    for (int frame = 0; frame < 4; ++frame, m_tick += 1500) DrawFPS();
    EXPECT_EQ(g_iFPS, 1);
    EXPECT_EQ(g_iFrameCount, 1);
}

}  // namespace
