// Viewport mapping, snapping to fixed point, the winding of clipped triangles, and triangle setup.
#include "d3d8/raster/lanes.h"
#include "d3d8/raster/rasterizer.h"
#include "d3d8/raster/window_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <immintrin.h>

namespace d3d8::raster {

namespace {

// Converts pixels to fixed point. The clamp comes before the conversion, so a coordinate far off
// screen ends at plus or minus k_max_fixed instead of overflowing the integer. lrint rounds by the
// current rounding mode, by default to nearest with ties to even.
std::int32_t snap(float pixels) {
    const float fixed = std::clamp(pixels * static_cast<float>(k_subpixel_one), static_cast<float>(-k_max_fixed),
                                   static_cast<float>(k_max_fixed));
    return static_cast<std::int32_t>(std::lrint(fixed));
}

// Solves for the plane through three values by Cramer's rule: f0 is the value at the first vertex,
// d1 and d2 are the offsets from it to the other two, and inv_area is one over d1 x d2. With d1 =
// (4, 0), d2 = (0, 2), inv_area = 1/8 and values 1, 5, 3, the differences are 4 and 2 and both
// gradients come out as 1.
Plane plane(double f0, double f1, double f2, double d1x, double d1y, double d2x, double d2y, double inv_area) {
    const double a = f1 - f0;
    const double b = f2 - f0;
    return Plane{f0, (a * d2y - b * d1y) * inv_area, (b * d1x - a * d2x) * inv_area};
}

// Two planes at once (SSE2, part of x86-64), with the operations of plane() in its order: the same bits.
void plane_pair(const float* f0, const float* f1, const float* f2, __m128d d1x, __m128d d1y, __m128d d2x,
                __m128d d2y, __m128d inv_area, Plane& first, Plane& second) {
    // Loads two adjacent floats as one 64-bit value and widens both to double, so each pointer
    // must have a second readable float behind it. The low lane becomes first, the high lane
    // second.
    const auto load = [](const float* f) { return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(f)))); };
    const __m128d v0 = load(f0);
    const __m128d a = _mm_sub_pd(load(f1), v0);
    const __m128d b = _mm_sub_pd(load(f2), v0);
    const __m128d dx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(a, d2y), _mm_mul_pd(b, d1y)), inv_area);
    const __m128d dy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(b, d1x), _mm_mul_pd(a, d2x)), inv_area);
    first = Plane{_mm_cvtsd_f64(v0), _mm_cvtsd_f64(dx), _mm_cvtsd_f64(dy)};
    second = Plane{_mm_cvtsd_f64(_mm_unpackhi_pd(v0, v0)), _mm_cvtsd_f64(_mm_unpackhi_pd(dx, dx)),
                   _mm_cvtsd_f64(_mm_unpackhi_pd(dy, dy))};
}

}  // namespace

// Fills the mapping from clip space to pixels and the scissor box. It returns false for a target
// size out of range, an empty or oversized viewport, or a viewport that shares no pixel with the
// target; in that last case out is already filled, so only the return value tells.
bool make_viewport(const D3DVIEWPORT8& v, int target_width, int target_height, Viewport& out) {
    out = Viewport{};
    if (target_width <= 0 || target_height <= 0 || target_width > k_max_target || target_height > k_max_target)
        return false;
    // The position is tested before the size, so k_max_target - X cannot wrap below zero, and
    // comparing Width with that difference avoids an unsigned X + Width that could wrap.
    if (v.Width == 0 || v.Height == 0 || v.X > static_cast<DWORD>(k_max_target) ||
        v.Y > static_cast<DWORD>(k_max_target) || v.Width > static_cast<DWORD>(k_max_target) - v.X ||
        v.Height > static_cast<DWORD>(k_max_target) - v.Y)
        return false;
    out.x = static_cast<float>(v.X);
    out.y = static_cast<float>(v.Y);
    out.half_width = static_cast<float>(v.Width) / 2.0f;
    out.half_height = static_cast<float>(v.Height) / 2.0f;
    out.min_z = v.MinZ;
    // The range is signed: with MaxZ below MinZ it is negative and depth runs backwards.
    out.z_range = v.MaxZ - v.MinZ;
    // Screen x then spans [X - guard, X + W + guard]: (1 + gx) * W / 2 = W + guard.
    out.guard_x = 1.0f + 2.0f * static_cast<float>(k_guard_band) / static_cast<float>(v.Width);
    out.guard_y = 1.0f + 2.0f * static_cast<float>(k_guard_band) / static_cast<float>(v.Height);
    // The same relation as for the guard band with a margin of one pixel: (1 + view_x) * W / 2 = W
    // + 1.
    out.view_x = 1.0f + 2.0f / static_cast<float>(v.Width);
    out.view_y = 1.0f + 2.0f / static_cast<float>(v.Height);
    out.scissor_x0 = static_cast<int>(v.X);
    out.scissor_y0 = static_cast<int>(v.Y);
    // The scissor's ends are inclusive. X = 600 and Width = 100 on a target 640 wide give 600 to
    // 639.
    out.scissor_x1 = std::min(static_cast<int>(v.X + v.Width), target_width) - 1;
    out.scissor_y1 = std::min(static_cast<int>(v.Y + v.Height), target_height) - 1;
    // A viewport that starts beyond the target fails here: X = 640 on a target 640 wide gives the
    // range 640 to 639.
    return out.scissor_x0 <= out.scissor_x1 && out.scissor_y0 <= out.scissor_y1;
}

