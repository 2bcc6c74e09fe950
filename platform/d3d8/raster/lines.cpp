// Traversal of lines by the diamond rule: one pixel at a time, or eight at a time where the CPU has AVX2.
#include "d3d8/raster/traverse.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

namespace d3d8::raster {

namespace {

// A line's walk as the eight-lane path takes it over: the minor coordinate j with its exact remainder,
// the attributes' start and difference along the line, and the buffer offsets with their steps.
struct LineWalk {
    std::int64_t j, rem, den, j_step, rem_step, count, from;
    int dir;
    bool x_major;
    int minor_lo, minor_hi;
    float t0, dt;
    float z0, z1, ow0, ow1, uw0, uw1, vw0, vw1;
    std::ptrdiff_t c_at, d_at, c_major, d_major, c_minor, d_minor;
};

// The common case of a line (texel as it is or a constant, wrapped power-of-two texture), eight pixels
// at a time: the walk finds each pixel's place and reads what is stored there, the lanes work out
// depth test, texel and colour without a branch (on edges drawn over each other the depth test is a
// coin toss), and the results go back one by one. Lanes past the line's end or outside the scissor
// read and write a spare instead. The arithmetic is the one-pixel path's, operation for operation.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 mix8(__m256 t, float p, float q) {
    return _mm256_add_ps(_mm256_set1_ps(p), _mm256_mul_ps(_mm256_set1_ps(q), t));
}

// floor as the one-pixel path takes it: truncate, then one less where that rounded up. What the
// conversion cannot represent, NaN included, comes out as 0x80000000 (less one below -2^31).
__attribute__((target("avx2,fma"), always_inline)) inline __m256i floor_bits8(__m256 v) {
    const __m256i i = _mm256_cvttps_epi32(v);
    return _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_cvtepi32_ps(i), _CMP_LT_OQ)));
}

template <bool Textured, bool Depth, bool Count>
__attribute__((target("avx2,fma"))) void line_lanes(LineWalk w, const PixelContext& c) {
    std::uint32_t spare_color = 0;
    std::uint16_t spare_depth = 0;
    std::uint32_t* color_at[8];
    std::uint16_t* depth_at[8];
    alignas(32) std::int32_t old_color[8], old_depth[8], in_lane[8], new_color[8], new_depth[8];
    const __m256 lane_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i pass_less = _mm256_set1_epi32((c.depth_mask & 1u) ? -1 : 0);
    const __m256i pass_equal = _mm256_set1_epi32((c.depth_mask & 2u) ? -1 : 0);
    const __m256i pass_greater = _mm256_set1_epi32((c.depth_mask & 4u) ? -1 : 0);
    const __m256i write = _mm256_set1_epi32(c.depth_write ? -1 : 0);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i u_mask = _mm256_set1_epi32(c.sampler.width - 1), v_mask = _mm256_set1_epi32(c.sampler.height - 1);
    const __m256i pitch = _mm256_set1_epi32(static_cast<int>(c.sampler.pitch));
    const int* texels = reinterpret_cast<const int*>(c.sampler.texels);
    // The minor coordinate is inside the scissor when j - minor_lo, taken unsigned, is at most the range.
    const auto minor_range = static_cast<std::uint64_t>(w.minor_hi - w.minor_lo);
    // Held locally: the stores through the lanes' pointers would otherwise make the context be read again.
    std::uint32_t* const color = c.color;
    std::uint16_t* const depth = c.depth;
    // The offsets' step when the minor coordinate does not carry; a carry adds one minor step.
    const std::ptrdiff_t c_step = w.c_major + w.c_minor * w.j_step, d_step = w.d_major + w.d_minor * w.j_step;
    for (std::int64_t k0 = 0; k0 < w.count; k0 += 8) {
        const int n = static_cast<int>(std::min<std::int64_t>(8, w.count - k0));
        for (int l = 0; l < n; ++l) {
            const bool in = static_cast<std::uint64_t>(w.j - w.minor_lo) <= minor_range;
            if constexpr (Count) {
                if (in) {
                    const std::int64_t i = w.from + (k0 + l) * w.dir;
                    count_pixel<Count>(c, static_cast<int>(w.x_major ? i : w.j), static_cast<int>(w.x_major ? w.j : i));
                }
            }
            in_lane[l] = -static_cast<std::int32_t>(in);
            color_at[l] = in ? color + w.c_at : &spare_color;
            old_color[l] = static_cast<std::int32_t>(*color_at[l]);
            if constexpr (Depth) {
                depth_at[l] = in ? depth + w.d_at : &spare_depth;
                old_depth[l] = *depth_at[l];
            }
            w.rem += w.rem_step;
            w.j += w.j_step;
            const std::int64_t over = -static_cast<std::int64_t>(w.rem >= w.den);
            w.rem -= w.den & over;
            w.j -= over;
            w.c_at += c_step + (w.c_minor & over);
            w.d_at += d_step + (w.d_minor & over);
        }
        for (int l = n; l < 8; ++l) {  // the last group's lanes past the line's end
            in_lane[l] = 0;
            old_color[l] = 0;
            old_depth[l] = 0;
        }
        const __m256 k = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k0)), lane_f);
        const __m256 t = _mm256_min_ps(
            _mm256_max_ps(_mm256_add_ps(_mm256_set1_ps(w.t0), _mm256_mul_ps(_mm256_set1_ps(w.dt), k)), zero), one);
        __m256i pass = _mm256_load_si256(reinterpret_cast<const __m256i*>(in_lane));
        const __m256i old_c = _mm256_load_si256(reinterpret_cast<const __m256i*>(old_color));
        if constexpr (Depth) {
            const __m256 z = mix8(t, w.z0, w.z1);
            const __m256 clamped = _mm256_min_ps(_mm256_max_ps(z, zero), _mm256_set1_ps(65535.0f));
            const __m256i incoming = _mm256_cvttps_epi32(_mm256_add_ps(clamped, _mm256_set1_ps(0.5f)));
            const __m256i stored = _mm256_load_si256(reinterpret_cast<const __m256i*>(old_depth));
            const __m256i ok = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(stored, incoming), pass_less),
                                _mm256_and_si256(_mm256_cmpeq_epi32(incoming, stored), pass_equal)),
                _mm256_and_si256(_mm256_cmpgt_epi32(incoming, stored), pass_greater));
            pass = _mm256_and_si256(pass, ok);
            _mm256_store_si256(reinterpret_cast<__m256i*>(new_depth),
                               _mm256_blendv_epi8(stored, incoming, _mm256_and_si256(ok, write)));
        }
        __m256i color = _mm256_set1_epi32(static_cast<int>(c.constant | 0xFF000000u));
        if constexpr (Textured) {
            const __m256 inv = _mm256_div_ps(one, mix8(t, w.ow0, w.ow1));
            const __m256i iu = _mm256_and_si256(floor_bits8(_mm256_mul_ps(mix8(t, w.uw0, w.uw1), inv)), u_mask);
            const __m256i iv = _mm256_and_si256(floor_bits8(_mm256_mul_ps(mix8(t, w.vw0, w.vw1), inv)), v_mask);
            const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(iv, pitch), iu);
            color = _mm256_or_si256(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), texels, index, pass, 4), opaque);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(new_color), _mm256_blendv_epi8(old_c, color, pass));
        for (int l = 0; l < n; ++l) {
            *color_at[l] = static_cast<std::uint32_t>(new_color[l]);
            if constexpr (Depth) *depth_at[l] = static_cast<std::uint16_t>(new_depth[l]);
        }
    }
}

