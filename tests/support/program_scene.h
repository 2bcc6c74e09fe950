// The program's own start-up (device and scene) on a headless window, read from the folder with the texture.
#pragma once

#include "app/app.h"
#include "device/device.h"
#include "support/headless_window.h"
#include "surface/surface.h"

#include "d3d8/d3d8_control.h"
#include "win32/win32_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

class ProgramSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fWaveTime = 1.0f;
        g_dwNextWaveTick = 0;
        g_bWireframe = false;
        win32::reset_keys();
        win32::set_tick_source([this] { return m_tick; });
        const char* source = std::getenv("WATER_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::path(source) / "media");
        InitD3D(m_window.hwnd());
        bool started = false;
        try {
            started = InitScene();
        } catch (char*) {
        }
        std::filesystem::current_path(previous);
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        ReleaseScene();
        Cleanup();
        win32::set_tick_source({});
        win32::reset_keys();
        EXPECT_EQ(d3d8::live_objects(), 0u);
        g_bWireframe = true;
    }

    // One frame through the program's frame driver, with the messages it leaves handled.
    void frame() {
        m_tick += 150;
        RenderFrame();
        pump();
    }
    static void pump() {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    win32::Frame shown() { return win32::last_presented_frame(m_window.hwnd()).value_or(win32::Frame{}); }

    HeadlessWindow m_window;
    DWORD m_tick = 1000;
};

}  // namespace testsupport
