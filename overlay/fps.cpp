// Counting frames in one-second windows and drawing the rate with the key hints in the top-left corner.
#include "overlay/fps.h"

#include "device/device.h"

#include <d3dx8.h>

// Each call to DrawFPS counts as one frame, so it belongs once in every frame drawn. The three
// globals carry the count between calls, and the text shows the last closed window.
int g_iFPS = 0;
int g_iFrameCount = 0;
DWORD g_dwNextFPSTick = 0;

void DrawFPS() {
    const DWORD dwNow = GetTickCount();
    // The frame that closes a window is counted in the next one, because the reset comes before
    // the increment.
    if (g_dwNextFPSTick < dwNow) {
        g_dwNextFPSTick = dwNow + 1000;
        g_iFPS = g_iFrameCount;
        g_iFrameCount = 0;
    }
    g_iFrameCount = g_iFrameCount + 1;

    LOGFONT lfont = {16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Arial"};
    ID3DXFont* aFont = nullptr;
    if (FAILED(D3DXCreateFontIndirect(g_pd3dDevice, &lfont, &aFont)) || !aFont) return;

    char szbuff[200];
    wsprintfA(szbuff, " Press Escape to Exit\n Frames Per Second: %d\n Press 'SpaceBar' to toggle WireFrame/Solid",
              g_iFPS);
    RECT r = {0, 0, 400, 400};
    aFont->DrawTextA(szbuff, -1, &r, 0, 0xFFBBBBFF);

    aFont->Release();
}
