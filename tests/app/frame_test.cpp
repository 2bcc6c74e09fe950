// One frame on a recording device: the order of its steps, the Escape test, and nothing without a device.
#include "app/app.h"
#include "device/device.h"
#include "overlay/fps.h"
#include "support/recording_device.h"
#include "surface/surface.h"
#include "win32/win32_control.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fWaveTime = 1.0f;
        g_dwNextWaveTick = 0;
        g_bWireframe = true;
        g_iFPS = g_iFrameCount = 0;
        g_dwNextFPSTick = 0;
        win32::reset_keys();
        win32::set_tick_source([this] { return m_tick; });
        g_pd3dDevice = &m_device;
        ASSERT_TRUE(g_Surface.Create(&g_pd3dDevice));
        m_device.m_calls.clear();
    }
    void TearDown() override {
        ReleaseScene();
        g_pd3dDevice = nullptr;
        EXPECT_EQ(m_device.live_buffers(), 0);
        win32::set_tick_source({});
        win32::reset_keys();
        drain_messages();
    }

    // Removes every waiting message; true when one of them was WM_QUIT.
    static bool drain_messages() {
        bool quit = false;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) quit |= msg.message == WM_QUIT;
        return quit;
    }

    int index_locks() { return static_cast<testsupport::MemoryBuffer*>(g_Surface.pIndexBuffer)->m_lock_count; }

    testsupport::RecordingDevice m_device;
    DWORD m_tick = 1000;
};

TEST_F(FrameTest, StepsInOrder) {
    RenderFrame();
    const auto& calls = m_device.m_calls;
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Clear(0, 3, 0xFF323232, 1, 0)");
    EXPECT_EQ(calls[1], "BeginScene");
    EXPECT_LT(at("BeginScene"), at("DrawIndexedPrimitive(4, 0, 4961, 0, 9600)"));
    EXPECT_LT(at("DrawIndexedPrimitive(4, 0, 4961, 0, 9600)"), at("EndScene"));
    EXPECT_EQ(calls[calls.size() - 2], "EndScene");
    EXPECT_EQ(calls.back(), "Present");
    // The surface was animated before the scene began: the wave clock has stepped.
    EXPECT_EQ(g_fWaveTime, 1.06f);
    EXPECT_EQ(g_iFrameCount, 1);
}

TEST_F(FrameTest, AnimatesExactlyOncePerPresentedFrame) {
    const int locks_before = index_locks();
    for (int frame = 0; frame < 5; ++frame) {
        m_tick += 150;
        RenderFrame();
    }
    // The index buffer is locked once per update, by the normal recomputation.
    EXPECT_EQ(index_locks() - locks_before, 5);
    EXPECT_EQ(std::count(m_device.m_calls.begin(), m_device.m_calls.end(), "Present"), 5);
    EXPECT_FLOAT_EQ(g_fWaveTime, 1.0f + 5 * 0.06f);
}

TEST_F(FrameTest, EscapeIsTestedAfterThePresent) {
    RenderFrame();
    EXPECT_FALSE(drain_messages());
    win32::set_key_down(VK_ESCAPE, true);
    m_device.m_calls.clear();
    RenderFrame();
    EXPECT_EQ(m_device.m_calls.back(), "Present");
    EXPECT_TRUE(drain_messages());
}

TEST_F(FrameTest, WithoutADeviceNothingHappens) {
    g_pd3dDevice = nullptr;
    win32::set_key_down(VK_ESCAPE, true);
    const int locks_before = index_locks();
    RenderFrame();
    EXPECT_TRUE(m_device.m_calls.empty());
    EXPECT_EQ(index_locks(), locks_before);
    EXPECT_EQ(g_fWaveTime, 1.0f);
    EXPECT_EQ(g_iFrameCount, 0);  // skipped frames are not counted
    EXPECT_FALSE(drain_messages());
}

// The texture is loaded whether or not the buffers could be made: with neither the buffers nor the file,
// start-up still ends with the texture's message rather than quietly.
TEST(Scene, TheTextureIsLoadedEvenWhenTheBuffersCannotBeMade) {
    testsupport::RecordingDevice device;
    device.m_fail_vertex_buffer = true;
    g_pd3dDevice = &device;
    const std::filesystem::path here = std::filesystem::current_path();
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("scene-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);
    bool threw = false;
    try {
        InitScene();
    } catch (const char*) {
        threw = true;
    }
    std::filesystem::current_path(here);
    std::filesystem::remove_all(empty);
    ReleaseScene();
    g_pd3dDevice = nullptr;
    EXPECT_TRUE(threw);
    EXPECT_EQ(device.live_buffers(), 0);
}

}  // namespace
