// Traversal of triangles: the pixels a set-up triangle covers, row by row.
#include "d3d8/raster/traverse.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

namespace d3d8::raster {

namespace {

// The span of each row, walked down the triangle without a division per row. For each edge with
// e(px) = a px + r inside when >= 0, the bound on px moves by a fixed quotient per row plus a carry
// from an exact remainder, as in a line-drawing walk.
struct EdgeWalk {
    // Per edge: kind 1 gives a lower bound (a > 0), -1 an upper bound (a < 0), 0 a whole-row test.
    int kind[3];
    std::int64_t bound[3], rem[3], step[3], carry[3], divisor[3], r[3], b[3];

    EdgeWalk(const Triangle& t, int y) {
        for (int i = 0; i < 3; ++i) {
            const std::int64_t a = t.ex[i];
            r[i] = t.ey[i] * y + t.e0[i];
            b[i] = t.ey[i];
            if (a > 0) {
                // lo = ceil(-r / a): a lo + r = rem in [0, a).
                kind[i] = 1;
                divisor[i] = a;
                bound[i] = -quick_floor_div(r[i], a);
                rem[i] = a * bound[i] + r[i];
                // Next row: rem + b, lo - floor((rem + b) / a).
                step[i] = quick_floor_div(b[i], a);
                carry[i] = b[i] - step[i] * a;
            } else if (a < 0) {
                // hi = floor(r / A), A = -a: r - A hi = rem in [0, A).
                kind[i] = -1;
                divisor[i] = -a;
                bound[i] = quick_floor_div(r[i], -a);
                rem[i] = r[i] + a * bound[i];
                step[i] = quick_floor_div(b[i], -a);
                carry[i] = b[i] + a * step[i];
            } else {
                kind[i] = 0;
            }
        }
    }

    // The inclusive span of the current row within [lo, hi], then moves to the next row.
    void span(std::int64_t& lo, std::int64_t& hi) {
        for (int i = 0; i < 3; ++i) {
            if (kind[i] > 0) {
                lo = std::max(lo, bound[i]);
                // The carry is taken without a branch: which rows carry is no pattern a predictor learns.
                rem[i] += carry[i];
                const std::int64_t over = -static_cast<std::int64_t>(rem[i] >= divisor[i]);
                rem[i] -= divisor[i] & over;
                bound[i] += over - step[i];
            } else if (kind[i] < 0) {
                hi = std::min(hi, bound[i]);
                rem[i] += carry[i];
                const std::int64_t over = -static_cast<std::int64_t>(rem[i] >= divisor[i]);
                rem[i] -= divisor[i] & over;
                bound[i] += step[i] - over;
            } else {
                if (r[i] < 0) hi = lo - 1;
                r[i] += b[i];
            }
        }
    }
};

double at(const Plane& p, double x, double y, double ox, double oy) {
    return p.at0 + p.dx * (x - ox) + p.dy * (y - oy);
}

template <Shade K, bool Count, bool Color>
void fill(const Triangle& t, const PixelContext& c) {
    const float zs = 65535.0f;
    const Attrs step{static_cast<float>(t.z.dx * zs), static_cast<float>(t.ow.dx),
                     static_cast<float>(t.uw.dx * c.u_scale), static_cast<float>(t.vw.dx * c.v_scale),
                     {static_cast<float>(t.cw[0].dx), static_cast<float>(t.cw[1].dx),
                      static_cast<float>(t.cw[2].dx), static_cast<float>(t.cw[3].dx)}};
    EdgeWalk walk(t, t.y0);
    for (int py = t.y0; py <= t.y1; ++py) {
        std::int64_t lo = t.x0, hi = t.x1;
        walk.span(lo, hi);
        if (lo > hi) continue;
        // Row start from the plane in double, then float steps bounded by the span's own range.
        const double x = static_cast<double>(lo), y = py;
        Attrs start{static_cast<float>(at(t.z, x, y, t.origin_x, t.origin_y) * zs),
                    static_cast<float>(at(t.ow, x, y, t.origin_x, t.origin_y)),
                    static_cast<float>(at(t.uw, x, y, t.origin_x, t.origin_y) * c.u_scale),
                    static_cast<float>(at(t.vw, x, y, t.origin_x, t.origin_y) * c.v_scale),
                    {}};
        if constexpr (Color) {
            for (int k = 0; k < 4; ++k) start.cw[k] = static_cast<float>(at(t.cw[k], x, y, t.origin_x, t.origin_y));
        }
        const int x0 = static_cast<int>(lo), x1 = static_cast<int>(hi);
        for (int px = x0; px <= x1; ++px) {
            const float k = static_cast<float>(px - x0);
            Attrs a{start.z + step.z * k, start.ow + step.ow * k, start.uw + step.uw * k, start.vw + step.vw * k, {}};
            if constexpr (Color) {
                for (int n = 0; n < 4; ++n) a.cw[n] = start.cw[n] + step.cw[n] * k;
            }
            count_pixel<Count>(c, px, py);
            shade_pixel<K, Color>(c, px, py, a);
        }
    }
}

// Rows eight pixels at a time for the common case: the texel as it is (or a constant), wrapped
// power-of-two textures, any depth function.
// What the eight-lane routines share for one draw: constants of the depth test and the sampler.
struct Lanes {
    __m256i pass_less, pass_equal, pass_greater, constant, u_mask, v_mask, pitch;
    const std::uint32_t* texels;
};

// The depth test an eight-lane fill is compiled for: none, any function (read from the draw's masks),
// or LESSEQUAL, the common one, which needs a single compare.
enum DepthTest : int { k_no_depth = 0, k_any_depth = 1, k_less_equal = 2 };

// Lane masks here are sign bits: a lane whose mask has its sign bit set is not drawn. An OR of edge
// values is then a mask as it stands, with no shift and no inversion per group.
__attribute__((target("avx2"), always_inline)) inline __m256i keep_where(__m256i drawn, __m256i kept, __m256i out) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(drawn), _mm256_castsi256_ps(kept), _mm256_castsi256_ps(out)));
}

