// The program's own start-up (device and scene) on a headless window, read from the folder with the texture.
#pragma once

#include "support/program_start.h"
#include "surface/surface.h"

#include "d3d8/d3d8_control.h"
#include "win32/win32_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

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
        m_program.emplace(std::filesystem::path(source) / "media");
        ASSERT_TRUE(m_program->started());
    }
    void TearDown() override {
        m_program.reset();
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
    static void pump() { ProgramStart::pump(); }
    HWND hwnd() const { return m_program->hwnd(); }
    win32::Frame shown() { return win32::last_presented_frame(hwnd()).value_or(win32::Frame{}); }

    std::optional<ProgramStart> m_program;
    DWORD m_tick = 1000;
};

}  // namespace testsupport
