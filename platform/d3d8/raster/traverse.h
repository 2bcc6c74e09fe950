// What the traversals of triangles and lines share: whole-pixel rounding, an exact floor division and
// the one-pixel shading path.
#pragma once

#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"

#include <array>
#include <cstdint>

namespace d3d8::raster {

// Whole pixels of a 1/256-pixel coordinate: an arithmetic shift rounds toward minus infinity.
inline std::int64_t floor_pixel(std::int64_t n) { return n >> k_subpixel_bits; }
inline std::int64_t ceil_pixel(std::int64_t n) { return -((-n) >> k_subpixel_bits); }

// floor(n / d) for d > 0 through a double quotient, corrected to exact: |n|, d < 2^53, so the estimate is
// off by at most one. A 64-bit integer division costs several times as much.
inline std::int64_t quick_floor_div(std::int64_t n, std::int64_t d) {
    auto q = static_cast<std::int64_t>(static_cast<double>(n) / static_cast<double>(d));
    if (q * d > n) --q;
    else if ((q + 1) * d <= n) ++q;
    return q;
}

// What one pixel needs: depth scaled to 65535, 1/w, u*width/w, v*height/w, colour/w.
struct Attrs {
    float z, ow, uw, vw;
    std::array<float, 4> cw;
};

template <Shade K, bool Color>
inline void shade_pixel(const PixelContext& c, int x, int y, const Attrs& a) {
    if (!depth_stage(c, x, y, a.z)) return;
    if constexpr (K == Shade::constant) {
        write_color(c, x, y, c.constant);
    } else {
        const float w = 1.0f / a.ow;
        if constexpr (K == Shade::texel) {
            write_color(c, x, y, sample(c.sampler, a.uw * w, a.vw * w));
        } else {
            const std::uint32_t texel = sample(c.sampler, a.uw * w, a.vw * w);
            std::uint32_t diffuse = 0xFFFFFFFFu;
            if constexpr (Color) {
                diffuse = pack_color({a.cw[0] * w, a.cw[1] * w, a.cw[2] * w, a.cw[3] * w});
            }
            write_color(c, x, y, combine(c, texel, diffuse));
        }
    }
}

template <bool Count>
inline void count_pixel(const PixelContext& c, int x, int y) {
    if constexpr (Count) ++c.coverage[y * c.coverage_pitch + x];
}

}  // namespace d3d8::raster