// Flat: the eight-lane walk of line_lanes (K is then constant or texel, with wrapped power-of-two
// addressing).
template <Shade K, bool Count, bool Color, bool Flat = false>
void line(const ScreenVertex& a, const ScreenVertex& b, bool last_pixel, const Viewport& vp, const PixelContext& c) {
    const std::int64_t dx = std::int64_t{b.x} - a.x;
    const std::int64_t dy = std::int64_t{b.y} - a.y;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    // Major and minor axes: the loop runs along the major one.
    const std::int64_t major0 = x_major ? a.x : a.y, minor0 = x_major ? a.y : a.x;
    const std::int64_t d_major = x_major ? dx : dy, d_minor = x_major ? dy : dx;
    const int lo = x_major ? vp.scissor_x0 : vp.scissor_y0, hi = x_major ? vp.scissor_x1 : vp.scissor_y1;
    const int minor_lo = x_major ? vp.scissor_y0 : vp.scissor_x0;
    const int minor_hi = x_major ? vp.scissor_y1 : vp.scissor_x1;
    constexpr std::int64_t half = k_subpixel_one / 2;

    const auto plot = [&](std::int64_t i, std::int64_t j, float t) {
        if (j < minor_lo || j > minor_hi) return;
        t = std::clamp(t, 0.0f, 1.0f);
        const auto mix = [t](float p, float q) { return p + (q - p) * t; };
        Attrs at{mix(a.z, b.z) * 65535.0f, mix(a.ow, b.ow), mix(a.uw, b.uw) * c.u_scale, mix(a.vw, b.vw) * c.v_scale,
                 {}};
        if constexpr (Color) {
            for (int k = 0; k < 4; ++k) at.cw[k] = mix(a.cw[k], b.cw[k]);
        }
        const int x = static_cast<int>(x_major ? i : j), y = static_cast<int>(x_major ? j : i);
        count_pixel<Count>(c, x, y);
        shade_pixel<K, Color>(c, x, y, at);
    };

    if (d_major == 0) {  // a point: it never leaves its diamond, so only LASTPIXEL draws it
        const std::int64_t i = floor_pixel(major0 + half);
        if (last_pixel && i >= lo && i <= hi) plot(i, floor_pixel(minor0 + half), 0.0f);
        return;
    }
    const int dir = d_major > 0 ? 1 : -1;
    const std::int64_t major1 = major0 + d_major;
    // The column whose diamond holds a point: x + 0.5 rounds down going right, x - 0.5 rounds up going left.
    const std::int64_t first = dir > 0 ? floor_pixel(major0 + half) : ceil_pixel(major0 - half);
    std::int64_t end = dir > 0 ? floor_pixel(major1 + half) : ceil_pixel(major1 - half);
    if (last_pixel) end += dir;
    std::int64_t from = first, to = end - dir;  // inclusive, in the direction of travel
    if (dir > 0) {
        from = std::max<std::int64_t>(from, lo);
        to = std::min<std::int64_t>(to, hi);
        if (from > to) return;
    } else {
        from = std::min<std::int64_t>(from, hi);
        to = std::max<std::int64_t>(to, lo);
        if (from < to) return;
    }
    // j = floor(num / den) with num = ((minor0 + 1/2) d_major + (i - major0) d_minor) dir, den = |d_major|
    // (all in 1/256 px): exact, stepped by a quotient and a carried remainder, one column at a time.
    const std::int64_t den = k_subpixel_one * d_major * dir;
    const std::int64_t along0 = from * k_subpixel_one - major0;
    const std::int64_t num = ((minor0 + half) * d_major + along0 * d_minor) * dir;
    std::int64_t j = quick_floor_div(num, den);
    std::int64_t rem = num - j * den;
    const std::int64_t num_step = k_subpixel_one * d_minor;
    const std::int64_t j_step = quick_floor_div(num_step, den);
    const std::int64_t rem_step = num_step - j_step * den;
    const float t0 = static_cast<float>(static_cast<double>(along0) / static_cast<double>(d_major));
    const float dt = static_cast<float>(static_cast<double>(k_subpixel_one) / static_cast<double>(std::llabs(d_major)));
    const std::int64_t count = (to - from) * dir + 1;
    if constexpr (Flat) {
        // Start and difference of each attribute, scaled once; the column's pixel moves by a row pitch
        // (or one pixel) along the minor axis and by one pixel (or a row) along the major one.
        const float z0 = a.z * 65535.0f, z1 = (b.z - a.z) * 65535.0f;
        const float ow0 = a.ow, ow1 = b.ow - a.ow;
        const float uw0 = a.uw * c.u_scale, uw1 = (b.uw - a.uw) * c.u_scale;
        const float vw0 = a.vw * c.v_scale, vw1 = (b.vw - a.vw) * c.v_scale;
        // Buffer offsets move by one pixel or one row as the walk steps along either axis.
        const std::ptrdiff_t cp = c.color_pitch, dp = c.depth ? c.depth_pitch : 0;
        const std::ptrdiff_t c_major = x_major ? dir : dir * cp, d_major_step = x_major ? dir : dir * dp;
        const std::ptrdiff_t c_minor = x_major ? cp : 1, d_minor_step = x_major ? dp : 1;
        const std::int64_t x_first = x_major ? from : j, y_first = x_major ? j : from;
        const std::ptrdiff_t c_at = y_first * cp + x_first, d_at = y_first * dp + x_first;
        LineWalk walk{j, rem, den, j_step, rem_step, count, from, dir, x_major, minor_lo, minor_hi, t0, dt,
                      z0, z1, ow0, ow1, uw0, uw1, vw0, vw1, c_at, d_at, c_major, d_major_step, c_minor, d_minor_step};
        constexpr bool textured = K == Shade::texel;
        if (c.depth) line_lanes<textured, true, Count>(walk, c);
        else line_lanes<textured, false, Count>(walk, c);
        return;
    }
    for (std::int64_t k = 0; k < count; ++k) {
        plot(from + k * dir, j, t0 + dt * static_cast<float>(k));
        rem += rem_step;
        j += j_step;
        if (rem >= den) {
            rem -= den;
            ++j;
        }
    }
}

}  // namespace