template <LaneColor C, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void shade8(const Lanes& l, std::uint32_t* color_row,
                                                                     std::uint16_t* depth_row, std::uint8_t* count_row,
                                                                     int ws, __m256i out, __m256 z, __m256 ow,
                                                                     __m256 uw, __m256 vw) {
    if constexpr (Count) {
        for (unsigned bits = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(out))) & 0xFFu; bits;
             bits &= bits - 1)
            ++count_row[ws + __builtin_ctz(bits)];
    }
    __m256i stored{}, incoming{}, fail = out;
    if constexpr (Depth) {
        // z arrives with the rounding's half already added: clamped to [0.5, 65535.5] it truncates to
        // round(clamp(z, 0, 65535)), and a NaN takes the lower bound.
        incoming = _mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_max_ps(z, _mm256_set1_ps(0.5f)), _mm256_set1_ps(65535.5f)));
        stored = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(depth_row + ws)));
        const __m256i greater = _mm256_cmpgt_epi32(incoming, stored);
        if constexpr (Depth == k_less_equal) {
            fail = _mm256_or_si256(greater, out);
        } else {
            const __m256i less = _mm256_cmpgt_epi32(stored, incoming);
            const __m256i equal = _mm256_cmpeq_epi32(incoming, stored);
            const __m256i ok = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(less, l.pass_less), _mm256_and_si256(equal, l.pass_equal)),
                _mm256_and_si256(greater, l.pass_greater));
            fail = _mm256_or_si256(_mm256_xor_si256(ok, _mm256_set1_epi32(-1)), out);
        }
        // No way out when every lane fails: which groups do follows no pattern a predictor learns,
        // and the mispredicted branch costs more than the texels it would save.
    }
    if constexpr (Depth && Write) {
        // Under LESSEQUAL a drawn lane keeps the smaller depth, so its blend needs only the coverage.
        const __m256i merged = Depth == k_less_equal ? keep_where(_mm256_min_epi32(stored, incoming), stored, out)
                                                     : keep_where(incoming, stored, fail);
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(merged), _mm256_extracti128_si256(merged, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth_row + ws), packed);
    }
    __m256i color = l.constant;
    if constexpr (C != LaneColor::constant) {
        // No clamp before the conversion: what it cannot represent (NaN too) becomes 0x80000000, which
        // the power-of-two mask turns to texel 0.
        const __m256 w = _mm256_div_ps(_mm256_set1_ps(1.0f), ow);
        const __m256i iu = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(uw, w))), l.u_mask);
        const __m256i iv = _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(vw, w))), l.v_mask);
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(iv, l.pitch), iu);
        // Every lane's texel lies inside the texture (the wrap masks it), drawn or not.
        if constexpr (C == LaneColor::texel_index) color = index;
        else color = _mm256_or_si256(fetch8(l.texels, index), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    }
    __m256i* dst = reinterpret_cast<__m256i*>(color_row + ws);
    _mm256_storeu_si256(dst, keep_where(color, _mm256_loadu_si256(dst), fail));
}

