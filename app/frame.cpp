// One frame: animate, clear, draw the surface and the overlay, present, then look at Escape.
#include "app/app.h"

#include "device/device.h"
#include "overlay/fps.h"

void RenderFrame() {
    if (!g_pd3dDevice) return;

    UpdateScene();

    g_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(50, 50, 50), 1.0f, 0);
    g_pd3dDevice->BeginScene();
    RenderScene();
    DrawFPS();
    g_pd3dDevice->EndScene();
    g_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);

    if (GetKeyState(VK_ESCAPE) & 0x80) PostQuitMessage(0);
}
