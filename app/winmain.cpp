// The entry point, the window, the message loop that drives the frames, and the orderly shut-down.
#include "app/app.h"
#include "device/device.h"

#include <d3dx8.h>
#include <windows.h>

#include <cstdio>

LRESULT CALLBACK WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    static const char szName[] = "Water";

    WNDCLASSEX wc = {};
    wc.cbSize = sizeof(WNDCLASSEX);
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = szName;
    RegisterClassExA(&wc);

    HWND hWnd = CreateWindowExA(0, szName, szName, WS_OVERLAPPEDWINDOW, 100, 100, 600, 600, GetDesktopWindow(),
                                nullptr, wc.hInstance, nullptr);
    if (!hWnd) {
        std::fprintf(stderr, "%s: cannot create the window: no display is available "
                             "(run it on a desktop, or under a virtual one: xvfb-run ./water)\n", szName);
        UnregisterClassA(szName, wc.hInstance);
        return 1;
    }

    InitD3D(hWnd);
    if (!g_pd3dDevice)
        std::fprintf(stderr, "%s: no Direct3D device could be created on the window\n", szName);

    bool bSceneFailed = false;
    try {
        if (!InitScene()) {
            PostQuitMessage(0);
            bSceneFailed = true;
            // Without a device the line above has said why.
            if (g_pd3dDevice) std::fprintf(stderr, "%s: the water surface's buffers could not be made\n", szName);
        }
    } catch (char* szError) {
        std::fprintf(stderr, "%s:%s: %s\n", szName, szError, D3DXGetLastTextureError());
        ReleaseScene();
        Cleanup();
        // Never shown: it goes before its class, which cannot be unregistered while it exists.
        DestroyWindow(hWnd);
        UnregisterClassA(szName, wc.hInstance);
        return 1;
    }

    ShowWindow(hWnd, SW_SHOWDEFAULT);
    UpdateWindow(hWnd);

    MSG msg = {};
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            RenderFrame();
        }
    }

    ReleaseScene();
    Cleanup();
    // After Escape the window still exists and goes with the process.
    UnregisterClassA(szName, wc.hInstance);
    return bSceneFailed ? 1 : 0;
}
