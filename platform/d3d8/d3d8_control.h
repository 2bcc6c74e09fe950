// Controls of the Direct3D 8 stand-in for tests and tools: the live-object count and forced failures.
#pragma once

#include <d3d8.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace d3d8 {

// Objects of this layer that exist now: Direct3D objects, devices, buffers and textures.
std::size_t live_objects();

namespace testing {
// While set, Direct3DCreate8 returns NULL.
void fail_direct3d_create(bool fail);
// While set, IDirect3D8::CreateDevice fails with D3DERR_NOTAVAILABLE.
void fail_create_device(bool fail);

// A device's D16 depth buffer, pitch in values.
struct DepthValues {
    const std::uint16_t* values = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t pitch = 0;
};
// Nothing for a device made without a depth buffer or one of another implementation.
std::optional<DepthValues> depth_buffer(IDirect3DDevice8* device);
}  // namespace testing

}  // namespace d3d8
