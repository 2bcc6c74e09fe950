// Fuzz target: any bytes through the in-memory texture loader give a texture or a clean failure, never a
// crash, a leak, a stray object or a failure without its reason.
#include "d3d8/d3d8_control.h"
#include "win32/win32_control.h"

#include <d3dx8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One headless device is made at start-up and reused for every input. Each input is loaded as a
// texture, the result is checked against what the loader promises, and a successful load is read
// back in full and released. The live-object count taken after set-up is the reference that each
// input must return to, so state carried between inputs is limited to the device itself. A broken
// promise ends in a trap.
IDirect3DDevice8* g_device = nullptr;
std::size_t g_baseline = 0;

// Reaching here is a finding: libFuzzer keeps the input that got here.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "texture_loader_fuzz: %s (%s)\n", what, D3DXGetLastTextureError());
    __builtin_trap();
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Headless mode is chosen before the window is created.
    win32::set_headless(true);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "texture-fuzz";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "texture-fuzz", "texture-fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!window || !d3d)
        broken("no device to load textures on");
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &g_device)))
        broken("no device to load textures on");
    // The Direct3D object and the device stay alive for the whole run, so the count is taken once
    // both exist.
    g_baseline = d3d8::live_objects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IDirect3DTexture8* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemory(g_device, data, static_cast<UINT>(size), &texture);
    if (FAILED(hr)) {
        if (texture || D3DXGetLastTextureError()[0] == '\0')
            broken("a failure must clear the pointer and give its reason");
    } else {
        // Comparing with S_OK is stricter than SUCCEEDED: another success code such as S_FALSE is
        // also a finding.
        if (!texture || hr != S_OK || D3DXGetLastTextureError()[0] != '\0')
            broken("a success must give a texture and no reason");
        // Read every texel so that anything left uninitialised or out of bounds is touched.
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->GetLevelDesc(0, &desc)) || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            broken("a loaded texture must be lockable");
        std::uint32_t sum = 0;
        for (UINT y = 0; y < desc.Height; ++y) {
            // Pitch counts bytes, so the row address is worked out on a byte pointer, with the
            // offset widened before the multiplication.
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                std::uint32_t texel;
                // Copying four bytes reads the texel without relying on the row's alignment.
                std::memcpy(&texel, row + x * 4, 4);
                sum += texel;
            }
        }
        texture->UnlockRect(0);
        // With a single texel the sum is that texel, so 0xFF102030 shifted down gives 0xFF. With
        // more texels, carries would mix into the top byte.
        if (desc.Format == D3DFMT_X8R8G8B8 && desc.Width * desc.Height == 1 && (sum >> 24) != 0xFF)
            broken("an opaque texture keeps its alpha at 0xFF");
        // The texture must go before the count is compared, or each successful load would look
        // like a leak.
        texture->Release();
    }
    if (d3d8::live_objects() != g_baseline)
        broken("the loader left an object behind");
    return 0;
}