// Projects one clipped vertex. Its w must not be zero, since every field is divided by it.
ScreenVertex to_screen(const ClipVertex& v, const Viewport& vp) {
    ScreenVertex s;
    const float xs = vp.x + (1.0f + v.x / v.w) * vp.half_width;
    // Clip y points up and screen y down, hence the minus: y / w = 1 lands on the viewport's top
    // row.
    const float ys = vp.y + (1.0f - v.y / v.w) * vp.half_height;
    s.x = snap(xs);
    s.y = snap(ys);
    s.z = vp.min_z + (v.z / v.w) * vp.z_range;
    // Attributes are kept divided by w because a/w and 1/w are linear across the screen while a is
    // not. The planes interpolate both, and their quotient at a pixel is the perspective-correct
    // attribute.
    s.ow = 1.0f / v.w;
    s.uw = v.u * s.ow;
    s.vw = v.v * s.ow;
    for (int k = 0; k < 4; ++k) s.cw[k] = v.color[k] * s.ow;
    return s;
}

// Finds the winding from the homogeneous determinant without dividing by w, so it needs no
// projected positions and a vertex with w at or below zero does no harm to the arithmetic.
Winding clip_winding(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    // Screen y runs against clip y, so a positive det[x y w] is counter-clockwise on screen.
    const double det = double{a.x} * (double{b.y} * c.w - double{c.y} * b.w) -
                       double{a.y} * (double{b.x} * c.w - double{c.x} * b.w) +
                       double{a.w} * (double{b.x} * c.y - double{c.x} * b.y);
    // A NaN determinant fails both comparisons and counts as degenerate, like zero.
    return det > 0 ? Winding::counter_clockwise : det < 0 ? Winding::clockwise : Winding::degenerate;
}

// Derives the attribute planes straight from clip space, for setup_triangle to take as given. No
// vertex is divided by its own w. On false, out is left untouched.
bool homogeneous_planes(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const Viewport& vp,
                        AttributePlanes& out) {
    // f(P) = k . P with f(P_i) = a_i over P = (x, y, w) is linear in clip space; f(P) / w = k . (X, Y, 1) is
    // then the value of a/w at NDC (X, Y). k = [a0 a1 a2] M^-1 with the vertices as M's columns.
    const double m[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.w, b.w, c.w}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Written as a negated comparison so that NaN is refused along with zero.
    if (!(std::abs(det) > 0) || !std::isfinite(det)) return false;
    double inv[3][3];
    // Taking rows and columns cyclically builds the cofactor's sign into the order of the
    // products, so no alternating factor is needed. For i = 0, j = 1 the rows are 2, 0 and the
    // columns 1, 2, which is already the negated minor.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cofactor of m[j][i] over det.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    // NDC to screen: X = sx / hw - (x / hw + 1), Y = 1 + y / hh - sy / hh.
    const double hw = vp.half_width, hh = vp.half_height;
    // Forms k for one attribute, then substitutes the screen-to-NDC mapping: the result is the
    // value at screen position (0, 0) and the change per pixel in x and y.
    const auto make = [&](double a0, double a1, double a2) {
        double k[3];
        for (int j = 0; j < 3; ++j) k[j] = a0 * inv[0][j] + a1 * inv[1][j] + a2 * inv[2][j];
        return Plane{k[2] - k[0] * (vp.x / hw + 1) + k[1] * (1 + vp.y / hh), k[0] / hw, -k[1] / hh};
    };
    // The constant 1 as the attribute yields the plane of 1/w.
    out.ow = make(1, 1, 1);
    const Plane zw = make(a.z, b.z, c.z);
    // Depth goes through the viewport's range as in to_screen; min_z shifts the constant only,
    // since an offset does not change a gradient.
    out.z = Plane{vp.min_z + zw.at0 * vp.z_range, zw.dx * vp.z_range, zw.dy * vp.z_range};
    out.uw = make(a.u, b.u, c.u);
    out.vw = make(a.v, b.v, c.v);
    for (int k = 0; k < 4; ++k) out.cw[k] = make(a.color[k], b.color[k], c.color[k]);
    return true;
}