LineRasterizer line_rasterizer(const PixelContext& pixels, bool lanes) {
    const bool count = pixels.coverage != nullptr;
    const Sampler& sm = pixels.sampler;
    const auto pow2 = [](int n) { return (n & (n - 1)) == 0; };
    const bool plain_wrap = sm.address_u == D3DTADDRESS_WRAP && sm.address_v == D3DTADDRESS_WRAP &&
                            pow2(sm.width) && pow2(sm.height);
    if (lanes && pixels.shade == Shade::constant)
        return count ? &line<Shade::constant, true, false, true> : &line<Shade::constant, false, false, true>;
    if (lanes && pixels.shade == Shade::texel && plain_wrap)
        return count ? &line<Shade::texel, true, false, true> : &line<Shade::texel, false, false, true>;
    switch (pixels.shade) {
    case Shade::constant: return count ? &line<Shade::constant, true, false> : &line<Shade::constant, false, false>;
    case Shade::texel: return count ? &line<Shade::texel, true, false> : &line<Shade::texel, false, false>;
    case Shade::general: break;
    }
    if (pixels.varying_diffuse) return count ? &line<Shade::general, true, true> : &line<Shade::general, false, true>;
    return count ? &line<Shade::general, true, false> : &line<Shade::general, false, false>;
}

}  // namespace d3d8::raster