__attribute__((target("avx2,fma"))) Lanes make_lanes(const PixelContext& c) {
    Lanes l;
    l.pass_less = _mm256_set1_epi32((c.depth_mask & 1u) ? -1 : 0);
    l.pass_equal = _mm256_set1_epi32((c.depth_mask & 2u) ? -1 : 0);
    l.pass_greater = _mm256_set1_epi32((c.depth_mask & 4u) ? -1 : 0);
    l.constant = _mm256_set1_epi32(static_cast<int>(c.constant | 0xFF000000u));
    l.u_mask = _mm256_set1_epi32(c.sampler.width - 1);
    l.v_mask = _mm256_set1_epi32(c.sampler.height - 1);
    l.pitch = _mm256_set1_epi32(static_cast<int>(c.sampler.pitch));
    l.texels = c.sampler.texels;
    return l;
}

// Small triangles (the water's are some 5 x 10 pixels): edge functions for eight columns at a time in
// 32-bit lanes, relative to the box's corner, stepped one row at a time; no span is worked out per row.
// Lanes run from the box's left column (or end at the row's end), and those outside the box are masked.

// The triangle in lane l of a batch, one window wide or two, each window drawn down its own rows.
template <LaneColor C, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void small_rows(const SmallBatch& s, int l,
                                                                         const PixelContext& c, const Lanes& lanes) {
    const int x0 = s.x0[l], y0 = s.y0[l], x1 = s.x1[l];
    const int row_width = c.row_width;
    const std::ptrdiff_t color_pitch = c.color_pitch, depth_pitch = c.depth_pitch, count_pitch = c.coverage_pitch;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 lane_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 dz = _mm256_set1_ps(s.step_y[0][l]), dow = _mm256_set1_ps(s.step_y[1][l]),
                 duw = _mm256_set1_ps(s.step_y[2][l]), dvw = _mm256_set1_ps(s.step_y[3][l]);
    __m256i step[3];
    for (int i = 0; i < 3; ++i) step[i] = _mm256_set1_epi32(s.e_dy[i][l]);
    // Every row is drawn, an empty one with every lane masked: a branch would follow no pattern a
    // predictor learns, and a window's rows are rarely empty.
    const auto down = [&](int w) __attribute__((target("avx2,fma"), always_inline)) {
        const int gx = x0 + 8 * w, first = s.row_first[w][l];
        const int ws = std::min(gx, row_width - 8);
        // Columns of this window outside the box, or drawn by the window before (one clamped to the row's
        // end overlaps it).
        const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(ws), lane);
        const __m256i out_box = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(gx), xi),
                                                _mm256_cmpgt_epi32(xi, _mm256_set1_epi32(x1)));
        const __m256i cols = _mm256_sub_epi32(xi, _mm256_set1_epi32(x0));
        __m256i e[3];
        for (int i = 0; i < 3; ++i)
            e[i] = _mm256_add_epi32(_mm256_set1_epi32(s.e_corner[i][l] + first * s.e_dy[i][l]),
                                    _mm256_mullo_epi32(cols, _mm256_set1_epi32(s.e_dx[i][l])));
        const float(&at)[4][8] = s.window[w];
        const __m256 z = _mm256_add_ps(_mm256_set1_ps(at[0][l] + 0.5f), _mm256_mul_ps(_mm256_set1_ps(s.step_x[0][l]), lane_f));
        const __m256 ow = _mm256_add_ps(_mm256_set1_ps(at[1][l]), _mm256_mul_ps(_mm256_set1_ps(s.step_x[1][l]), lane_f));
        const __m256 uw = _mm256_add_ps(_mm256_set1_ps(at[2][l]), _mm256_mul_ps(_mm256_set1_ps(s.step_x[2][l]), lane_f));
        const __m256 vw = _mm256_add_ps(_mm256_set1_ps(at[3][l]), _mm256_mul_ps(_mm256_set1_ps(s.step_x[3][l]), lane_f));
        // Row pointers stepped by their pitches: the loop's stores could otherwise alias the context, which
        // would be read again for every row.
        const std::ptrdiff_t y = y0 + first;
        std::uint32_t* color_row = c.color + y * color_pitch;
        std::uint16_t* depth_row = Depth ? c.depth + y * depth_pitch : nullptr;
        std::uint8_t* count_row = Count ? c.coverage + y * count_pitch : nullptr;
        __m256 j = _mm256_set1_ps(static_cast<float>(first));
        for (int rows = s.row_last[w][l] - first + 1; rows > 0; --rows, j = _mm256_add_ps(j, _mm256_set1_ps(1.0f))) {
            // A lane is in when all three edge values are >= 0 and it lies in the box.
            const __m256i out = _mm256_or_si256(_mm256_or_si256(e[0], e[1]), _mm256_or_si256(e[2], out_box));
            shade8<C, Depth, Write, Count>(lanes, color_row, depth_row, count_row, ws, out, _mm256_fmadd_ps(dz, j, z),
                                           _mm256_fmadd_ps(dow, j, ow), _mm256_fmadd_ps(duw, j, uw),
                                           _mm256_fmadd_ps(dvw, j, vw));
            for (int i = 0; i < 3; ++i) e[i] = _mm256_add_epi32(e[i], step[i]);
            color_row += color_pitch;
            if constexpr (Depth) depth_row += depth_pitch;
            if constexpr (Count) count_row += count_pitch;
        }
    };
    down(0);
    if (s.kind[l] == SmallKind::two_windows) down(1);
}

