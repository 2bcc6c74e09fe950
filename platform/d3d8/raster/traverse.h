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

// The columns (along the major axis, |slope| <= 1) a line from (major0, minor0) to (major1, minor1) lights
// by the diamond-exit rule, first and last in the direction of travel dir, before the scissor; none
// when (last - first) * dir < 0. A column between the ends is lit where the line crosses its centre line.
// The start's column is lit when the line crosses that centre line, or starts in the pixel's diamond
// (|dx| + |dy| <= 1/2 from its centre, edges included); starting past it and outside, the line moves
// away and never enters. The end's column is lit when the line has left its diamond (it crossed the
// centre line and ends outside); D3DRS_LASTPIXEL lights it when the line reaches the centre line or
// ends in the diamond. Coordinates in 1/256 pixel. Exact diagonals are not taken here: an end column's
// crossing pixel can differ from the pixel holding that end, which this one-pixel-per-column rule assumes.
struct Columns {
    std::int64_t first, last;
};

// A point's offset from the centre of the pixel floor(n + 0.5) that holds it, in [-1/2, 1/2).
inline std::int64_t centre_offset(std::int64_t n) {
    constexpr std::int64_t half = k_subpixel_one / 2;
    return ((n + half) & (k_subpixel_one - 1)) - half;
}

// The same along the axis of travel dir: on the boundary between two pixels a point belongs to the one
// ahead (x + 0.5 rounds down going right, x - 0.5 up going left).
inline std::int64_t centre_offset(std::int64_t n, int dir) { return dir > 0 ? centre_offset(n) : -centre_offset(-n); }

// Whether offsets from a pixel's centre lie in its diamond, edges included.
inline bool in_diamond(std::int64_t dx, std::int64_t dy) {
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= k_subpixel_one / 2;
}

inline Columns line_columns(std::int64_t major0, std::int64_t minor0, std::int64_t major1, std::int64_t minor1,
                            int dir, bool last_pixel) {
    // Along the major axis the pixel ahead takes a point on the boundary between two, along the minor
    // axis the lower one.
    const std::int64_t f0 = centre_offset(major0, dir), f1 = centre_offset(major1, dir);
    const bool start_in = in_diamond(f0, centre_offset(minor0));
    const bool end_in = in_diamond(f1, centre_offset(minor1));
    const std::int64_t start_past = f0 * dir, end_past = f1 * dir;
    // Without branches: whether an end lies in its diamond follows no pattern a predictor learns.
    const bool end_lit = last_pixel ? (end_past >= 0) | end_in : (end_past > 0) & !end_in;
    Columns c{(major0 - f0) >> k_subpixel_bits, (major1 - f1) >> k_subpixel_bits};
    c.first += dir * static_cast<int>((start_past > 0) & !start_in);
    c.last -= dir * static_cast<int>(!end_lit);
    return c;
}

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
