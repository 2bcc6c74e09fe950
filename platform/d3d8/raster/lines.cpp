// Traversal of lines by the diamond rule: one pixel at a time, or eight at a time where the CPU has AVX2.
#include "d3d8/raster/lanes.h"
#include "d3d8/raster/traverse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include <immintrin.h>

namespace d3d8::raster {

namespace {

// One pixel at a time: the plain reading of the rules, and the reference the eight-lane walk is checked against.
template <Shade K, bool Count, bool Color>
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

    if (d_major == 0) {  // a point: it never leaves its diamond, so only LASTPIXEL draws it, as any end
        const std::int64_t i = floor_pixel(major0 + half), j = floor_pixel(minor0 + half);
        if (last_pixel && in_diamond(centre_offset(major0), centre_offset(minor0)) && i >= lo && i <= hi)
            plot(i, j, 0.0f);
        return;
    }
    const int dir = d_major > 0 ? 1 : -1;
    if (d_minor == d_major || d_minor == -d_major) {
        // An exact diagonal can cross a column's centre line level with a diamond corner and run along diamond
        // edges, so an end column's crossing pixel and the pixel holding that end can differ: each end's pixel
        // is decided on its own. Rare enough to take apart from the walk below.
        const auto holder = [&](std::int64_t major, std::int64_t minor, std::int64_t& i, std::int64_t& j) {
            const std::int64_t f = centre_offset(major, dir);
            i = (major - f) >> k_subpixel_bits;
            j = floor_pixel(minor + half);
            return in_diamond(f, centre_offset(minor));
        };
        std::int64_t start_i, start_j, end_i, end_j;
        const bool start_in = holder(major0, minor0, start_i, start_j);
        const bool end_in = holder(major0 + d_major, minor0 + d_minor, end_i, end_j);
        const auto column_t = [&](std::int64_t i) {
            return static_cast<float>(static_cast<double>(i * k_subpixel_one - major0) / static_cast<double>(d_major));
        };
        const auto put = [&](std::int64_t i, std::int64_t j) {
            if (i >= lo && i <= hi) plot(i, j, column_t(i));
        };
        // The crossing pixel of every column whose centre line the segment reaches, as for any line.
        const std::int64_t reach0 = dir > 0 ? ceil_pixel(major0) : floor_pixel(major0);
        const std::int64_t reach1 = dir > 0 ? floor_pixel(major0 + d_major) : ceil_pixel(major0 + d_major);
        const std::int64_t slope = d_minor / d_major;
        const auto crossing = [&](std::int64_t i) { return floor_pixel(minor0 + (i * k_subpixel_one - major0) * slope + half); };
        const auto reached = [&](std::int64_t i) { return (i - reach0) * dir >= 0 && (reach1 - i) * dir >= 0; };
        const bool same_pixel = start_i == end_i && start_j == end_j;
        // Only the columns inside the scissor are walked: a diagonal may reach far into the guard band.
        const std::int64_t walk0 = dir > 0 ? std::max<std::int64_t>(reach0, lo) : std::min<std::int64_t>(reach0, hi);
        for (std::int64_t i = walk0; reached(i) && i >= lo && i <= hi; i += dir) {
            const std::int64_t j = crossing(i);
            if (!last_pixel && end_in && i == end_i && j == end_j) continue;  // the line ends in its diamond
            put(i, j);
        }
        if (start_in && !(reached(start_i) && crossing(start_i) == start_j) && (last_pixel || !(end_in && same_pixel)))
            put(start_i, start_j);
        if (last_pixel && end_in && !(reached(end_i) && crossing(end_i) == end_j) && !(start_in && same_pixel))
            put(end_i, end_j);
        return;
    }
    const Columns columns = line_columns(major0, minor0, major0 + d_major, minor0 + d_minor, dir, last_pixel);
    std::int64_t from = columns.first, to = columns.last;  // inclusive, in the direction of travel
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

// The eight-lane walk takes the common lines (texel as it is or a constant colour, wrapped power-of-two
// texture), the columns of them inside the scissor, eight pixels at a time: it places them exactly, works
// out their depth and texel, reads what is stored there one pixel at a time into the lanes, tests depth
// and blends without a branch (on edges drawn over each other the test is a coin toss), and writes the
// lanes back one by one. What decides which instructions run (the octant, the pixel count) is known
// from the end points. Anything else goes to the one-pixel walk.
enum class DepthTest { none, less_equal, any };

// The lanes' quotients come from 32-bit remainders below eight denominators: den = 256 |d_major| < 2^28.
inline constexpr std::int64_t k_lane_major_limit = std::int64_t{1} << 20;

__attribute__((target("avx2,fma"), always_inline)) inline __m256 mix8(__m256 t, float p, float q) {
    return _mm256_add_ps(_mm256_set1_ps(p), _mm256_mul_ps(_mm256_set1_ps(q), t));
}

// floor to an integer; what the conversion cannot represent, NaN included, comes out as 0x80000000,
// which the power-of-two wrap turns into texel 0 as the one-pixel path's texel_index does.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i floor8(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_floor_ps(v));
}

// A quotient off by at most one, and its remainder, made exact: 0 <= rem < den.
inline void settle_quotient(std::int64_t& quotient, std::int64_t& rem, std::int64_t den) {
    if (rem < 0) {
        --quotient;
        rem += den;
    } else if (rem >= den) {
        ++quotient;
        rem -= den;
    }
}

// What the eight-lane walk needs of a line, worked out before its groups: for up to eight lines, each
// field's values side by side. Offsets (at0, the steps) are in pixels of every buffer, whose pitches agree;
// minor_pitch is the step across the walk (a row for x-major lines, a pixel for y-major ones), so that
// one walk serves every octant without a branch on it.
struct LineSteps {
    alignas(32) std::int32_t count[8], rem[8], den[8], rem_step[8], r8[8], group_step[8], lane_step[8], at0[8],
        minor_pitch[8];
    alignas(32) float inv_den[8], t0[8], dt[8], start[4][8], delta[4][8];
};

// The walk of one octant of a line, XMajor saying which axis it runs along and Dir which way, over `count`
// columns from `from` whose pixels all lie inside the scissor: its steps in lane k of s.
template <bool XMajor, int Dir>
__attribute__((target("avx2,fma"), always_inline)) inline void line_steps(const ScreenVertex& a, const ScreenVertex& b,
                                                                         std::int64_t from, std::int64_t count,
                                                                         const PixelContext& c, LineSteps& s, int k) {
    constexpr std::int64_t half = k_subpixel_one / 2;
    const std::int64_t major0 = XMajor ? a.x : a.y, minor0 = XMajor ? a.y : a.x;
    const std::int64_t major1 = XMajor ? b.x : b.y, minor1 = XMajor ? b.y : b.x;
    const std::int64_t length = (major1 - major0) * Dir;
    const std::int64_t d_minor = minor1 - minor0;

    // The same j = floor(num / den) and remainder as the one-pixel walk, from one reciprocal: the double
    // quotient of numbers below 2^53 is off by less than one, and one step corrects it.
    const double inv = 1.0 / static_cast<double>(length);
    const double inv_den = inv * (1.0 / k_subpixel_one);
    const std::int64_t den = k_subpixel_one * length;
    const std::int64_t along0 = from * k_subpixel_one - major0;
    const std::int64_t num = (minor0 + half) * length + along0 * d_minor * Dir;
    std::int64_t j = static_cast<std::int64_t>(std::floor(static_cast<double>(num) * inv_den));
    std::int64_t rem = num - j * den;
    settle_quotient(j, rem, den);
    // |num_step| < den (the line is not diagonal), so its quotient is -1 or 0 and needs no division.
    const std::int64_t num_step = k_subpixel_one * d_minor;
    const std::int64_t j_step = num_step < 0 ? -1 : 0;
    const std::int64_t rem_step = num_step - j_step * den;
    // Eight columns on: 8 rem_step = q8 den + r8, and j moves by q8 + 8 j_step.
    std::int64_t q8 = static_cast<std::int64_t>(static_cast<double>(8 * rem_step) * inv_den);
    std::int64_t r8 = 8 * rem_step - q8 * den;
    settle_quotient(q8, r8, den);
    // One offset serves every buffer (their pitches are equal); lane l of a group sits l columns on and
    // l j_step rows (or pixels) across, plus its own carries.
    const std::ptrdiff_t pitch = c.color_pitch;
    const std::ptrdiff_t major_pitch = XMajor ? Dir : Dir * pitch, minor_pitch = XMajor ? pitch : 1;
    s.count[k] = static_cast<std::int32_t>(count);
    s.rem[k] = static_cast<std::int32_t>(rem);
    s.den[k] = static_cast<std::int32_t>(den);
    s.rem_step[k] = static_cast<std::int32_t>(rem_step);
    s.r8[k] = static_cast<std::int32_t>(r8);
    s.group_step[k] = static_cast<std::int32_t>(8 * major_pitch + (q8 + 8 * j_step) * minor_pitch);
    s.lane_step[k] = static_cast<std::int32_t>(major_pitch + j_step * minor_pitch);
    s.at0[k] = static_cast<std::int32_t>(XMajor ? j * pitch + from : from * pitch + j);
    s.minor_pitch[k] = static_cast<std::int32_t>(minor_pitch);
    s.inv_den[k] = static_cast<float>(inv_den);
    // In float, both exactly representable (below 2^24): one rounding each, and off the double
    // division's latency.
    s.t0[k] = static_cast<float>(along0 * Dir) / static_cast<float>(length);
    s.dt[k] = static_cast<float>(k_subpixel_one) / static_cast<float>(length);
    // Depth, 1/w, u/w and v/w scaled before interpolating, unlike the one-pixel walk: the two may differ
    // by a depth step or a texel at a boundary, which the lanes test allows.
    const float scale[4] = {65535.0f, 1.0f, c.u_scale, c.v_scale};
    const float at_a[4] = {a.z, a.ow, a.uw, a.vw}, at_b[4] = {b.z, b.ow, b.uw, b.vw};
    for (int n = 0; n < 4; ++n) {
        s.start[n][k] = at_a[n] * scale[n];
        s.delta[n][k] = (at_b[n] - at_a[n]) * scale[n];
    }
}

// The one-pixel line for what the lanes would draw.
template <bool Textured>
constexpr Shade one_pixel_shade = Textured ? Shade::texel : Shade::constant;

// The groups of eight columns of the line in lane k of s, from its steps.
template <bool Textured, DepthTest D, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void walk_groups(const LineSteps& s, int k,
                                                                          const PixelContext& c) {
    const std::int64_t count = s.count[k];
    const std::int32_t den = s.den[k], r8 = s.r8[k];
    const float t0 = s.t0[k], dt = s.dt[k];
    const float start[4] = {s.start[0][k], s.start[1][k], s.start[2][k], s.start[3][k]};
    const float delta[4] = {s.delta[0][k], s.delta[1][k], s.delta[2][k], s.delta[3][k]};
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 lane_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i lane_rem = _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.rem_step[k]));
    const __m256i den_v = _mm256_set1_epi32(den);
    const __m256i den_less_one = _mm256_set1_epi32(den - 1);
    const __m256 inv_den_f = _mm256_set1_ps(s.inv_den[k]);
    // Lane l of a group sits lane_step * l on, plus its own carries q, which move it by minor_pitch each.
    const __m256i lane_at = _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.lane_step[k]));
    const std::ptrdiff_t minor_pitch = s.minor_pitch[k];
    const __m256i minor_v = _mm256_set1_epi32(static_cast<int>(minor_pitch));
    std::uint32_t* const color = c.color;
    [[maybe_unused]] std::uint16_t* const depth = c.depth;
    [[maybe_unused]] const bool depth_write = c.depth_write;
    // The sampler's constants held here: the loop's stores could alias the context, which would then
    // be read again for every group.
    [[maybe_unused]] const __m256i u_mask = _mm256_set1_epi32(c.sampler.width - 1);
    [[maybe_unused]] const __m256i v_mask = _mm256_set1_epi32(c.sampler.height - 1);
    [[maybe_unused]] const __m256i texel_pitch = _mm256_set1_epi32(static_cast<int>(c.sampler.pitch));
    [[maybe_unused]] const std::uint32_t* const texels = c.sampler.texels;
    const __m256i constant = _mm256_set1_epi32(static_cast<int>(c.constant | 0xFF000000u));
    [[maybe_unused]] const __m256i pass_less = _mm256_set1_epi32((c.depth_mask & 1u) ? -1 : 0);
    [[maybe_unused]] const __m256i pass_equal = _mm256_set1_epi32((c.depth_mask & 2u) ? -1 : 0);
    [[maybe_unused]] const __m256i pass_greater = _mm256_set1_epi32((c.depth_mask & 4u) ? -1 : 0);
    // One group of eight columns from column k0, whose first pixel's remainder is rem and offset at0. Only
    // lanes 0 to lanes - 1 are read and written, at least the group's pixels: each lane's pixel costs
    // loads, stores and moves between registers, the most of a group's work.
    const auto group = [&](auto lanes_c, std::int64_t k0, std::int64_t rem, std::ptrdiff_t at0)
                           __attribute__((target("avx2,fma"), always_inline)) {
        constexpr int lanes = decltype(lanes_c)::value;
        const int n = static_cast<int>(std::min<std::int64_t>(8, count - k0));
        // The minor coordinate: floor((rem + l rem_step) / den) more than j + l j_step, l = 0..7. The float
        // quotient of these values below 8 is off by less than one; the exact remainder corrects it.
        const __m256i p = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(rem)), lane_rem);
        __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(p), inv_den_f));
        const __m256i r = _mm256_sub_epi32(p, _mm256_mullo_epi32(q, den_v));
        q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));
        q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, den_less_one));
        // Lanes past the line's end take the last pixel's place and, at the end, its values: they read
        // and write that pixel again with what it gets, so they change nothing and touch nothing else.
        const __m256i same = _mm256_min_epi32(lane, _mm256_set1_epi32(n - 1));
        const __m256i carries = _mm256_mullo_epi32(q, minor_v);
        const __m256i at = _mm256_permutevar8x32_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(at0)), lane_at), carries), same);
        std::uint32_t o[8];
        lane_values<lanes>(at, o);
        if constexpr (Count) {
            for (int l = 0; l < std::min(n, lanes); ++l) ++c.coverage[o[l]];
        }

        const __m256 kf = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(k0)), lane_f);
        const __m256 t = _mm256_min_ps(
            _mm256_max_ps(_mm256_add_ps(_mm256_set1_ps(t0), _mm256_mul_ps(_mm256_set1_ps(dt), kf)), zero), one);
        __m256i shade = constant;
        if constexpr (Textured) {
            // Every lane's texel lies inside the texture (the wrap masks it), so none needs leaving out.
            const __m256 inv_w = _mm256_div_ps(one, mix8(t, start[1], delta[1]));
            const __m256i iu = _mm256_and_si256(floor8(_mm256_mul_ps(mix8(t, start[2], delta[2]), inv_w)), u_mask);
            const __m256i iv = _mm256_and_si256(floor8(_mm256_mul_ps(mix8(t, start[3], delta[3]), inv_w)), v_mask);
            const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(iv, texel_pitch), iu);
            std::uint32_t texel_at[8];
            lane_values<lanes>(index, texel_at);
            shade = _mm256_or_si256(load_lanes<lanes>(texels, texel_at), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
        }
        if constexpr (D == DepthTest::none) {
            store_lanes<lanes>(color, o, _mm256_permutevar8x32_epi32(shade, same));
        } else {
            // What is stored, read one pixel at a time into the lanes, so that a pixel this line or the one
            // before has just written (edges meet at their ends) comes straight from the store.
            const __m256i stored = load_lanes<lanes>(depth, o);
            const __m256i old_color = load_lanes<lanes>(color, o);

            const __m256 z = _mm256_min_ps(_mm256_max_ps(mix8(t, start[0], delta[0]), zero), _mm256_set1_ps(65535.0f));
            const __m256i incoming = _mm256_cvttps_epi32(_mm256_add_ps(z, _mm256_set1_ps(0.5f)));
            __m256i pass;
            if constexpr (D == DepthTest::less_equal) {
                pass = _mm256_xor_si256(_mm256_cmpgt_epi32(incoming, stored), _mm256_set1_epi32(-1));
            } else {
                pass = _mm256_or_si256(
                    _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(stored, incoming), pass_less),
                                    _mm256_and_si256(_mm256_cmpeq_epi32(incoming, stored), pass_equal)),
                    _mm256_and_si256(_mm256_cmpgt_epi32(incoming, stored), pass_greater));
            }
            const __m256i out = _mm256_permutevar8x32_epi32(_mm256_blendv_epi8(old_color, shade, pass), same);
            if (depth_write) {
                const __m256i z_new = _mm256_permutevar8x32_epi32(_mm256_blendv_epi8(stored, incoming, pass), same);
                store_lanes<lanes>(depth, o, z_new);
            }
            store_lanes<lanes>(color, o, out);
        }
    };
    // Four lanes or eight: finer steps measured slower, their branches following no pattern.
    const auto some = [&](std::int64_t k0, std::int64_t rem, std::ptrdiff_t at0)
                          __attribute__((target("avx2,fma"), always_inline)) {
        if (count - k0 > 4) group(std::integral_constant<int, 8>{}, k0, rem, at0);
        else group(std::integral_constant<int, 4>{}, k0, rem, at0);
    };
    std::int32_t rem = s.rem[k];
    std::ptrdiff_t at0 = s.at0[k];
    // Nearly half the water's edges fit one group: they skip the stepping, and without a loop the group's
    // constants need not wait on the stack.
    if (count <= 8) return some(0, rem, at0);
    const std::ptrdiff_t group_step = s.group_step[k];
    // A third more fit two, also without the loop.
    if (count <= 16) {
        group(std::integral_constant<int, 8>{}, 0, rem, at0);
        rem += r8;
        const bool carry = rem >= den;
        rem -= carry ? den : 0;
        return some(8, rem, at0 + group_step + (carry ? minor_pitch : 0));
    }
    for (std::int64_t k0 = 0;;) {
        some(k0, rem, at0);
        k0 += 8;
        if (k0 >= count) break;
        // The next eight columns' start: eight steps on, with one carry at most.
        rem += r8;
        const bool carry = rem >= den;
        rem -= carry ? den : 0;
        at0 += group_step + (carry ? minor_pitch : 0);
    }
}

