// Traversal of triangles: the pixels a set-up triangle covers, row by row.
#include "d3d8/raster/traverse.h"
#include "d3d8/raster/window_rows.h"

#include <algorithm>
#include <cmath>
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

// floor(t) as an int, or t truncated when the draw's texture coordinates are all >= 0 (Trunc): a value
// below 0 there comes only from rounding near a vertex or edge at 0, whose texel is 0, where floor would
// take the far end's. Two instructions a group fewer.
template <bool Trunc>
__attribute__((target("avx2"), always_inline)) inline __m256i texel_coordinate(__m256 t) {
    if constexpr (Trunc) return _mm256_cvttps_epi32(t);
    else return _mm256_cvttps_epi32(_mm256_floor_ps(t));
}

template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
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
        // round(clamp(z, 0, 65535)), and a NaN takes the lower bound. LESSEQUAL is compiled for depths in
        // [0, 1] only, where no drawn lane needs the clamp: its depth lies between its vertices' up to
        // rounding far below a step, and a truncation toward 0 of a value a little below 0.5 or 65535.5
        // gives what the clamp would. An undrawn lane's value (a NaN too) is neither stored nor drawn.
        const __m256 low = _mm256_set1_ps(0.5f), high = _mm256_set1_ps(65535.5f);
        if constexpr (Depth == k_less_equal) incoming = _mm256_cvttps_epi32(z);
        else incoming = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(z, low), high));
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
        const __m256i iu = _mm256_and_si256(texel_coordinate<Trunc>(_mm256_mul_ps(uw, w)), l.u_mask);
        const __m256i iv = _mm256_and_si256(texel_coordinate<Trunc>(_mm256_mul_ps(vw, w)), l.v_mask);
        // Truncating, v comes scaled by the pitch as well, and its mask clears the row's fraction.
        const __m256i index = _mm256_add_epi32(Trunc ? iv : _mm256_mullo_epi32(iv, l.pitch), iu);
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
    l.v_mask = _mm256_set1_epi32((c.sampler.height - 1) * (c.coords_in_range ? static_cast<int>(c.sampler.pitch) : 1));
    l.pitch = _mm256_set1_epi32(static_cast<int>(c.sampler.pitch));
    l.texels = c.sampler.texels;
    return l;
}

// Edge i of the triangle in lane l of a batch at column col and row row of its box. A window past the
// box's rows (one that is empty) may wrap; it is never drawn.
inline std::int32_t edge_at(const SmallBatch& s, int l, int col, int row, int i) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(s.e_corner[i][l]) +
                                     static_cast<std::uint32_t>(col) * static_cast<std::uint32_t>(s.e_dx[i][l]) +
                                     static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(s.e_dy[i][l]));
}

// Small triangles (the water's are some 5 x 10 pixels): edge functions for eight columns at a time in
// 32-bit lanes, relative to the box's corner, stepped one row at a time; no span is worked out per row.
// Lanes run from the box's left column (or end at the row's end), and those outside the box are masked.

// What the windows of the triangle in lane l of a batch share, made once for all of them: its edges' and
// attributes' steps from lane to lane and from row to row.
struct TriangleLanes {
    __m256i e_lane[3], e_row[3];
    __m256 at_lane[4], at_row[4];
};

__attribute__((target("avx2,fma"), always_inline)) inline TriangleLanes triangle_lanes(const SmallBatch& s, int l) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 lane_f = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    TriangleLanes t;
    for (int i = 0; i < 3; ++i) {
        t.e_lane[i] = _mm256_mullo_epi32(lane, _mm256_set1_epi32(s.e_dx[i][l]));
        t.e_row[i] = _mm256_set1_epi32(s.e_dy[i][l]);
    }
    for (int k = 0; k < 4; ++k) {
        t.at_lane[k] = _mm256_mul_ps(_mm256_set1_ps(s.step_x[k][l]), lane_f);
        t.at_row[k] = _mm256_set1_ps(s.step_y[k][l]);
    }
    return t;
}

