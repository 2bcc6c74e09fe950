// The Direct3D object: the adapter's description and the factory of devices.
#pragma once

#include "d3d8/live_count.h"

#include <d3d8.h>

namespace d3d8 {

// A reference-counted factory that answers adapter and capability queries and creates devices,
// each of which holds a reference on it.
class Direct3D final : public IDirect3D8 {
public:
    Direct3D() = default;
    Direct3D(const Direct3D&) = delete;
    Direct3D& operator=(const Direct3D&) = delete;

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice8** ppReturnedDeviceInterface) override;

private:
    // Private, so the object must live on the heap and end through Release.
    ~Direct3D() = default;

    detail::LiveToken m_live;
    // Starts at 1, the creator's own reference; Release deletes at 0.
    ULONG m_refs = 1;
};

}  // namespace d3d8