template <bool Textured, DepthTest D, bool Count, bool XMajor, int Dir>
__attribute__((target("avx2,fma"), always_inline)) inline void walk(const ScreenVertex& a, const ScreenVertex& b,
                                                                    std::int64_t from, std::int64_t count,
                                                                    const PixelContext& c) {
    LineSteps s;
    line_steps<XMajor, Dir>(a, b, from, count, c, s, 0);
    walk_groups<Textured, D, Count>(s, 0, c);
}

template <bool Textured, DepthTest D, bool Count, bool XMajor, int Dir>
__attribute__((target("avx2,fma"), always_inline)) inline void octant(const ScreenVertex& a, const ScreenVertex& b,
                                                                      bool last_pixel, const Viewport& vp,
                                                                      const PixelContext& c) {
    const std::int64_t major0 = XMajor ? a.x : a.y, minor0 = XMajor ? a.y : a.x;
    const std::int64_t major1 = XMajor ? b.x : b.y, minor1 = XMajor ? b.y : b.x;
    if ((major1 - major0) * Dir >= k_lane_major_limit) {  // far into the guard band
        return line<one_pixel_shade<Textured>, Count, false>(a, b, last_pixel, vp, c);
    }
    const int lo = XMajor ? vp.scissor_x0 : vp.scissor_y0, hi = XMajor ? vp.scissor_x1 : vp.scissor_y1;
    const int minor_lo = XMajor ? vp.scissor_y0 : vp.scissor_x0;
    const int minor_hi = XMajor ? vp.scissor_y1 : vp.scissor_x1;
    // Columns as the one-pixel walk takes them.
    const Columns columns = line_columns(major0, minor0, major1, minor1, Dir, last_pixel);
    std::int64_t from, to;
    if constexpr (Dir > 0) {
        from = std::max<std::int64_t>(columns.first, lo);
        to = std::min<std::int64_t>(columns.last, hi);
    } else {
        from = std::min<std::int64_t>(columns.first, hi);
        to = std::max<std::int64_t>(columns.last, lo);
    }
    const std::int64_t count = (to - from) * Dir + 1;
    if (count <= 0) return;
    // Every column's pixel lies in the rows [floor(lower end), floor(upper end) + 1]: the columns'
    // centres stay within half a column of the ends, and the slope is at most one.
    const std::int64_t rows_lo = floor_pixel(std::min(minor0, minor1));
    const std::int64_t rows_hi = floor_pixel(std::max(minor0, minor1)) + 1;
    if (rows_hi < minor_lo || rows_lo > minor_hi) return;
    if (rows_lo >= minor_lo && rows_hi <= minor_hi) return walk<Textured, D, Count, XMajor, Dir>(a, b, from, count, c);
    // The scissor cuts across the rows. Column i's pixel is j(i) = floor((base + i slope) / den), as the walk
    // works it out; it moves one way only, so the columns whose pixel lies inside run together.
    constexpr std::int64_t half = k_subpixel_one / 2;
    const std::int64_t length = (major1 - major0) * Dir, d_minor = minor1 - minor0;
    const std::int64_t den = k_subpixel_one * length;
    const std::int64_t slope = k_subpixel_one * d_minor * Dir;
    const std::int64_t base = (minor0 + half) * length - major0 * d_minor * Dir;
    // base + i slope within [inside_lo, inside_hi] puts the pixel inside.
    const std::int64_t inside_lo = minor_lo * den, inside_hi = (minor_hi + std::int64_t{1}) * den - 1;
    const auto ceil_div = [](std::int64_t n, std::int64_t d) { return -quick_floor_div(-n, d); };
    std::int64_t i_min = std::min(from, to), i_max = std::max(from, to);
    if (slope > 0) {
        i_min = std::max(i_min, ceil_div(inside_lo - base, slope));
        i_max = std::min(i_max, quick_floor_div(inside_hi - base, slope));
    } else if (slope < 0) {
        i_min = std::max(i_min, ceil_div(base - inside_hi, -slope));
        i_max = std::min(i_max, quick_floor_div(base - inside_lo, -slope));
    } else if (base < inside_lo || base > inside_hi) {
        return;
    }
    if (i_min > i_max) return;
    walk<Textured, D, Count, XMajor, Dir>(a, b, Dir > 0 ? i_min : i_max, i_max - i_min + 1, c);
}

