// The program's own start-up (device and scene) on a headless window, read from the folder that holds the
// texture, and its orderly shut-down, for tests, benchmarks and the soak run.
#pragma once

#include "app/app.h"
#include "device/device.h"
#include "support/headless_window.h"

#include <filesystem>

namespace testsupport {

class ProgramStart {
public:
    explicit ProgramStart(const std::filesystem::path& media_dir) {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(media_dir);
        InitD3D(m_window.hwnd());
        try {
            m_started = InitScene();
        } catch (char*) {
            m_started = false;
        }
        std::filesystem::current_path(previous);
    }
    ~ProgramStart() {
        ReleaseScene();
        Cleanup();
    }
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    bool started() const { return m_started; }
    HWND hwnd() const { return m_window.hwnd(); }

    // Handles what the frames left in the queue, as the message loop would between frames.
    static void pump() {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }

private:
    HeadlessWindow m_window;
    bool m_started = false;
};

}  // namespace testsupport
