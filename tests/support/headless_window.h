// A registered class and a 600 x 600 headless window for tests that need a real device.
#pragma once

#include "win32/win32_control.h"

#include <windows.h>

namespace testsupport {

class HeadlessWindow {
public:
    explicit HeadlessWindow(int width = 600, int height = 600) {
        win32::set_headless(true);
        WNDCLASSEX wc = {};
        wc.cbSize = sizeof(WNDCLASSEX);
        wc.style = CS_CLASSDC;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc);
        m_hwnd = CreateWindowExA(0, kClass, kClass, WS_OVERLAPPEDWINDOW, 100, 100, width, height,
                                 GetDesktopWindow(), nullptr, wc.hInstance, nullptr);
    }
    ~HeadlessWindow() {
        if (m_hwnd) DestroyWindow(m_hwnd);
        UnregisterClassA(kClass, GetModuleHandleA(nullptr));
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }

private:
    static constexpr const char* kClass = "water-test-window";
    HWND m_hwnd = nullptr;
};

}  // namespace testsupport