template <bool Textured, DepthTest D, bool Count>
__attribute__((target("avx2,fma"))) void line_lanes(const ScreenVertex& a, const ScreenVertex& b, bool last_pixel,
                                                   const Viewport& vp, const PixelContext& c) {
    const std::int32_t dx = b.x - a.x, dy = b.y - a.y;
    if (std::abs(dx) == std::abs(dy)) return line<one_pixel_shade<Textured>, Count, false>(a, b, last_pixel, vp, c);
    if (std::abs(dx) > std::abs(dy)) {
        if (dx > 0) octant<Textured, D, Count, true, 1>(a, b, last_pixel, vp, c);
        else octant<Textured, D, Count, true, -1>(a, b, last_pixel, vp, c);
    } else {
        if (dy > 0) octant<Textured, D, Count, false, 1>(a, b, last_pixel, vp, c);
        else octant<Textured, D, Count, false, -1>(a, b, last_pixel, vp, c);
    }
}

// What the batch makes of each edge: nothing to draw, the line taken one at a time (an exact diagonal, a
// line far into the guard band, one the scissor cuts across its rows), or the walk from its steps.
enum class EdgeKind : std::uint8_t { none, other, walk };

__attribute__((target("avx2,fma"), always_inline)) inline __m256i select(__m256i mask, __m256i yes, __m256i no) {
    return _mm256_blendv_epi8(no, yes, mask);
}