// The span walk's 32-bit bounds: an extent under 2^14 sub-pixels makes edge steps below 2^22 and edge
// values on the box's first column, over its 64 rows, below 2^30.
static_assert(k_batch_extent <= (1 << 14), "the span walk's values fit 32-bit lanes and double quotients");

// Wider boxes: a window of eight columns down such a box crosses the triangle in a few of its rows only,
// and which is no pattern a predictor learns. Each row's span comes from the edges instead, walked down
// the box without a division per row, and is drawn eight columns at a time from its first pixel.
template <LaneColor C, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void span_rows(const SmallBatch& s, int l,
                                                                        const PixelContext& c, const Lanes& lanes) {
    const int x0 = s.x0[l], y0 = s.y0[l], x1 = s.x1[l], y1 = s.y1[l];
    const int row_width = c.row_width;
    // Edge i holds column x0 + cx of row y0 + j where r = e + a cx + b j >= 0. With A = |a| and
    // f = floor(r / A) on column 0, that is cx >= -f where a > 0 and cx <= f where a < 0; from row to row
    // f steps by q = floor(b / A) and a carry from the remainder. A level edge (a = 0) bounds the rows: one
    // above the triangle is a top edge, which every row of the box holds; one below can leave out the last.
    int last = y1 - y0;
    for (int i = 0; i < 3; ++i) {
        if (s.e_dx[i][l] == 0 && s.e_dy[i][l] < 0)
            last = std::min(last, static_cast<int>(quick_floor_div(s.e_corner[i][l], -std::int64_t{s.e_dy[i][l]})));
    }
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    const __m128i a = _mm_setr_epi32(s.e_dx[0][l], s.e_dx[1][l], s.e_dx[2][l], 0);
    const __m128i b = _mm_setr_epi32(s.e_dy[0][l], s.e_dy[1][l], s.e_dy[2][l], 0);
    const __m128i e = _mm_setr_epi32(s.e_corner[0][l], s.e_corner[1][l], s.e_corner[2][l], 0);
    const __m128i divisor = _mm_max_epi32(_mm_abs_epi32(a), one);
    // floor(n / A) from the double quotient, and n - A floor(n / A). It is exact: A is 1 or at least 256
    // (a whole pixel's step) and below 2^22, |n| below 2^30, so a quotient that is not whole lies more
    // than 2^-22 from the next whole number and its double within 2^-31 of it.
    const auto floor_div = [&](__m128i n, __m128i& rem) __attribute__((target("avx2,fma"), always_inline)) {
        const __m128i f = _mm256_cvttpd_epi32(
            _mm256_floor_pd(_mm256_div_pd(_mm256_cvtepi32_pd(n), _mm256_cvtepi32_pd(divisor))));
        rem = _mm_sub_epi32(n, _mm_mullo_epi32(f, divisor));
        return f;
    };
    __m128i rem, carry;
    const __m128i g = _mm_sub_epi32(zero, floor_div(e, rem));
    const __m128i q = floor_div(b, carry);
    // -f side by side: lanes 0-3 the lower bounds (lane 3 the box's first column), lanes 4-7 the upper
    // bounds (lane 7 the box's last column), so that the largest of each half is the row's first column
    // and minus its last. A lane that bounds nothing holds a value below every bound and never moves.
    const __m128i lower = _mm_cmpgt_epi32(a, zero), upper = _mm_cmpgt_epi32(zero, a);
    constexpr int k_none = -(1 << 30);
    __m256i bound = _mm256_setr_m128i(_mm_blendv_epi8(_mm_setr_epi32(k_none, k_none, k_none, 0), g, lower),
                                      _mm_blendv_epi8(_mm_setr_epi32(k_none, k_none, k_none, x0 - x1), g, upper));
    const auto sides = [&](__m128i v) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_setr_m128i(_mm_and_si128(v, lower), _mm_and_si128(v, upper));
    };
    __m256i remainder = sides(rem);
    const __m256i quotient = sides(q), step = sides(carry), wrap = sides(divisor), below = sides(_mm_sub_epi32(divisor, one));
    // The spans first, so that the walk and the drawing do not compete for registers.
    alignas(32) std::int32_t span[2][k_small_box];
    for (int row = 0; row <= last; ++row) {
        __m256i m = _mm256_max_epi32(bound, _mm256_shuffle_epi32(bound, 0x4E));
        m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
        span[0][row] = _mm256_cvtsi256_si32(m);
        span[1][row] = -_mm_cvtsi128_si32(_mm256_extracti128_si256(m, 1));
        const __m256i next = _mm256_add_epi32(remainder, step);
        const __m256i over = _mm256_cmpgt_epi32(next, below);
        remainder = _mm256_sub_epi32(next, _mm256_and_si256(wrap, over));
        bound = _mm256_add_epi32(_mm256_sub_epi32(bound, quotient), over);
    }

    const std::ptrdiff_t color_pitch = c.color_pitch, depth_pitch = c.depth_pitch, count_pitch = c.coverage_pitch;
    std::uint32_t* color_row = c.color + y0 * color_pitch;
    std::uint16_t* depth_row = Depth ? c.depth + y0 * depth_pitch : nullptr;
    std::uint8_t* count_row = Count ? c.coverage + y0 * count_pitch : nullptr;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 lane_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    // Values at a column come from those at the first window's start.
    const int last_start = row_width - 8, ws0 = std::min(x0, last_start);
    __m256 base[4], dx[4], dy[4], dx8[4];
    for (int k = 0; k < 4; ++k) {
        dx[k] = _mm256_set1_ps(s.step_x[k][l]);
        dy[k] = _mm256_set1_ps(s.step_y[k][l]);
        dx8[k] = _mm256_mul_ps(dx[k], _mm256_set1_ps(8.0f));
        base[k] = _mm256_add_ps(_mm256_set1_ps(s.window[0][k][l] + (k == 0 ? 0.5f : 0.0f)), _mm256_mul_ps(dx[k], lane_f));
    }
    __m256 j = _mm256_setzero_ps();
    for (int row = 0; row <= last; ++row, j = _mm256_add_ps(j, _mm256_set1_ps(1.0f))) {
        const int lo = span[0][row], hi = span[1][row];
        if (lo <= hi) {
            int gx = x0 + lo;
            const __m256 along = _mm256_set1_ps(static_cast<float>(gx - ws0));
            __m256 at[4];
            for (int k = 0; k < 4; ++k) at[k] = _mm256_fmadd_ps(dx[k], along, _mm256_fmadd_ps(dy[k], j, base[k]));
            // left: the span's columns from gx on, less one; lanes past it are masked by their sign.
            for (int left = hi - lo; left >= 0; left -= 8, gx += 8) {
                if (gx > last_start) {
                    // The last window slides back to end at the row's end; its first lanes were drawn.
                    const int back = gx - last_start;
                    const __m256i out = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(left + back), lane),
                                                        _mm256_sub_epi32(lane, _mm256_set1_epi32(back)));
                    const __m256 by = _mm256_set1_ps(static_cast<float>(-back));
                    shade8<C, Depth, Write, Count>(
                        lanes, color_row, depth_row, count_row, last_start, out, _mm256_fmadd_ps(dx[0], by, at[0]),
                        _mm256_fmadd_ps(dx[1], by, at[1]), _mm256_fmadd_ps(dx[2], by, at[2]), _mm256_fmadd_ps(dx[3], by, at[3]));
                    break;
                }
                shade8<C, Depth, Write, Count>(lanes, color_row, depth_row, count_row, gx,
                                               _mm256_sub_epi32(_mm256_set1_epi32(left), lane), at[0], at[1], at[2], at[3]);
                for (int k = 0; k < 4; ++k) at[k] = _mm256_add_ps(at[k], dx8[k]);
            }
        }
        color_row += color_pitch;
        if constexpr (Depth) depth_row += depth_pitch;
        if constexpr (Count) count_row += count_pitch;
    }
}

