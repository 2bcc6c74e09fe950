// Access to a device's back and depth buffers from outside the device.
#include "d3d8/d3d8_control.h"
#include "d3d8/d3d8_target.h"
#include "d3d8/device.h"

namespace d3d8 {

// Gives outside callers views of a device's buffers, once a dynamic_cast shows the pointer to be a
// Device of this layer; another pointer, null included, yields nullopt. Only scene_target also
// demands an open scene.
std::optional<TargetView> scene_target(IDirect3DDevice8* device) {
    auto* ours = dynamic_cast<Device*>(device);
    if (!ours || !ours->in_scene()) return std::nullopt;
    return ours->back_buffer_keeping_tops();
}

std::optional<TargetView> back_buffer(IDirect3DDevice8* device) {
    auto* ours = dynamic_cast<Device*>(device);
    if (!ours) return std::nullopt;
    return ours->back_buffer();
}

namespace testing {
std::optional<DepthValues> depth_buffer(IDirect3DDevice8* device) {
    auto* ours = dynamic_cast<Device*>(device);
    if (!ours) return std::nullopt;
    // The view may be missing even on our own device, hence a second test.
    const auto view = ours->depth_buffer();
    if (!view) return std::nullopt;
    return DepthValues{view->values, view->width, view->height, view->pitch};
}
}  // namespace testing

}  // namespace d3d8
