// Direct3DCreate8 and the Direct3D object: the one adapter and device creation.
#include "d3d8/direct3d.h"

#include "d3d8/adapter.h"
#include "d3d8/device.h"
#include "win32/window_surface.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace d3d8 {
namespace {

// Larger back buffers are refused before they are allocated.
constexpr UINT k_max_back_buffer_size = 16384;
// The most back buffers a swap chain may ask for.
constexpr UINT k_max_back_buffers = 3;
// The device stands for a card with finite memory: a swap chain and depth buffer past it are refused as a
// card's would be, before anything is allocated, rather than taking the process's memory.
constexpr std::uint64_t k_video_memory = std::uint64_t{512} << 20;

bool one_vertex_processing(DWORD flags) {
    const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                              D3DCREATE_MIXED_VERTEXPROCESSING);
    return vp == D3DCREATE_SOFTWARE_VERTEXPROCESSING || vp == D3DCREATE_HARDWARE_VERTEXPROCESSING ||
           vp == D3DCREATE_MIXED_VERTEXPROCESSING;
}

// Checks the presentation parameters and settles the device's set-up, filling in what was left to the
// runtime (back buffer size, count and format) as Direct3D does.
HRESULT settle(D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS& pp, DeviceSetup& setup) {
    if (!one_vertex_processing(flags)) return D3DERR_INVALIDCALL;
    if ((flags & D3DCREATE_PUREDEVICE) && !(flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    // Only windowed presentation exists here: there is no display mode to switch.
    if (pp.Windowed != TRUE) return D3DERR_NOTAVAILABLE;
    // A windowed back buffer has the desktop's format (UNKNOWN is taken as asking for it), and there is no
    // display mode whose refresh rate or presentation interval could be chosen.
    if (pp.BackBufferFormat != k_desktop_mode.Format && pp.BackBufferFormat != D3DFMT_UNKNOWN)
        return D3DERR_INVALIDCALL;
    if (pp.FullScreen_RefreshRateInHz != 0 || pp.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (pp.BackBufferCount > k_max_back_buffers) return D3DERR_INVALIDCALL;
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    switch (pp.SwapEffect) {
        case D3DSWAPEFFECT_DISCARD: case D3DSWAPEFFECT_FLIP: break;
        case D3DSWAPEFFECT_COPY: case D3DSWAPEFFECT_COPY_VSYNC:
            if (pp.BackBufferCount > 1) return D3DERR_INVALIDCALL;
            break;
        default: return D3DERR_INVALIDCALL;
    }
    if (pp.EnableAutoDepthStencil && pp.AutoDepthStencilFormat != D3DFMT_D16) return D3DERR_INVALIDCALL;

    const HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : focus;
    int client_width = 0, client_height = 0;
    if (!window || !win32::client_size(window, client_width, client_height)) return D3DERR_INVALIDCALL;
    const UINT width = pp.BackBufferWidth ? pp.BackBufferWidth : static_cast<UINT>(std::max(client_width, 0));
    const UINT height = pp.BackBufferHeight ? pp.BackBufferHeight : static_cast<UINT>(std::max(client_height, 0));
    if (width == 0 || height == 0 || width > k_max_back_buffer_size || height > k_max_back_buffer_size)
        return D3DERR_INVALIDCALL;

    // The back buffer, a copy for each buffer a flip chain adds, and the depth buffer.
    const std::uint64_t colour_buffers =
        1 + (pp.SwapEffect == D3DSWAPEFFECT_FLIP ? std::max<std::uint64_t>(pp.BackBufferCount, 1) : 0);
    const std::uint64_t bytes_per_pixel = 4 * colour_buffers + (pp.EnableAutoDepthStencil ? 2 : 0);
    if (std::uint64_t{width} * height * bytes_per_pixel > k_video_memory) return D3DERR_OUTOFVIDEOMEMORY;

    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = k_desktop_mode.Format;

    setup.type = type;
    setup.window = window;
    setup.width = width;
    setup.height = height;
    setup.depth = pp.EnableAutoDepthStencil != FALSE;
    setup.software_vertex_processing = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    setup.back_buffer_handed_over = pp.SwapEffect == D3DSWAPEFFECT_DISCARD;
    setup.flip_chain = pp.SwapEffect == D3DSWAPEFFECT_FLIP ? pp.BackBufferCount : 0;
    return D3D_OK;
}

}  // namespace

ULONG Direct3D::AddRef() { return ++m_refs; }

ULONG Direct3D::Release() {
    const ULONG remaining = --m_refs;
    if (remaining == 0) delete this;
    return remaining;
}

UINT Direct3D::GetAdapterCount() { return 1; }

HRESULT Direct3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (!pMode) return D3DERR_INVALIDCALL;
    *pMode = {};
    if (Adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
    *pMode = k_desktop_mode;
    return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    *pCaps = {};
    if (Adapter != D3DADAPTER_DEFAULT || !is_device_type(DeviceType)) return D3DERR_INVALIDCALL;
    *pCaps = device_caps(DeviceType);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pPresentationParameters,
                               IDirect3DDevice8** ppReturnedDeviceInterface) {
    if (!ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    if (Adapter != D3DADAPTER_DEFAULT || !is_device_type(DeviceType) || !pPresentationParameters)
        return D3DERR_INVALIDCALL;
    if (detail::create_device_fails()) return D3DERR_NOTAVAILABLE;

    // Work on a copy so that a refused call leaves the caller's parameters as they were.
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    DeviceSetup setup;
    if (const HRESULT hr = settle(DeviceType, hFocusWindow, BehaviorFlags, pp, setup); FAILED(hr)) return hr;
    try {
        *ppReturnedDeviceInterface = new Device(*this, setup);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *pPresentationParameters = pp;
    return D3D_OK;
}

}  // namespace d3d8

IDirect3D8* WINAPI Direct3DCreate8(UINT SDKVersion) {
    if (SDKVersion != D3D_SDK_VERSION || d3d8::detail::direct3d_create_fails()) return nullptr;
    return new (std::nothrow) d3d8::Direct3D();
}
