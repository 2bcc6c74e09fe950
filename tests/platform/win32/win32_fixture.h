// A headless stand-in with a window procedure that records every message it is given.
#pragma once

#include "win32/win32_control.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

namespace win32_tests {

struct Received {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// What the recording procedure saw, and what it should do beyond recording.
struct Recorder {
    std::vector<Received> messages;
    // Called after recording; its result is the procedure's, or DefWindowProcA's when it returns nothing.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> reaction;

    std::vector<UINT> codes() const {
        std::vector<UINT> out;
        for (const auto& m : messages) out.push_back(m.message);
        return out;
    }
    std::vector<UINT> codes_for(HWND window) const {
        std::vector<UINT> out;
        for (const auto& m : messages)
            if (m.window == window) out.push_back(m.message);
        return out;
    }
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    recorder().messages.push_back({window, message, wparam, lparam});
    if (recorder().reaction)
        if (const auto result = recorder().reaction(window, message, wparam, lparam)) return *result;
    return DefWindowProcA(window, message, wparam, lparam);
}

inline WNDCLASSEXA class_record(const char* name, WNDPROC procedure = recording_procedure) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    return wc;
}

class Win32Test : public ::testing::Test {
protected:
    static constexpr const char* kClass = "test-class";

    void SetUp() override {
        win32::set_headless(true);
        drain();
        win32::reset_keys();
        recorder() = Recorder{};
        const auto wc = class_record(kClass);
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }

    void TearDown() override {
        recorder().reaction = nullptr;
        for (HWND window : m_windows)
            if (IsWindow(window)) DestroyWindow(window);
        UnregisterClassA(kClass, GetModuleHandleA(nullptr));
        drain();
        win32::reset_keys();
    }

    // No window of the test class is left: it can be unregistered. It is registered again for what follows.
    static void expect_class_unused() {
        EXPECT_TRUE(UnregisterClassA(kClass, GetModuleHandleA(nullptr))) << "a window of the class is left";
        const auto wc = class_record(kClass);
        EXPECT_NE(RegisterClassExA(&wc), 0);
    }

    HWND make_window(int width = 600, int height = 600, const char* class_name = kClass) {
        HWND window = CreateWindowExA(0, class_name, "test window", WS_OVERLAPPEDWINDOW, 100, 100, width, height,
                                      GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window) m_windows.push_back(window);
        return window;
    }

    // Every message waiting, taken the way the program's loop takes them, without dispatching.
    static std::vector<MSG> take_all(int limit = 100) {
        std::vector<MSG> out;
        MSG msg{};
        while (limit-- > 0 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            out.push_back(msg);
            // A paint nobody validates would come back for ever.
            if (msg.message == WM_PAINT) DefWindowProcA(msg.hwnd, WM_PAINT, 0, 0);
        }
        return out;
    }

    static std::vector<UINT> codes(const std::vector<MSG>& messages) {
        std::vector<UINT> out;
        for (const auto& m : messages) out.push_back(m.message);
        return out;
    }

    static void drain() { take_all(1000); }

    std::vector<HWND> m_windows;
};

}  // namespace win32_tests
