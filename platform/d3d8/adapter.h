// What the one adapter of this layer reports: its display mode and the device capabilities.
#pragma once

#include <d3d8.h>

namespace d3d8 {

// There is no real display behind the adapter, so it reports a fixed desktop: 1920 x 1080 at 60 Hz,
// X8R8G8B8. Only the format matters to callers: it becomes the back buffer's.
inline constexpr D3DDISPLAYMODE k_desktop_mode{1920, 1080, 60, D3DFMT_X8R8G8B8};

inline constexpr DWORD k_max_texture_size = 4096;
inline constexpr DWORD k_max_primitive_count = 0x000FFFFF;
inline constexpr DWORD k_max_vertex_index = 0xFFFF;
inline constexpr DWORD k_max_streams = 1;
inline constexpr DWORD k_max_stream_stride = 255;
inline constexpr DWORD k_texture_stages = 8;

D3DCAPS8 device_caps(D3DDEVTYPE type);

constexpr bool is_device_type(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF || type == D3DDEVTYPE_SW;
}

}  // namespace d3d8
