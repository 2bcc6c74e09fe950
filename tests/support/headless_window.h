// A registered class and a 600 x 600 headless window for tests that need a real device, and the device
// made on it as the program makes its own.
#pragma once

#include "win32/win32_control.h"

#include <d3d8.h>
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

// The parameters the program itself passes: back buffer sized by the window, D16 depth.
inline D3DPRESENT_PARAMETERS windowed_params(HWND window) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    return pp;
}

// A device on the window with those parameters; null when it cannot be made.
inline IDirect3DDevice8* create_device(IDirect3D8* d3d, HWND window) {
    D3DPRESENT_PARAMETERS pp = windowed_params(window);
    IDirect3DDevice8* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
        return nullptr;
    return device;
}

// A headless window with the Direct3D object and the device on it, released in order when it goes;
// device() is null when the device cannot be made.
class HeadlessDevice {
public:
    HeadlessDevice() : m_d3d(Direct3DCreate8(D3D_SDK_VERSION)), m_device(create_device(m_d3d, m_window.hwnd())) {}
    ~HeadlessDevice() {
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
    }
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    IDirect3DDevice8* device() const { return m_device; }
    HWND hwnd() const { return m_window.hwnd(); }

private:
    HeadlessWindow m_window;
    IDirect3D8* m_d3d;
    IDirect3DDevice8* m_device;
};

}  // namespace testsupport