// Prepares a triangle for filling: pixel box, edge functions and attribute planes. It returns
// false for zero area or when no pixel centre lies in the box, and t may then be partly written.
// With given planes, the colour planes are copied whatever with_color says.
bool setup_triangle(const ScreenVertex& a, const ScreenVertex& b_in, const ScreenVertex& c_in, const Viewport& vp,
                    bool with_color, Triangle& t, const AttributePlanes* given) {
    const ScreenVertex* b = &b_in;
    const ScreenVertex* c = &c_in;
    // Twice the signed area in squared subpixels, in 64 bits because the product of two
    // fixed-point differences can exceed 32.
    std::int64_t area = std::int64_t{b->x - a.x} * (c->y - a.y) - std::int64_t{c->x - a.x} * (b->y - a.y);
    if (area == 0) return false;
    // Swapping two vertices makes the area positive, so that inside is the positive side of all
    // three edges for either winding. The original winding is lost here, so culling has to be
    // settled before.
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }

    const std::int32_t min_x = std::min({a.x, b->x, c->x}), max_x = std::max({a.x, b->x, c->x});
    const std::int32_t min_y = std::min({a.y, b->y, c->y}), max_y = std::max({a.y, b->y, c->y});
    // Whole pixels by arithmetic shifts, which round toward minus infinity: floor, and ceil of the negation.
    t.x0 = std::max(-((-min_x) >> k_subpixel_bits), vp.scissor_x0);
    // Pixel centres lie at whole coordinates. With 8 subpixel bits, for example, x from 257 to 767
    // gives a first column of 2 and a last column of 767 >> 8 = 2: only the centre at 512 is
    // spanned.
    t.x1 = std::min(max_x >> k_subpixel_bits, vp.scissor_x1);
    t.y0 = std::max(-((-min_y) >> k_subpixel_bits), vp.scissor_y0);
    t.y1 = std::min(max_y >> k_subpixel_bits, vp.scissor_y1);
    // Also drops slivers that fall between two columns or rows of centres.
    if (t.x0 > t.x1 || t.y0 > t.y1) return false;

    const ScreenVertex* v[3] = {&a, b, c};
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& p = *v[i];
        const ScreenVertex& q = *v[(i + 1) % 3];
        const std::int64_t dx = q.x - p.x;
        const std::int64_t dy = q.y - p.y;
        // Inside is e > 0; a centre on a top or left edge (e == 0) is drawn, elsewhere e - 1 >= 0 decides.
        const bool top_left = dy < 0 || (dy == 0 && dx > 0);
        // Steps for one whole pixel, so e at pixel (x, y) is e0 + x * ex + y * ey, in exact
        // integers.
        t.ex[i] = -dy * k_subpixel_one;
        t.ey[i] = dx * k_subpixel_one;
        // The bias turns e > 0 into e >= 0, so one sign test serves all edges. Two triangles
        // sharing an edge walk it in opposite directions, so it is top-left for just one of them
        // and a centre on it is drawn once.
        t.e0[i] = dy * p.x - dx * p.y - (top_left ? 0 : 1);
    }

    constexpr double inv = 1.0 / k_subpixel_one;
    // The given planes are relative to screen (0, 0), hence the zero origin. They do not depend on
    // vertex order, so the swap above does not matter to them.
    if (given) {
        t.origin_x = t.origin_y = 0;
        t.z = given->z;
        t.ow = given->ow;
        t.uw = given->uw;
        t.vw = given->vw;
        t.cw = given->cw;
        return true;
    }
    // The planes are anchored at vertex a, which the swap never moves; at0 is the value there, and
    // a pixel must be taken relative to this origin.
    t.origin_x = a.x * inv;
    t.origin_y = a.y * inv;
    // The offsets come from the snapped positions, so the planes belong to the same triangle as
    // the edge functions.
    const double d1x = (b->x - a.x) * inv, d1y = (b->y - a.y) * inv;
    const double d2x = (c->x - a.x) * inv, d2y = (c->y - a.y) * inv;
    // Scaling by inv twice turns squared subpixels into squared pixels. The area is positive here,
    // so the division is defined.
    const double inv_area = 1.0 / (static_cast<double>(area) * inv * inv);
    // z, 1/w, u/w and v/w lie side by side in a screen vertex: two pairs of planes.
    static_assert(offsetof(ScreenVertex, ow) == offsetof(ScreenVertex, z) + sizeof(float) &&
                  offsetof(ScreenVertex, vw) == offsetof(ScreenVertex, uw) + sizeof(float));
    const __m128d p1x = _mm_set1_pd(d1x), p1y = _mm_set1_pd(d1y), p2x = _mm_set1_pd(d2x), p2y = _mm_set1_pd(d2y);
    const __m128d inv_pair = _mm_set1_pd(inv_area);
    plane_pair(&a.z, &b->z, &c->z, p1x, p1y, p2x, p2y, inv_pair, t.z, t.ow);
    plane_pair(&a.uw, &b->uw, &c->uw, p1x, p1y, p2x, p2y, inv_pair, t.uw, t.vw);
    // Without colour, t.cw keeps whatever it held and must not be read.
    if (with_color) {
        for (int k = 0; k < 4; ++k) t.cw[k] = plane(a.cw[k], b->cw[k], c->cw[k], d1x, d1y, d2x, d2y, inv_area);
    }
    return true;
}