// centre_offset(n) eight at a time, or centre_offset(n, -1) in the lanes where forward is clear.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i centre_offsets(__m256i n, __m256i forward) {
    const __m256i half = _mm256_set1_epi32(k_subpixel_one / 2), low = _mm256_set1_epi32(k_subpixel_one - 1);
    const auto offset = [&](__m256i v) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_sub_epi32(_mm256_and_si256(_mm256_add_epi32(v, half), low), half);
    };
    const __m256i zero = _mm256_setzero_si256();
    return select(forward, offset(n), _mm256_sub_epi32(zero, offset(_mm256_sub_epi32(zero, n))));
}

// Edge e -> e + 1 of each lane's triangle: what line_lanes, octant and line_steps make of it, lane for
// lane, in 32-bit integers where theirs are 64-bit (a walked line's values stay far below 2^31) and in
// double where a product needs more.
__attribute__((target("avx2,fma"))) void edge_steps(const ScreenLanes& f, int e, bool last_pixel, const Viewport& vp,
                                                    const PixelContext& c, LineSteps& s, EdgeKind (&kind)[8]) {
    const int e1 = (e + 1) % 3;
    const auto field = [&](int v, int k) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(f.field[v][k]));
    };
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), all = _mm256_set1_epi32(-1);
    const __m256i ax = field(e, 0), ay = field(e, 1), bx = field(e1, 0), by = field(e1, 1);
    const __m256i adx = _mm256_abs_epi32(_mm256_sub_epi32(bx, ax)), ady = _mm256_abs_epi32(_mm256_sub_epi32(by, ay));
    const __m256i x_major = _mm256_cmpgt_epi32(adx, ady);
    const __m256i diagonal = _mm256_cmpeq_epi32(adx, ady);
    const __m256i major0 = select(x_major, ax, ay), minor0 = select(x_major, ay, ax);
    const __m256i major1 = select(x_major, bx, by), minor1 = select(x_major, by, bx);
    const __m256i forward = _mm256_cmpgt_epi32(major1, major0);
    const __m256i dir = select(forward, one, all);
    const __m256i length = _mm256_abs_epi32(_mm256_sub_epi32(major1, major0));
    const __m256i far = _mm256_cmpgt_epi32(length, _mm256_set1_epi32(static_cast<int>(k_lane_major_limit - 1)));

    // line_columns.
    const __m256i f0 = centre_offsets(major0, forward), f1 = centre_offsets(major1, forward);
    const __m256i diamond = _mm256_set1_epi32(k_subpixel_one / 2 + 1);
    const __m256i start_in = _mm256_cmpgt_epi32(
        diamond, _mm256_add_epi32(_mm256_abs_epi32(f0), _mm256_abs_epi32(centre_offsets(minor0, all))));
    const __m256i end_in = _mm256_cmpgt_epi32(
        diamond, _mm256_add_epi32(_mm256_abs_epi32(f1), _mm256_abs_epi32(centre_offsets(minor1, all))));
    const __m256i start_past = _mm256_sign_epi32(f0, dir), end_past = _mm256_sign_epi32(f1, dir);
    const __m256i end_lit = last_pixel ? _mm256_or_si256(_mm256_cmpgt_epi32(end_past, all), end_in)
                                       : _mm256_andnot_si256(end_in, _mm256_cmpgt_epi32(end_past, zero));
    const __m256i first = _mm256_add_epi32(
        _mm256_srai_epi32(_mm256_sub_epi32(major0, f0), k_subpixel_bits),
        _mm256_and_si256(dir, _mm256_andnot_si256(start_in, _mm256_cmpgt_epi32(start_past, zero))));
    const __m256i last = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_sub_epi32(major1, f1), k_subpixel_bits),
                                          _mm256_andnot_si256(end_lit, dir));
    // The scissor along the walk and across it.
    const auto axis = [&](int x, int y) __attribute__((target("avx2,fma"), always_inline)) {
        return select(x_major, _mm256_set1_epi32(x), _mm256_set1_epi32(y));
    };
    const __m256i lo = axis(vp.scissor_x0, vp.scissor_y0), hi = axis(vp.scissor_x1, vp.scissor_y1);
    const __m256i minor_lo = axis(vp.scissor_y0, vp.scissor_x0), minor_hi = axis(vp.scissor_y1, vp.scissor_x1);
    const __m256i from = select(forward, _mm256_max_epi32(first, lo), _mm256_min_epi32(first, hi));
    const __m256i to = select(forward, _mm256_min_epi32(last, hi), _mm256_max_epi32(last, lo));
    const __m256i count = _mm256_add_epi32(_mm256_sign_epi32(_mm256_sub_epi32(to, from), dir), one);
    const __m256i rows_lo = _mm256_srai_epi32(_mm256_min_epi32(minor0, minor1), k_subpixel_bits);
    const __m256i rows_hi = _mm256_add_epi32(_mm256_srai_epi32(_mm256_max_epi32(minor0, minor1), k_subpixel_bits), one);
    const __m256i nothing = _mm256_or_si256(
        _mm256_cmpgt_epi32(one, count),
        _mm256_or_si256(_mm256_cmpgt_epi32(minor_lo, rows_hi), _mm256_cmpgt_epi32(rows_lo, minor_hi)));
    const __m256i cut = _mm256_or_si256(_mm256_cmpgt_epi32(minor_lo, rows_lo), _mm256_cmpgt_epi32(rows_hi, minor_hi));
    // Without a branch per lane: which lines are drawn how follows no pattern a predictor learns.
    __m256i k = select(cut, _mm256_set1_epi32(static_cast<int>(EdgeKind::other)),
                       _mm256_set1_epi32(static_cast<int>(EdgeKind::walk)));
    k = select(nothing, _mm256_set1_epi32(static_cast<int>(EdgeKind::none)), k);
    k = select(_mm256_or_si256(diagonal, far), _mm256_set1_epi32(static_cast<int>(EdgeKind::other)), k);
    store_bytes(k, kind);

    // line_steps.
    const __m256i d_minor = _mm256_sub_epi32(minor1, minor0);
    const __m256i den = _mm256_slli_epi32(length, k_subpixel_bits);
    const __m256i along0 = _mm256_sub_epi32(_mm256_slli_epi32(from, k_subpixel_bits), major0);
    const __m256i num_step = _mm256_slli_epi32(d_minor, k_subpixel_bits);
    const __m256i j_step = _mm256_srai_epi32(num_step, 31);
    const __m256i rem_step = _mm256_add_epi32(num_step, _mm256_and_si256(den, j_step));
    const __m256i eight_rem_step = _mm256_slli_epi32(rem_step, 3);
    __m128i j_half[2], rem_half[2], q8_half[2];
    __m128 inv_den_half[2];
    for (int h = 0; h < 2; ++h) {
        const auto wide = [h](__m256i v) __attribute__((target("avx2,fma"), always_inline)) { return half_pd(v, h); };
        const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), wide(length));
        const __m256d inv_den = _mm256_mul_pd(inv, _mm256_set1_pd(1.0 / k_subpixel_one));
        const __m256d den_d = wide(den);
        const __m256d num = _mm256_add_pd(
            _mm256_mul_pd(wide(_mm256_add_epi32(minor0, _mm256_set1_epi32(k_subpixel_one / 2))), wide(length)),
            _mm256_mul_pd(wide(along0), wide(_mm256_sign_epi32(d_minor, dir))));
        __m256d j = _mm256_floor_pd(_mm256_mul_pd(num, inv_den));
        __m256d rem = _mm256_sub_pd(num, _mm256_mul_pd(j, den_d));
        const __m256d below = _mm256_cmp_pd(rem, _mm256_setzero_pd(), _CMP_LT_OQ);
        j = _mm256_sub_pd(j, _mm256_and_pd(below, _mm256_set1_pd(1.0)));
        rem = _mm256_add_pd(rem, _mm256_and_pd(below, den_d));
        const __m256d over = _mm256_cmp_pd(rem, den_d, _CMP_GE_OQ);
        j = _mm256_add_pd(j, _mm256_and_pd(over, _mm256_set1_pd(1.0)));
        rem = _mm256_sub_pd(rem, _mm256_and_pd(over, den_d));
        j_half[h] = _mm256_cvttpd_epi32(j);
        rem_half[h] = _mm256_cvttpd_epi32(rem);
        q8_half[h] = _mm256_cvttpd_epi32(_mm256_mul_pd(wide(eight_rem_step), inv_den));
        inv_den_half[h] = _mm256_cvtpd_ps(inv_den);
    }
    const auto join = [&](const __m128i (&v)[2]) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(v[0]), v[1], 1);
    };
    const __m256i j = join(j_half), rem = join(rem_half);
    __m256i q8 = join(q8_half);
    __m256i r8 = _mm256_sub_epi32(eight_rem_step, _mm256_mullo_epi32(q8, den));
    const __m256i below = _mm256_cmpgt_epi32(zero, r8);
    q8 = _mm256_add_epi32(q8, below);
    r8 = _mm256_add_epi32(r8, _mm256_and_si256(below, den));
    const __m256i over = _mm256_cmpgt_epi32(r8, _mm256_sub_epi32(den, one));
    q8 = _mm256_sub_epi32(q8, over);
    r8 = _mm256_sub_epi32(r8, _mm256_and_si256(over, den));
    q8 = _mm256_add_epi32(q8, _mm256_slli_epi32(j_step, 3));
    const __m256i pitch = _mm256_set1_epi32(static_cast<int>(c.color_pitch));
    const __m256i major_pitch = select(x_major, dir, _mm256_sign_epi32(pitch, dir));
    const __m256i minor_pitch = select(x_major, pitch, one);
    const auto store = [](std::int32_t (&to)[8], __m256i v) __attribute__((target("avx2,fma"), always_inline)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(to), v);
    };
    store(s.count, count);
    store(s.rem, rem);
    store(s.den, den);
    store(s.rem_step, rem_step);
    store(s.r8, r8);
    store(s.group_step, _mm256_add_epi32(_mm256_slli_epi32(major_pitch, 3), _mm256_mullo_epi32(q8, minor_pitch)));
    store(s.lane_step, _mm256_add_epi32(major_pitch, _mm256_mullo_epi32(j_step, minor_pitch)));
    store(s.minor_pitch, minor_pitch);
    store(s.at0, select(x_major, _mm256_add_epi32(_mm256_mullo_epi32(j, pitch), from),
                        _mm256_add_epi32(_mm256_mullo_epi32(from, pitch), j)));
    _mm256_store_ps(s.inv_den, _mm256_insertf128_ps(_mm256_castps128_ps256(inv_den_half[0]), inv_den_half[1], 1));
    const __m256 length_f = _mm256_cvtepi32_ps(length);
    _mm256_store_ps(s.t0, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sign_epi32(along0, dir)), length_f));
    _mm256_store_ps(s.dt, _mm256_div_ps(_mm256_set1_ps(static_cast<float>(k_subpixel_one)), length_f));
    const float scale[4] = {65535.0f, 1.0f, c.u_scale, c.v_scale};
    for (int n = 0; n < 4; ++n) {
        const __m256 at_a = _mm256_load_ps(f.field[e][n + 2]), at_b = _mm256_load_ps(f.field[e1][n + 2]);
        const __m256 k = _mm256_set1_ps(scale[n]);
        _mm256_store_ps(s.start[n], _mm256_mul_ps(at_a, k));
        _mm256_store_ps(s.delta[n], _mm256_mul_ps(_mm256_sub_ps(at_b, at_a), k));
    }
}