template <LaneColor C, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"))) int fill_batch(const SmallBatch& s, int from, int n, const PixelContext& c) {
    const Lanes lanes = make_lanes(c);
    for (int l = from; l < n; ++l) {
        switch (s.kind[l]) {
        case SmallKind::skip: break;
        case SmallKind::other: return l;
        case SmallKind::one_window:
        case SmallKind::two_windows: small_rows<C, Depth, Write, Count>(s, l, c, lanes); break;
        case SmallKind::spans: span_rows<C, Depth, Write, Count>(s, l, c, lanes); break;
        }
    }
    return n;
}

}  // namespace

__attribute__((target("avx2,fma"))) bool small_record(const Triangle& t, const PixelContext& c, SmallBatch& s, int l) {
    if (t.x1 - t.x0 >= k_small_box || t.y1 - t.y0 >= k_small_box) return false;
    // e at the box corner and its steps; with the box under 64 pixels they fit 32-bit lanes when the
    // corner's values do, which is checked rather than assumed.
    for (int i = 0; i < 3; ++i) {
        const std::int64_t e = t.ex[i] * t.x0 + t.ey[i] * t.y0 + t.e0[i];
        const std::int64_t reach = std::abs(e) + (std::abs(t.ex[i]) + std::abs(t.ey[i])) * (k_small_box + 8);
        if (reach >= (std::int64_t{1} << 31)) return false;
        s.e_corner[i][l] = static_cast<std::int32_t>(e);
        s.e_dx[i][l] = static_cast<std::int32_t>(t.ex[i]);
        s.e_dy[i][l] = static_cast<std::int32_t>(t.ey[i]);
    }
    s.x0[l] = t.x0, s.y0[l] = t.y0, s.x1[l] = t.x1, s.y1[l] = t.y1;
    // The rows each window can hold, as setup_small_batch finds them.
    const int width = t.x1 - t.x0;
    for (int w = 0; w < 2; ++w) {
        const std::int64_t c_lo = 8 * w, c_hi = std::min(8 * w + 7, width);
        std::int64_t first = 0, last = t.y1 - t.y0;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t a = s.e_dx[i][l], b = s.e_dy[i][l];
            const std::int64_t n = s.e_corner[i][l] + std::max(a * c_lo, a * c_hi);
            if (b > 0) first = std::max(first, -quick_floor_div(n, b));
            else if (b < 0) last = std::min(last, quick_floor_div(n, -b));
            else if (n < 0) last = -1;
        }
        s.row_first[w][l] = static_cast<std::int32_t>(std::min(first, std::int64_t{t.y1 - t.y0} + 1));
        s.row_last[w][l] = static_cast<std::int32_t>(last);
    }
    const double zs = 65535.0, us = c.u_scale, vs = c.v_scale;
    const __m256d at0 = _mm256_setr_pd(t.z.at0 * zs, t.ow.at0, t.uw.at0 * us, t.vw.at0 * vs);
    const __m256d ddx = _mm256_setr_pd(t.z.dx * zs, t.ow.dx, t.uw.dx * us, t.vw.dx * vs);
    const __m256d ddy = _mm256_setr_pd(t.z.dy * zs, t.ow.dy, t.uw.dy * us, t.vw.dy * vs);
    alignas(16) float f[4];
    const auto spread = [&](__m128 v, float (&to)[4][8]) __attribute__((target("avx2,fma"))) {
        _mm_store_ps(f, v);
        for (int k = 0; k < 4; ++k) to[k][l] = f[k];
    };
    spread(_mm256_cvtpd_ps(ddx), s.step_x);
    spread(_mm256_cvtpd_ps(ddy), s.step_y);
    // The first two windows' attributes at their first lane on the box's first row, from the planes in double.
    for (int k = 0, gx = t.x0; k < 2; ++k, gx += 8) {
        const double ws = std::min(gx, c.row_width - 8);
        spread(_mm256_cvtpd_ps(_mm256_add_pd(at0, _mm256_add_pd(_mm256_mul_pd(ddx, _mm256_set1_pd(ws - t.origin_x)),
                                                                _mm256_mul_pd(ddy, _mm256_set1_pd(t.y0 - t.origin_y))))),
               s.window[k]);
    }
    s.kind[l] = width < 8                                     ? SmallKind::one_window
                : width < 16 && t.x0 + 16 <= c.row_width ? SmallKind::two_windows
                                                         : SmallKind::spans;
    return true;
}

