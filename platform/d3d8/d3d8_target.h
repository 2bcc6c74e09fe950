// Access to a device's back buffer for the layers that draw straight into it (text) and for tools.
#pragma once

#include <d3d8.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace d3d8 {

// X8R8G8B8 pixels, pitch in pixels.
struct TargetView {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t pitch = 0;
};

// The back buffer while a scene is open on a device of this layer; nothing otherwise. For writers that keep
// every pixel's top byte as they find it (text's blend), which lets the device go on vouching for them.
std::optional<TargetView> scene_target(IDirect3DDevice8* device);

// The back buffer whatever the scene state; nothing for a device of another implementation.
std::optional<TargetView> back_buffer(IDirect3DDevice8* device);

}  // namespace d3d8