// The edges of up to eight triangles, triangle after triangle, each one's three in order.
template <bool Textured, DepthTest D, bool Count>
__attribute__((target("avx2,fma"))) void edge_lanes(const ScreenVertex* screen, const std::uint32_t* index, int n,
                                                    bool last_pixel, const Viewport& vp, const PixelContext& c) {
    ScreenLanes f;
    screen_lanes(screen, index, n, f);
    LineSteps steps[3];
    EdgeKind kind[3][8];
    for (int e = 0; e < 3; ++e) edge_steps(f, e, last_pixel, vp, c, steps[e], kind[e]);
    for (int t = 0; t < n; ++t) {
        for (int e = 0; e < 3; ++e) {
            switch (kind[e][t]) {
            case EdgeKind::none: break;
            case EdgeKind::other:
                line_lanes<Textured, D, Count>(screen[index[3 * t + e]], screen[index[3 * t + (e + 1) % 3]], last_pixel,
                                               vp, c);
                break;
            case EdgeKind::walk: walk_groups<Textured, D, Count>(steps[e], t, c); break;
            }
        }
    }
}

template <bool Textured, bool Count>
void lanes_for_depth(DepthTest d, Rasterizers& r) {
    switch (d) {
    case DepthTest::none:
        r.line = &line_lanes<Textured, DepthTest::none, Count>;
        r.edges = &edge_lanes<Textured, DepthTest::none, Count>;
        return;
    case DepthTest::less_equal:
        r.line = &line_lanes<Textured, DepthTest::less_equal, Count>;
        r.edges = &edge_lanes<Textured, DepthTest::less_equal, Count>;
        return;
    case DepthTest::any: break;
    }
    r.line = &line_lanes<Textured, DepthTest::any, Count>;
    r.edges = &edge_lanes<Textured, DepthTest::any, Count>;
}