namespace {

template <LaneColor C, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"))) bool fill_small(const Triangle& t, const PixelContext& c, const Lanes& l) {
    SmallBatch s;
    if (!small_record(t, c, s, 0)) return false;
    if (s.kind[0] == SmallKind::spans) span_rows<C, Depth, Write, Count>(s, 0, c, l);
    else small_rows<C, Depth, Write, Count>(s, 0, c, l);
    return true;
}

template <LaneColor C, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"))) void fill_vector(const Triangle& t, const PixelContext& c) {
    const Lanes l = make_lanes(c);
    if (fill_small<C, Depth, Write, Count>(t, c, l)) return;
    const int row_width = c.row_width;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);

    // The four planes side by side: depth * 65535, 1/w, u * width / w, v * height / w.
    const double zs = 65535.0, us = c.u_scale, vs = c.v_scale;
    const __m256d at0 = _mm256_setr_pd(t.z.at0 * zs, t.ow.at0, t.uw.at0 * us, t.vw.at0 * vs);
    const __m256d ddx = _mm256_setr_pd(t.z.dx * zs, t.ow.dx, t.uw.dx * us, t.vw.dx * vs);
    const __m256d ddy = _mm256_setr_pd(t.z.dy * zs, t.ow.dy, t.uw.dy * us, t.vw.dy * vs);
    alignas(16) float step[4];
    _mm_store_ps(step, _mm256_cvtpd_ps(ddx));
    const __m256 dz = _mm256_set1_ps(step[0]), dow = _mm256_set1_ps(step[1]);
    const __m256 duw = _mm256_set1_ps(step[2]), dvw = _mm256_set1_ps(step[3]);

    EdgeWalk walk(t, t.y0);
    for (int py = t.y0; py <= t.y1; ++py) {
        std::int64_t lo = t.x0, hi = t.x1;
        walk.span(lo, hi);
        if (lo > hi) continue;
        const int x_begin = static_cast<int>(lo), x_end = static_cast<int>(hi) + 1;
        // Row start from the planes in double, then float steps bounded by the span's own range.
        const __m256d row = _mm256_add_pd(
            at0, _mm256_add_pd(_mm256_mul_pd(ddx, _mm256_set1_pd(lo - t.origin_x)), _mm256_mul_pd(ddy, _mm256_set1_pd(py - t.origin_y))));
        alignas(16) float start[4];
        _mm_store_ps(start, _mm256_cvtpd_ps(row));
        const __m256 z0 = _mm256_set1_ps(start[0] + 0.5f), ow0 = _mm256_set1_ps(start[1]);
        const __m256 uw0 = _mm256_set1_ps(start[2]), vw0 = _mm256_set1_ps(start[3]);
        std::uint32_t* color_row = c.color + py * c.color_pitch;
        std::uint16_t* depth_row = Depth ? c.depth + py * c.depth_pitch : nullptr;
        const __m256i end_last = _mm256_set1_epi32(x_end - 1);
        // Eight-pixel windows; one that would pass the row's end slides back to end there, and lanes
        // outside the span are written back unchanged, so nothing outside [0, width) is touched.
        for (int gx = x_begin; gx < x_end; gx += 8) {
            const int ws = std::min(gx, row_width - 8);
            const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(ws), lane);
            const __m256i out =
                _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(gx), xi), _mm256_cmpgt_epi32(xi, end_last));
            const __m256 k = _mm256_cvtepi32_ps(_mm256_sub_epi32(xi, _mm256_set1_epi32(x_begin)));
            shade8<C, Depth, Write, Count>(l, color_row, depth_row,
                                           Count ? c.coverage + py * c.coverage_pitch : nullptr, ws, out,
                                           _mm256_add_ps(z0, _mm256_mul_ps(dz, k)),
                                           _mm256_add_ps(ow0, _mm256_mul_ps(dow, k)),
                                           _mm256_add_ps(uw0, _mm256_mul_ps(duw, k)),
                                           _mm256_add_ps(vw0, _mm256_mul_ps(dvw, k)));
        }
    }
}

