// Chooses, once per draw, the depth test and the colour operation the pixel loops apply.
#include "d3d8/raster/output.h"

namespace d3d8::raster {

namespace {

// Turns a draw's state into the PixelContext that the fills read. The target is copied first, then
// the depth state, the sampler and the colour arguments; the shade comes last because it depends
// on the sampler and on both parsed arguments. A false return leaves the context partly filled.
bool read_arg(DWORD value, ColorArg& out) {
    const DWORD source = value & D3DTA_SELECTMASK;
    if (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) return false;
    // CURRENT on stage 0 is the diffuse colour: there is no earlier stage.
    if (source == D3DTA_CURRENT || source == D3DTA_DIFFUSE) {
        out.source = D3DTA_DIFFUSE;
    } else if (source == D3DTA_TEXTURE) {
        out.source = D3DTA_TEXTURE;
    } else {
        return false;
    }
    out.complement = (value & D3DTA_COMPLEMENT) != 0;
    out.alpha_replicate = (value & D3DTA_ALPHAREPLICATE) != 0;
    return true;
}

// A complemented or alpha-replicated argument no longer equals the texel, so it has to go through
// combine.
bool plain(const ColorArg& arg) { return !arg.complement && !arg.alpha_replicate; }

}  // namespace

bool make_pixel_context(const DrawCall& call, const Target& target, bool format_has_diffuse, PixelContext& out) {
    out = PixelContext{};
    out.color = target.color;
    out.color_pitch = target.color_pitch;
    out.row_width = target.width;
    out.coverage = target.coverage;
    out.coverage_pitch = target.coverage_pitch;

    const States& s = call.states;
    // Checked even with depth off; it keeps the mask below within 0 to 7.
    if (s.z_func < D3DCMP_NEVER || s.z_func > D3DCMP_ALWAYS) return false;
    // USEW asks for a w-buffer; this device has only the z-buffer and uses it.
    if (s.z_enable != D3DZB_FALSE && target.depth) {
        out.depth = target.depth;
        out.depth_pitch = target.depth_pitch;
        // Less one, the function is a three-bit mask: LESSEQUAL is 4 and gives 3, less or equal;
        // GREATER is 5 and gives 4.
        out.depth_mask = s.z_func - 1;
        out.depth_write = s.z_write_enable != FALSE;
        // NaN fails both comparisons, so such a viewport keeps the clamped depth test.
        const auto unit = [](float z) { return z >= 0.0f && z <= 1.0f; };
        out.depth_in_unit_range = unit(call.viewport.MinZ) && unit(call.viewport.MaxZ);
    }

    if (!make_sampler(call.stage0, out.sampler)) return false;
    out.u_scale = static_cast<float>(out.sampler.width);
    out.v_scale = static_cast<float>(out.sampler.height);

    const Stage0& st = call.stage0;
    out.op = st.color_op;
    bool uses1 = false, uses2 = false;
    switch (st.color_op) {
    case D3DTOP_SELECTARG1: uses1 = true; break;
    case D3DTOP_SELECTARG2: uses2 = true; break;
    case D3DTOP_MODULATE: uses1 = uses2 = true; break;
    case D3DTOP_DISABLE: break;
    default: return false;
    }
    // Only arguments the operation reads are parsed, so an unsupported value in an unused one does
    // not refuse the draw. The unused one keeps its default source, texture, hence the uses1 and
    // uses2 tests below.
    if (uses1 && !read_arg(st.color_arg1, out.arg1)) return false;
    if (uses2 && !read_arg(st.color_arg2, out.arg2)) return false;

    const bool reads_texture =
        (uses1 && out.arg1.source == D3DTA_TEXTURE) || (uses2 && out.arg2.source == D3DTA_TEXTURE);
    // DISABLE sets neither flag, yet combine returns the diffuse for it.
    const bool reads_diffuse = st.color_op == D3DTOP_DISABLE || (uses1 && out.arg1.source == D3DTA_DIFFUSE) ||
                               (uses2 && out.arg2.source == D3DTA_DIFFUSE);
    out.varying_diffuse = reads_diffuse && format_has_diffuse;
    const bool texture_varies = reads_texture && out.sampler.texels;

    if (!texture_varies && !out.varying_diffuse) {
        // Every argument is a constant: white texel (none bound) and white diffuse (none in the format).
        out.shade = Shade::constant;
        // Needs op and both arguments already set. A complemented white gives 0, which is written
        // as opaque black.
        out.constant = combine(out, 0xFFFFFFFFu, 0xFFFFFFFFu);
    } else if (texture_varies && !out.varying_diffuse && st.color_op == D3DTOP_SELECTARG1 && plain(out.arg1)) {
        out.shade = Shade::texel;
    } else if (texture_varies && !out.varying_diffuse && st.color_op == D3DTOP_SELECTARG2 && plain(out.arg2)) {
        out.shade = Shade::texel;
    } else {
        // rasterizers_for has no eight-lane triangle fill for this shade.
        out.shade = Shade::general;
    }
    return true;
}

}  // namespace d3d8::raster