// Window w of the triangle in lane l of a batch: eight columns from ws (x0 + 8 w, or ending at the row's
// end) down the box's rows first to last. at and e_at hold the attributes at the window's first column on
// the box's first row, and the edge values there on row first. Every row is drawn, an empty one with every
// lane masked: a branch would follow no pattern a predictor learns, and a window's rows are rarely empty.
template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void window_down(const SmallBatch& s, int l,
                                                                          const PixelContext& c, const Lanes& lanes,
                                                                          const TriangleLanes& t, int w, int ws,
                                                                          int first, int last, const float (&at)[4],
                                                                          const std::int32_t (&e_at)[3]) {
    // A window its edges leave no row (one in 25 of the water's) costs no set-up.
    if (first > last) return;
    const int x1 = s.x1[l], gx = s.x0[l] + 8 * w;
    const std::ptrdiff_t color_pitch = c.color_pitch, depth_pitch = c.depth_pitch, count_pitch = c.coverage_pitch;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Columns of this window outside the box, or drawn by the window before (one clamped to the row's end
    // overlaps it).
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(ws), lane);
    const __m256i out_box = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(gx), xi),
                                            _mm256_cmpgt_epi32(xi, _mm256_set1_epi32(x1)));
    __m256i e[3], step[3] = {_mm256_andnot_si256(out_box, t.e_row[0]), t.e_row[1], t.e_row[2]};
    for (int i = 0; i < 3; ++i) e[i] = _mm256_add_epi32(_mm256_set1_epi32(e_at[i]), t.e_lane[i]);
    // Lanes outside the box hold their first edge at -1, unstepped, so that a row's mask is the OR of its
    // three edges.
    e[0] = _mm256_or_si256(e[0], out_box);
    const __m256 z = _mm256_add_ps(_mm256_set1_ps(at[0] + 0.5f), t.at_lane[0]);
    const __m256 ow = _mm256_add_ps(_mm256_set1_ps(at[1]), t.at_lane[1]);
    const __m256 uw = _mm256_add_ps(_mm256_set1_ps(at[2]), t.at_lane[2]);
    const __m256 vw = _mm256_add_ps(_mm256_set1_ps(at[3]), t.at_lane[3]);
    // Row pointers stepped by their pitches: the loop's stores could otherwise alias the context, which
    // would be read again for every row.
    const std::ptrdiff_t y = s.y0[l] + first;
    std::uint32_t* color_row = c.color + y * color_pitch;
    std::uint16_t* depth_row = Depth ? c.depth + y * depth_pitch : nullptr;
    std::uint8_t* count_row = Count ? c.coverage + y * count_pitch : nullptr;
    __m256 j = _mm256_set1_ps(static_cast<float>(first));
    for (int rows = last - first + 1; rows > 0; --rows, j = _mm256_add_ps(j, _mm256_set1_ps(1.0f))) {
        // A lane is in when all three edge values are >= 0.
        const __m256i out = _mm256_or_si256(_mm256_or_si256(e[0], e[1]), e[2]);
        shade8<C, Trunc, Depth, Write, Count>(lanes, color_row, depth_row, count_row, ws, out,
                                              _mm256_fmadd_ps(t.at_row[0], j, z), _mm256_fmadd_ps(t.at_row[1], j, ow),
                                              _mm256_fmadd_ps(t.at_row[2], j, uw), _mm256_fmadd_ps(t.at_row[3], j, vw));
        for (int i = 0; i < 3; ++i) e[i] = _mm256_add_epi32(e[i], step[i]);
        color_row += color_pitch;
        if constexpr (Depth) depth_row += depth_pitch;
        if constexpr (Count) count_row += count_pitch;
    }
}

// The triangle in lane l of a batch, one window wide or two.
template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void small_rows(const SmallBatch& s, int l,
                                                                         const PixelContext& c, const Lanes& lanes) {
    const int windows = s.kind[l] == SmallKind::two_windows ? 2 : 1;
    const TriangleLanes t = triangle_lanes(s, l);
    for (int w = 0; w < windows; ++w) {
        const float at[4] = {s.window[w][0][l], s.window[w][1][l], s.window[w][2][l], s.window[w][3][l]};
        const std::int32_t e_at[3] = {s.e_window[w][0][l], s.e_window[w][1][l], s.e_window[w][2][l]};
        window_down<C, Trunc, Depth, Write, Count>(s, l, c, lanes, t, w, s.window_x[w][l], s.row_first[w][l],
                                                   s.row_last[w][l], at, e_at);
    }
}

// window_rows' bounds: an extent under 2^14 sub-pixels makes edge steps below 2^22 and edge values over
// the box's 64 columns and rows below 2^30, where floor_div8 is exact.
static_assert(k_batch_extent <= (1 << 14), "the windows' row bounds fit 32-bit lanes and exact quotients");

// A wider box by all its windows, each down the rows it can hold, worked out here for all the windows at
// once; a window's attributes are the first window's moved along.
template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"), always_inline)) inline void wide_rows(const SmallBatch& s, int l,
                                                                        const PixelContext& c, const Lanes& lanes) {
    const int x0 = s.x0[l], width = s.x1[l] - x0;
    __m256i e[3], a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = _mm256_set1_epi32(s.e_corner[i][l]);
        a[i] = _mm256_set1_epi32(s.e_dx[i][l]);
        b[i] = _mm256_set1_epi32(s.e_dy[i][l]);
    }
    const __m256i c_lo[1] = {_mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56)};
    const __m256i c_hi[1] = {
        _mm256_min_epi32(_mm256_add_epi32(c_lo[0], _mm256_set1_epi32(7)), _mm256_set1_epi32(width))};
    __m256i first[1], last[1];
    window_rows(e, a, b, c_lo, c_hi, _mm256_set1_epi32(s.y1[l] - s.y0[l]), first, last);
    alignas(32) std::int32_t row_first[8], row_last[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(row_first), first[0]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(row_last), last[0]);
    const int ws0 = std::min(x0, c.row_width - 8);
    const TriangleLanes t = triangle_lanes(s, l);
    for (int w = 0; w <= width / 8; ++w) {
        const int ws = std::min(x0 + 8 * w, c.row_width - 8);
        const float along = static_cast<float>(ws - ws0);
        float at[4];
        for (int k = 0; k < 4; ++k) at[k] = std::fma(s.step_x[k][l], along, s.window[0][k][l]);
        const std::int32_t e_at[3] = {edge_at(s, l, ws - x0, row_first[w], 0), edge_at(s, l, ws - x0, row_first[w], 1),
                                      edge_at(s, l, ws - x0, row_first[w], 2)};
        window_down<C, Trunc, Depth, Write, Count>(s, l, c, lanes, t, w, ws, row_first[w], row_last[w], at, e_at);
    }
}