template <LaneColor C, int Depth, bool Write, bool Count>
void set_vector(Rasterizers& r) {
    r.fill = &fill_vector<C, Depth, Write, Count>;
    r.fill_batch = &fill_batch<C, Depth, Write, Count>;
}

template <LaneColor C, bool Count>
void pick_vector(const PixelContext& c, Rasterizers& r) {
    if (!c.depth) return set_vector<C, k_no_depth, false, Count>(r);
    if (c.depth_mask == (D3DCMP_LESSEQUAL - 1)) {
        return c.depth_write ? set_vector<C, k_less_equal, true, Count>(r)
                             : set_vector<C, k_less_equal, false, Count>(r);
    }
    return c.depth_write ? set_vector<C, k_any_depth, true, Count>(r)
                         : set_vector<C, k_any_depth, false, Count>(r);
}

bool& vector_spans_on() {
    static bool on = vector_spans_available();
    return on;
}

template <Shade K, bool Count, bool Color>
Rasterizers pick() {
    return Rasterizers{&fill<K, Count, Color>, nullptr, nullptr, nullptr};
}

template <bool Count>
Rasterizers pick_shade(const PixelContext& c) {
    switch (c.shade) {
    case Shade::constant: return pick<Shade::constant, Count, false>();
    case Shade::texel: return pick<Shade::texel, Count, false>();
    case Shade::general: break;
    }
    return c.varying_diffuse ? pick<Shade::general, Count, true>() : pick<Shade::general, Count, false>();
}

}  // namespace