namespace {

// Narrows two groups of four doubles to eight floats, lo in lanes 0 to 3 and hi in lanes 4 to 7.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 join_ps(__m256d lo, __m256d hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

}  // namespace

__attribute__((target("avx2,fma"))) void screen_lanes(const ScreenVertex* screen, const std::uint32_t* index, int n,
                                                      ScreenLanes& out) {
    // A vertex's first eight floats in one load (x and y as their bits); six of the eight fields are kept.
    static_assert(sizeof(ScreenVertex) >= 8 * sizeof(float) && offsetof(ScreenVertex, vw) == 5 * sizeof(float));
    for (int v = 0; v < 3; ++v) {
        __m256 rows[8], fields[8];
        for (int l = 0; l < 8; ++l) {
            // Lanes past the last triangle repeat it, so no index beyond 3 * n is read: with n =
            // 5, lanes 5 to 7 take triangle 4. n must be at least 1.
            const int t = l < n ? l : n - 1;
            rows[l] = _mm256_loadu_ps(reinterpret_cast<const float*>(&screen[index[3 * t + v]]));
        }
        transpose8(rows, fields);
        // The fields in order are x, y, z, 1/w, u/w and v/w. The aligned store needs out.field on
        // 32-byte boundaries.
        for (int k = 0; k < 6; ++k) _mm256_store_ps(out.field[v][k], fields[k]);
    }
}

