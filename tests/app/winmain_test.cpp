// The whole program through WinMain on a headless window, with input arriving while frames run: the ways
// it ends, each one orderly with everything released.
#include "app/app.h"
#include "device/device.h"
#include "surface/surface.h"

#include "d3d8/d3d8_control.h"
#include "support/failing_allocation.h"
#include "win32/win32_control.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

class WinMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::set_headless(true);
        win32::reset_keys();
        g_bWireframe = true;
        m_previous = std::filesystem::current_path();
        const char* source = std::getenv("WATER_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        std::filesystem::current_path(std::filesystem::path(source) / "media");
    }
    void TearDown() override {
        // After Escape the program leaves its window to the process's end; here the process goes on.
        for (HWND left = GetFocus(); left; left = GetFocus()) DestroyWindow(left);
        UnregisterClassA("Water", GetModuleHandleA(nullptr));
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        std::filesystem::current_path(m_previous);
        win32::set_tick_source({});
        win32::reset_keys();
        EXPECT_EQ(d3d8::live_objects(), 0u);
        EXPECT_EQ(g_pd3dDevice, nullptr);
        EXPECT_EQ(g_Surface.pVertexBuffer, nullptr);
    }

    // Runs WinMain and calls script once in each frame, with the frame's number, as input arriving from
    // outside would. The clock moves 200 ms at every read, so every frame steps the wave once: a new phase
    // seen at a read means a new frame.
    int run(std::function<void(int frame)> script) {
        m_reads = 0;
        m_frames = 0;
        m_phase = g_fWaveTime;
        win32::set_tick_source([this, script] {
            ++m_reads;
            if (g_fWaveTime != m_phase) {
                m_phase = g_fWaveTime;
                script(++m_frames);
            }
            // Never hang the suite: a program that has not ended fails the test and is made to quit. Once
            // only, and not by a message, which would stamp its time here and so never let the queue empty.
            if (m_reads == 2000) {
                ADD_FAILURE() << "the program was still running after 2000 clock reads";
                PostQuitMessage(0);
            }
            return static_cast<DWORD>(1000 + m_reads * 200);
        });
        static char szCmdLine[] = "";
        return WinMain(GetModuleHandleA(nullptr), nullptr, szCmdLine, SW_SHOWDEFAULT);
    }

    // The class went with the program: it can be registered again.
    static bool class_was_unregistered() {
        WNDCLASSEX wc = {};
        wc.cbSize = sizeof(WNDCLASSEX);
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "Water";
        if (!RegisterClassExA(&wc)) return false;
        UnregisterClassA("Water", wc.hInstance);
        return true;
    }

    int m_reads = 0;
    int m_frames = 0;
    float m_phase = 0;
    std::filesystem::path m_previous;
};

TEST_F(WinMainTest, CloseButtonWhileSpaceIsHeld) {
    int frames = 0;
    const int status = run([&](int frame) {
        frames = frame;
        if (frame >= 3) win32::testing::push_key(VK_SPACE, true);  // held: repeats every frame
        if (frame == 8) win32::testing::push_close(GetFocus());
    });
    EXPECT_EQ(status, 0);
    EXPECT_GE(frames, 8);
    EXPECT_LE(frames, 9);
    EXPECT_TRUE(class_was_unregistered());
}

TEST_F(WinMainTest, AltF4EndsTheProgramAsTheCloseButtonDoes) {
    int frames = 0;
    const int status = run([&](int frame) {
        frames = frame;
        if (frame == 4) {
            win32::testing::push_key(VK_LMENU, true);
            win32::testing::push_key(VK_F4, true);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(frames, 4) << "the window goes before the next frame";
    EXPECT_TRUE(class_was_unregistered());
}

TEST_F(WinMainTest, EscapeAndCloseInTheSameFrameEndOnce) {
    int frames = 0;
    const int status = run([&](int frame) {
        frames = frame;
        if (frame == 4) {
            win32::testing::push_key(VK_ESCAPE, true);
            win32::testing::push_close(GetFocus());
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_LE(frames, 5);
    EXPECT_TRUE(class_was_unregistered());
}

TEST_F(WinMainTest, EscapeLeavesAfterTheFrameThatSawIt) {
    int frames = 0;
    const int status = run([&](int frame) {
        frames = frame;
        if (frame == 5) win32::testing::push_key(VK_ESCAPE, true);
    });
    EXPECT_EQ(status, 0);
    // Pushed during frame 5, removed before frame 6, seen by frame 6 after its present.
    EXPECT_EQ(frames, 6);
}

TEST_F(WinMainTest, MissingTextureEndsWithStatusOneAndReleasesEverything) {
    std::filesystem::current_path(m_previous);
    // A folder of its own, which nothing left behind by another run can fill.
    std::string name = (std::filesystem::temp_directory_path() / "water-winmain-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    const std::filesystem::path empty = name;
    std::filesystem::current_path(empty);
    int frames = 0;
    testing::internal::CaptureStderr();
    const int status = run([&](int frame) { frames = frame; });
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_NE(error.find("simplewater.jpg: cannot open"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_TRUE(class_was_unregistered());
    std::filesystem::current_path(m_previous);
    std::filesystem::remove(empty);
}

TEST_F(WinMainTest, NoDeviceEndsAtOnceWithStatusOne) {
    d3d8::testing::fail_create_device(true);
    int frames = 0;
    testing::internal::CaptureStderr();
    const int status = run([&](int frame) { frames = frame; });
    const std::string error = testing::internal::GetCapturedStderr();
    d3d8::testing::fail_create_device(false);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_NE(error.find("no Direct3D device"), std::string::npos) << error;
}

// A device whose memory cannot hold the surface's vertices: a start-up that draws nothing is a failure.
TEST_F(WinMainTest, SurfaceThatCannotBeMadeEndsWithStatusOne) {
    const std::size_t vertex_bytes = 121 * 41 * sizeof(SurfaceVertex);  // the grid's 121 x 41 vertices
    int frames = 0;
    int status = 0;
    std::size_t refused = 0;
    testing::internal::CaptureStderr();
    {
        const auto refuse = testsupport::FailingAllocations::of_between(vertex_bytes, vertex_bytes);
        status = run([&](int frame) { frames = frame; });
        refused = refuse.refused();
    }
    const std::string error = testing::internal::GetCapturedStderr();
    ASSERT_GT(refused, 0u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_NE(error.find("buffers could not be made"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

}  // namespace