template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"))) int fill_batch(const SmallBatch& s, int from, int n, const PixelContext& c) {
    const Lanes lanes = make_lanes(c);
    for (int l = from; l < n; ++l) {
        switch (s.kind[l]) {
        case SmallKind::skip: break;
        case SmallKind::other: return l;
        case SmallKind::one_window:
        case SmallKind::two_windows: small_rows<C, Trunc, Depth, Write, Count>(s, l, c, lanes); break;
        case SmallKind::wide: wide_rows<C, Trunc, Depth, Write, Count>(s, l, c, lanes); break;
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
        s.window_x[w][l] = std::min(t.x0 + 8 * w, c.row_width - 8);
        for (int i = 0; i < 3; ++i)
            s.e_window[w][i][l] = edge_at(s, l, s.window_x[w][l] - t.x0, s.row_first[w][l], i);
    }
    const double zs = 65535.0, us = c.u_scale, vs = c.lane_v_scale();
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
                                                         : SmallKind::wide;
    return true;
}

namespace {

template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"))) bool fill_small(const Triangle& t, const PixelContext& c, const Lanes& l) {
    SmallBatch s;
    if (!small_record(t, c, s, 0)) return false;
    if (s.kind[0] == SmallKind::wide) wide_rows<C, Trunc, Depth, Write, Count>(s, 0, c, l);
    else small_rows<C, Trunc, Depth, Write, Count>(s, 0, c, l);
    return true;
}

template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
__attribute__((target("avx2,fma"))) void fill_vector(const Triangle& t, const PixelContext& c) {
    const Lanes l = make_lanes(c);
    if (fill_small<C, Trunc, Depth, Write, Count>(t, c, l)) return;
    const int row_width = c.row_width;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);

    // The four planes side by side: depth * 65535, 1/w, u * width / w, v * height / w.
    const double zs = 65535.0, us = c.u_scale, vs = c.lane_v_scale();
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
            shade8<C, Trunc, Depth, Write, Count>(l, color_row, depth_row,
                                                  Count ? c.coverage + py * c.coverage_pitch : nullptr, ws, out,
                                                  _mm256_add_ps(z0, _mm256_mul_ps(dz, k)),
                                                  _mm256_add_ps(ow0, _mm256_mul_ps(dow, k)),
                                                  _mm256_add_ps(uw0, _mm256_mul_ps(duw, k)),
                                                  _mm256_add_ps(vw0, _mm256_mul_ps(dvw, k)));
        }
    }
}

template <LaneColor C, bool Trunc, int Depth, bool Write, bool Count>
void set_vector(Rasterizers& r) {
    r.fill = &fill_vector<C, Trunc, Depth, Write, Count>;
    r.fill_batch = &fill_batch<C, Trunc, Depth, Write, Count>;
}

template <LaneColor C, bool Trunc, bool Count>
void pick_vector(const PixelContext& c, Rasterizers& r) {
    if (!c.depth) return set_vector<C, Trunc, k_no_depth, false, Count>(r);
    if (c.depth_mask == (D3DCMP_LESSEQUAL - 1) && c.depth_in_unit_range) {
        return c.depth_write ? set_vector<C, Trunc, k_less_equal, true, Count>(r)
                             : set_vector<C, Trunc, k_less_equal, false, Count>(r);
    }
    return c.depth_write ? set_vector<C, Trunc, k_any_depth, true, Count>(r)
                         : set_vector<C, Trunc, k_any_depth, false, Count>(r);
}

template <LaneColor C>
void pick_rounding(const PixelContext& c, bool count, Rasterizers& r) {
    if (c.coords_in_range) return count ? pick_vector<C, true, true>(c, r) : pick_vector<C, true, false>(c, r);
    return count ? pick_vector<C, false, true>(c, r) : pick_vector<C, false, false>(c, r);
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
            if (count) pick_vector<LaneColor::constant, false, true>(pixels, r);
            else pick_vector<LaneColor::constant, false, false>(pixels, r);
        } else if (pixels.shade == Shade::texel && plain_wrap && pixels.texel_indices) {
            pick_rounding<LaneColor::texel_index>(pixels, count, r);
        } else if (pixels.shade == Shade::texel && plain_wrap) {
            pick_rounding<LaneColor::texel>(pixels, count, r);
        }
    }
    return r;
}

}  // namespace d3d8::raster
