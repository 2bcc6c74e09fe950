// The overlay's text per frame: create the font, draw its three lines, release it, on a headless device.
#include "d3dx8/font/font_control.h"
#include "support/headless_window.h"

#include <benchmark/benchmark.h>
#include <d3d8.h>
#include <d3dx8.h>

#include <cstring>

namespace {

const char* const kText = " Press Escape to Exit\n Frames Per Second: 60\n Press 'SpaceBar' to toggle WireFrame/Solid";

LOGFONT overlay_font() {
    LOGFONT lf{};
    lf.lfHeight = 16;
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::strcpy(lf.lfFaceName, "Arial");
    return lf;
}

// A device with an open scene for as long as it lives.
struct Scene {
    testsupport::HeadlessWindow window;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = testsupport::create_device(d3d, window.hwnd());

    Scene() {
        if (device) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF323232, 1.0f, 0);
            device->BeginScene();
        }
    }
    ~Scene() {
        if (device) {
            device->EndScene();
            device->Release();
        }
        if (d3d) d3d->Release();
    }
};

void frame_text(IDirect3DDevice8* device, const LOGFONT& lf) {
    ID3DXFont* font = nullptr;
    if (FAILED(D3DXCreateFontIndirect(device, &lf, &font))) return;
    RECT r = {0, 0, 400, 400};
    benchmark::DoNotOptimize(font->DrawTextA(kText, -1, &r, 0, 0xFFBBBBFF));
    font->Release();
}

// What the program does every frame, with the layer's caches warm.
void BM_CreateDrawRelease(benchmark::State& state) {
    Scene scene;
    if (!scene.device) {
        state.SkipWithError("no device");
        return;
    }
    const LOGFONT lf = overlay_font();
    frame_text(scene.device, lf);
    for (auto _ : state) frame_text(scene.device, lf);
}
BENCHMARK(BM_CreateDrawRelease)->Unit(benchmark::kMicrosecond);

// The same with every cache emptied first: the fontconfig set-up, match, face load and glyph rendering.
void BM_CreateDrawReleaseCold(benchmark::State& state) {
    Scene scene;
    if (!scene.device) {
        state.SkipWithError("no device");
        return;
    }
    const LOGFONT lf = overlay_font();
    for (auto _ : state) {
        d3dx8::font::testing::use_font_directories(std::nullopt);
        frame_text(scene.device, lf);
    }
}
BENCHMARK(BM_CreateDrawReleaseCold)->Unit(benchmark::kMillisecond);

}  // namespace