bool vector_spans_available() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void use_vector_spans(bool on) { vector_spans_on() = on && vector_spans_available(); }

bool vector_spans_in_use() { return vector_spans_on(); }

Rasterizers rasterizers_for(const PixelContext& pixels) {
    Rasterizers r = pixels.coverage ? pick_shade<true>(pixels) : pick_shade<false>(pixels);
    const bool plain_wrap = lanes_can_sample(pixels.sampler);
    // The branch-free lines go with the eight-lane fills, and are tested with them.
    line_rasterizers(pixels, vector_spans_on(), r);
    if (vector_spans_on() && pixels.row_width >= 8) {
        const bool count = pixels.coverage != nullptr;
        if (pixels.shade == Shade::constant) {
            if (count) pick_vector<LaneColor::constant, true>(pixels, r);
            else pick_vector<LaneColor::constant, false>(pixels, r);
        } else if (pixels.shade == Shade::texel && plain_wrap && pixels.texel_indices) {
            if (count) pick_vector<LaneColor::texel_index, true>(pixels, r);
            else pick_vector<LaneColor::texel_index, false>(pixels, r);
        } else if (pixels.shade == Shade::texel && plain_wrap) {
            if (count) pick_vector<LaneColor::texel, true>(pixels, r);
            else pick_vector<LaneColor::texel, false>(pixels, r);
        }
    }
    return r;
}

}  // namespace d3d8::raster