void lanes_for(bool textured, DepthTest d, bool count, Rasterizers& r) {
    if (textured) return count ? lanes_for_depth<true, true>(d, r) : lanes_for_depth<true, false>(d, r);
    return count ? lanes_for_depth<false, true>(d, r) : lanes_for_depth<false, false>(d, r);
}

}  // namespace

void line_rasterizers(const PixelContext& pixels, bool lanes, Rasterizers& r) {
    r.edges = nullptr;
    const bool count = pixels.coverage != nullptr;
    // The walk keeps one offset for every buffer, so their pitches must agree, and keeps it in 32-bit
    // lanes: rows (at most k_max_target of them) times the pitch must fit.
    constexpr std::ptrdiff_t pitch_limit = (std::ptrdiff_t{1} << 31) / k_max_target;
    const bool fits = pixels.color_pitch < pitch_limit &&
                      (!pixels.depth || pixels.depth_pitch == pixels.color_pitch) &&
                      (!pixels.coverage || pixels.coverage_pitch == pixels.color_pitch);
    const bool samples = pixels.shade == Shade::texel && lanes_can_sample(pixels.sampler);
    if (lanes && fits && (pixels.shade == Shade::constant || samples)) {
        // Lines always load their texels: the draw writes no indices for them.
        const bool textured = pixels.shade == Shade::texel;
        const DepthTest d = !pixels.depth ? DepthTest::none
                            : pixels.depth_mask == (D3DCMP_LESSEQUAL - 1) ? DepthTest::less_equal
                                                                          : DepthTest::any;
        return lanes_for(textured, d, count, r);
    }
    switch (pixels.shade) {
    case Shade::constant: r.line = count ? &line<Shade::constant, true, false> : &line<Shade::constant, false, false>; return;
    case Shade::texel: r.line = count ? &line<Shade::texel, true, false> : &line<Shade::texel, false, false>; return;
    case Shade::general: break;
    }
    if (pixels.varying_diffuse) r.line = count ? &line<Shade::general, true, true> : &line<Shade::general, false, true>;
    else r.line = count ? &line<Shade::general, true, false> : &line<Shade::general, false, false>;
}

}  // namespace d3d8::raster
