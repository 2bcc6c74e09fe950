// The sampler for stage 0: which texture level 0 and which addressing the pixel loops use.
#include "d3d8/raster/sample.h"

namespace d3d8::raster {

namespace {
bool supported_address(DWORD mode) {
    return mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_CLAMP || mode == D3DTADDRESS_MIRROR;
}
}  // namespace

bool make_sampler(const Stage0& stage, Sampler& out) {
    out = Sampler{};
    if (!supported_address(stage.address_u) || !supported_address(stage.address_v)) return false;
    out.address_u = stage.address_u;
    out.address_v = stage.address_v;
    const TextureView* view = stage.texture;
    // A texture without texels samples as if none were bound: opaque white.
    if (view && view->texels && view->width > 0 && view->height > 0 && view->pitch >= view->width) {
        out.texels = view->texels;
        out.pitch = view->pitch;
        out.width = view->width;
        out.height = view->height;
        out.has_alpha = view->has_alpha;
    }
    return true;
}

}  // namespace d3d8::raster