// Lane for lane the operations of setup_triangle and of the fill's set-up of a small triangle, in their
// order and precision: 32-bit integers where a triangle's extent below 64 pixels bounds the products
// (|d| < 2^14, so products stay below 2^29), double for the planes.
__attribute__((target("avx2,fma"))) void setup_small_batch(const ScreenVertex* screen, const std::uint32_t* index,
                                                           int n, const Viewport& vp, DWORD cull_mode, int row_width,
                                                           float u_scale, float v_scale, SmallBatch& s) {
    ScreenLanes lanes;
    screen_lanes(screen, index, n, lanes);
    __m256 f[3][6];
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 6; ++k) f[v][k] = _mm256_load_ps(lanes.field[v][k]);
    // Reads x or y back as the integers they are; the float registers only carried their bits.
    const auto ix = [&](int v, int k) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_castps_si256(f[v][k]);
    };
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    __m256i ax = ix(0, 0), ay = ix(0, 1), bx = ix(1, 0), by = ix(1, 1), cx = ix(2, 0), cy = ix(2, 1);
    const __m256i min_x = _mm256_min_epi32(ax, _mm256_min_epi32(bx, cx));
    const __m256i max_x = _mm256_max_epi32(ax, _mm256_max_epi32(bx, cx));
    const __m256i min_y = _mm256_min_epi32(ay, _mm256_min_epi32(by, cy));
    const __m256i max_y = _mm256_max_epi32(ay, _mm256_max_epi32(by, cy));
    // Lanes at or over the limit are still computed, but their 32-bit products may wrap, so
    // nothing derived from them may be used. The mask marks them as other further down.
    const __m256i extent_limit = _mm256_set1_epi32(k_batch_extent);
    const __m256i small = _mm256_and_si256(_mm256_cmpgt_epi32(extent_limit, _mm256_sub_epi32(max_x, min_x)),
                                           _mm256_cmpgt_epi32(extent_limit, _mm256_sub_epi32(max_y, min_y)));
    __m256i area = _mm256_sub_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(bx, ax), _mm256_sub_epi32(cy, ay)),
                                    _mm256_mullo_epi32(_mm256_sub_epi32(cx, ax), _mm256_sub_epi32(by, ay)));
    // Positive area winds clockwise on screen.
    __m256i culled = _mm256_cmpeq_epi32(area, zero);
    // Culling reads the sign of the area, so it has to come before the swap and the absolute
    // value.
    if (cull_mode == D3DCULL_CW) culled = _mm256_or_si256(culled, _mm256_cmpgt_epi32(area, zero));
    if (cull_mode == D3DCULL_CCW) culled = _mm256_or_si256(culled, _mm256_cmpgt_epi32(zero, area));
    // b and c swapped where the area is negative, as setup_triangle does.
    const __m256 swap = _mm256_castsi256_ps(_mm256_cmpgt_epi32(zero, area));
    for (int k = 0; k < 6; ++k) {
        const __m256 b = f[1][k], c = f[2][k];
        f[1][k] = _mm256_blendv_ps(b, c, swap);
        f[2][k] = _mm256_blendv_ps(c, b, swap);
    }
    area = _mm256_abs_epi32(area);
    // The positions are read again because the swap changed f; a is never swapped, so ax and ay
    // still hold.
    bx = ix(1, 0), by = ix(1, 1), cx = ix(2, 0), cy = ix(2, 1);

    const __m256i x0 = _mm256_max_epi32(_mm256_sub_epi32(zero, _mm256_srai_epi32(_mm256_sub_epi32(zero, min_x), k_subpixel_bits)),
                                        _mm256_set1_epi32(vp.scissor_x0));
    const __m256i x1 = _mm256_min_epi32(_mm256_srai_epi32(max_x, k_subpixel_bits), _mm256_set1_epi32(vp.scissor_x1));
    const __m256i y0 = _mm256_max_epi32(_mm256_sub_epi32(zero, _mm256_srai_epi32(_mm256_sub_epi32(zero, min_y), k_subpixel_bits)),
                                        _mm256_set1_epi32(vp.scissor_y0));
    const __m256i y1 = _mm256_min_epi32(_mm256_srai_epi32(max_y, k_subpixel_bits), _mm256_set1_epi32(vp.scissor_y1));
    const __m256i empty = _mm256_or_si256(_mm256_cmpgt_epi32(x0, x1), _mm256_cmpgt_epi32(y0, y1));
    // One less than the number of columns, as both ends are inclusive: a width of 7 is eight
    // pixels and still fits one window.
    const __m256i width = _mm256_sub_epi32(x1, x0);
    const __m256i wide = _mm256_cmpgt_epi32(width, _mm256_set1_epi32(7));
    // Takes 9 to 16 columns, provided sixteen pixels from x0 stay within the row. With a row of
    // 640, x0 may be at most 624, and the second window then starts at x0 + 8 without sliding
    // back.
    const __m256i two_windows = _mm256_and_si256(
        _mm256_and_si256(wide, _mm256_cmpgt_epi32(_mm256_set1_epi32(16), width)),
        _mm256_cmpgt_epi32(_mm256_set1_epi32(row_width - 16 + 1), x0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.x0), x0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.y0), y0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.x1), x1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.y1), y1);
    // Without a branch: which kind a triangle is follows no pattern a predictor learns.
    const auto kind = [&](SmallKind k) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_set1_epi32(static_cast<int>(k));
    };
    // Each later blend overrides the earlier ones. The test for small must come last: a large
    // lane's area may have wrapped, so its culled flag means nothing and other has to win.
    __m256i k = _mm256_blendv_epi8(kind(SmallKind::one_window), kind(SmallKind::wide), wide);
    k = _mm256_blendv_epi8(k, kind(SmallKind::two_windows), two_windows);
    k = _mm256_blendv_epi8(k, kind(SmallKind::skip), _mm256_or_si256(culled, empty));
    k = _mm256_blendv_epi8(kind(SmallKind::other), k, small);
    store_bytes(k, s.kind);

    // Edges v0 -> v1 -> v2 -> v0: inside is e > 0, and a centre on a top or left edge is drawn.
    const __m256i vx[3] = {ax, bx, cx}, vy[3] = {ay, by, cy};
    // Edges are evaluated from the box's corner, not from pixel (0, 0) as in setup_triangle.
    // Differences from a nearby corner stay within the triangle's extent, which is what lets 32
    // bits suffice.
    const __m256i corner_x = _mm256_slli_epi32(x0, k_subpixel_bits), corner_y = _mm256_slli_epi32(y0, k_subpixel_bits);
    __m256i edge[3], edge_dx[3], edge_dy[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const __m256i dx = _mm256_sub_epi32(vx[j], vx[i]), dy = _mm256_sub_epi32(vy[j], vy[i]);
        const __m256i top_left = _mm256_or_si256(
            _mm256_cmpgt_epi32(zero, dy), _mm256_and_si256(_mm256_cmpeq_epi32(dy, zero), _mm256_cmpgt_epi32(dx, zero)));
        // One where the edge is not top or left, the same bias as in setup_triangle.
        const __m256i bias = _mm256_andnot_si256(top_left, one);
        const __m256i e = _mm256_sub_epi32(
            _mm256_sub_epi32(_mm256_mullo_epi32(dy, _mm256_sub_epi32(vx[i], corner_x)),
                             _mm256_mullo_epi32(dx, _mm256_sub_epi32(vy[i], corner_y))),
            bias);
        edge[i] = e;
        edge_dx[i] = _mm256_slli_epi32(_mm256_sub_epi32(zero, dy), k_subpixel_bits);
        edge_dy[i] = _mm256_slli_epi32(dx, k_subpixel_bits);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.e_corner[i]), e);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.e_dx[i]), edge_dx[i]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.e_dy[i]), edge_dy[i]);
    }
    // The rows each of the first two windows walks (small_record finds the same one lane at a time).
    {
        // Columns counted from x0. A width of 10 gives the ranges 0 to 7 and 8 to 10; a width of 5
        // leaves the second as 8 to 5, which is empty.
        const __m256i c_lo[2] = {_mm256_setzero_si256(), _mm256_set1_epi32(8)};
        const __m256i c_hi[2] = {_mm256_min_epi32(_mm256_set1_epi32(7), width),
                                 _mm256_min_epi32(_mm256_set1_epi32(15), width)};
        __m256i first[2], last[2];
        window_rows(edge, edge_dx, edge_dy, c_lo, c_hi, _mm256_sub_epi32(y1, y0), first, last);
        for (int w = 0; w < 2; ++w) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(s.row_first[w]), first[w]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(s.row_last[w]), last[w]);
        }
    }

    // The planes, four lanes at a time in double.
    const __m256d inv = _mm256_set1_pd(1.0 / k_subpixel_one);
    const __m256i d1x = _mm256_sub_epi32(bx, ax), d1y = _mm256_sub_epi32(by, ay);
    const __m256i d2x = _mm256_sub_epi32(cx, ax), d2y = _mm256_sub_epi32(cy, ay);
    // Window w starts at column x0 + 8 w, or slides back to end at the row's end.
    const __m256i last_start = _mm256_set1_epi32(row_width - 8);
    // Sliding back keeps eight pixels from the start inside the row: with a row of 640 and x0 =
    // 636 the window starts at 632. row_width must be at least 8, or the start turns negative.
    const auto window_start = [&](int w) __attribute__((target("avx2,fma"), always_inline)) {
        return _mm256_min_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32(8 * w)), last_start);
    };
    const __m256i ws0 = window_start(0), ws1 = window_start(1);
    for (int w = 0; w < 2; ++w) {
        const __m256i ws = w == 0 ? ws0 : ws1;
        // Negative when the window slid back, -4 in that example; the edge values are then stepped
        // to the left of the box.
        const __m256i cols = _mm256_sub_epi32(ws, x0);
        const __m256i rows = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.row_first[w]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(s.window_x[w]), ws);
        for (int i = 0; i < 3; ++i) {
            // The edge values at the window's first column and its first walked row, which is
            // counted from y0.
            const __m256i e = _mm256_add_epi32(edge[i], _mm256_add_epi32(_mm256_mullo_epi32(cols, edge_dx[i]),
                                                                         _mm256_mullo_epi32(rows, edge_dy[i])));
            _mm256_store_si256(reinterpret_cast<__m256i*>(s.e_window[w][i]), e);
        }
    }
    // Applied to z, 1/w, u/w and v/w in that order; a depth of 0 to 1 becomes 0 to 65535.
    const __m256d scale[4] = {_mm256_set1_pd(65535.0), _mm256_set1_pd(1.0), _mm256_set1_pd(u_scale),
                              _mm256_set1_pd(v_scale)};
    // What each half of the lanes shares for every plane.
    struct Half {
        __m256d ox, p1x, p1y, p2x, p2y, inv_area, at_x0, at_x1, at_y;
    };
    Half halves[2];
    for (int h = 0; h < 2; ++h) {
        const auto half = [h](__m256i v) __attribute__((target("avx2,fma"), always_inline)) {
            return half_pd(v, h);
        };
        Half& d = halves[h];
        d.ox = _mm256_mul_pd(half(ax), inv);
        const __m256d oy = _mm256_mul_pd(half(ay), inv);
        d.p1x = _mm256_mul_pd(half(d1x), inv), d.p1y = _mm256_mul_pd(half(d1y), inv);
        d.p2x = _mm256_mul_pd(half(d2x), inv), d.p2y = _mm256_mul_pd(half(d2y), inv);
        // A lane of zero area divides by zero and gets infinite or NaN planes. That is harmless
        // because its kind is skip or other, never one of the window kinds.
        d.inv_area = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_mul_pd(half(area), inv), inv));
        d.at_x0 = _mm256_sub_pd(half(ws0), d.ox), d.at_x1 = _mm256_sub_pd(half(ws1), d.ox);
        // The planes are evaluated at row y0, whereas e_window starts at row_first. Code that
        // begins at row_first must advance the planes by that many step_y.
        d.at_y = _mm256_sub_pd(half(y0), oy);
    }
    // Plane by plane, each stored as soon as both halves have it.
    for (int k = 0; k < 4; ++k) {
        __m256d at0[2], step_x[2], step_y[2], w0[2], w1[2];
        for (int h = 0; h < 2; ++h) {
            const auto half_ps = [h](__m256 v) __attribute__((target("avx2,fma"), always_inline)) {
                return _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1));
            };
            const Half& d = halves[h];
            // k + 2 passes over x and y, so k = 0 is z.
            const __m256d v0 = half_ps(f[0][k + 2]);
            const __m256d a = _mm256_sub_pd(half_ps(f[1][k + 2]), v0);
            const __m256d b = _mm256_sub_pd(half_ps(f[2][k + 2]), v0);
            // The gradients of plane(), with b and c already swapped as there.
            const __m256d dx = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(a, d.p2y), _mm256_mul_pd(b, d.p1y)), d.inv_area);
            const __m256d dy = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(b, d.p1x), _mm256_mul_pd(a, d.p2x)), d.inv_area);
            // Value and steps are scaled before the windows are evaluated, so all that is stored
            // for a plane is in the same units.
            at0[h] = _mm256_mul_pd(v0, scale[k]);
            step_x[h] = _mm256_mul_pd(dx, scale[k]), step_y[h] = _mm256_mul_pd(dy, scale[k]);
            w0[h] = _mm256_add_pd(at0[h], _mm256_add_pd(_mm256_mul_pd(step_x[h], d.at_x0), _mm256_mul_pd(step_y[h], d.at_y)));
            w1[h] = _mm256_add_pd(at0[h], _mm256_add_pd(_mm256_mul_pd(step_x[h], d.at_x1), _mm256_mul_pd(step_y[h], d.at_y)));
        }
        // Everything up to here is in double and is rounded to float once, on storing; rounding
        // earlier would lose precision where large terms cancel.
        _mm256_store_ps(s.step_x[k], join_ps(step_x[0], step_x[1]));
        _mm256_store_ps(s.step_y[k], join_ps(step_y[0], step_y[1]));
        _mm256_store_ps(s.window[0][k], join_ps(w0[0], w0[1]));
        _mm256_store_ps(s.window[1][k], join_ps(w1[0], w1[1]));
    }
}

}  // namespace d3d8::raster
