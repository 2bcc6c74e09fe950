// Viewport mapping, snapping to fixed point, the winding of clipped triangles, and triangle setup.
#include "d3d8/raster/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <emmintrin.h>

namespace d3d8::raster {

namespace {

std::int32_t snap(float pixels) {
    const float fixed = std::clamp(pixels * static_cast<float>(k_subpixel_one), static_cast<float>(-k_max_fixed),
                                   static_cast<float>(k_max_fixed));
    return static_cast<std::int32_t>(std::lrint(fixed));
}

Plane plane(double f0, double f1, double f2, double d1x, double d1y, double d2x, double d2y, double inv_area) {
    const double a = f1 - f0;
    const double b = f2 - f0;
    return Plane{f0, (a * d2y - b * d1y) * inv_area, (b * d1x - a * d2x) * inv_area};
}

// Two planes at once (SSE2, part of x86-64), with the operations of plane() in its order: the same bits.
void plane_pair(const float* f0, const float* f1, const float* f2, __m128d d1x, __m128d d1y, __m128d d2x,
                __m128d d2y, __m128d inv_area, Plane& first, Plane& second) {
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

bool make_viewport(const D3DVIEWPORT8& v, int target_width, int target_height, Viewport& out) {
    out = Viewport{};
    if (target_width <= 0 || target_height <= 0 || target_width > k_max_target || target_height > k_max_target)
        return false;
    if (v.Width == 0 || v.Height == 0 || v.X > static_cast<DWORD>(k_max_target) ||
        v.Y > static_cast<DWORD>(k_max_target) || v.Width > static_cast<DWORD>(k_max_target) - v.X ||
        v.Height > static_cast<DWORD>(k_max_target) - v.Y)
        return false;
    out.x = static_cast<float>(v.X);
    out.y = static_cast<float>(v.Y);
    out.half_width = static_cast<float>(v.Width) / 2.0f;
    out.half_height = static_cast<float>(v.Height) / 2.0f;
    out.min_z = v.MinZ;
    out.z_range = v.MaxZ - v.MinZ;
    // Screen x then spans [X - guard, X + W + guard]: (1 + gx) * W / 2 = W + guard.
    out.guard_x = 1.0f + 2.0f * static_cast<float>(k_guard_band) / static_cast<float>(v.Width);
    out.guard_y = 1.0f + 2.0f * static_cast<float>(k_guard_band) / static_cast<float>(v.Height);
    out.view_x = 1.0f + 2.0f / static_cast<float>(v.Width);
    out.view_y = 1.0f + 2.0f / static_cast<float>(v.Height);
    out.scissor_x0 = static_cast<int>(v.X);
    out.scissor_y0 = static_cast<int>(v.Y);
    out.scissor_x1 = std::min(static_cast<int>(v.X + v.Width), target_width) - 1;
    out.scissor_y1 = std::min(static_cast<int>(v.Y + v.Height), target_height) - 1;
    return out.scissor_x0 <= out.scissor_x1 && out.scissor_y0 <= out.scissor_y1;
}

ScreenVertex to_screen(const ClipVertex& v, const Viewport& vp) {
    ScreenVertex s;
    const float xs = vp.x + (1.0f + v.x / v.w) * vp.half_width;
    const float ys = vp.y + (1.0f - v.y / v.w) * vp.half_height;
    s.x = snap(xs);
    s.y = snap(ys);
    s.z = vp.min_z + (v.z / v.w) * vp.z_range;
    s.ow = 1.0f / v.w;
    s.uw = v.u * s.ow;
    s.vw = v.v * s.ow;
    for (int k = 0; k < 4; ++k) s.cw[k] = v.color[k] * s.ow;
    return s;
}

Winding clip_winding(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
    // Screen y runs against clip y, so a positive det[x y w] is counter-clockwise on screen.
    const double det = double{a.x} * (double{b.y} * c.w - double{c.y} * b.w) -
                       double{a.y} * (double{b.x} * c.w - double{c.x} * b.w) +
                       double{a.w} * (double{b.x} * c.y - double{c.x} * b.y);
    return det > 0 ? Winding::counter_clockwise : det < 0 ? Winding::clockwise : Winding::degenerate;
}

bool homogeneous_planes(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const Viewport& vp,
                        AttributePlanes& out) {
    // f(P) = k . P with f(P_i) = a_i over P = (x, y, w) is linear in clip space; f(P) / w = k . (X, Y, 1) is
    // then the value of a/w at NDC (X, Y). k = [a0 a1 a2] M^-1 with the vertices as M's columns.
    const double m[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.w, b.w, c.w}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::abs(det) > 0) || !std::isfinite(det)) return false;
    double inv[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cofactor of m[j][i] over det.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    // NDC to screen: X = sx / hw - (x / hw + 1), Y = 1 + y / hh - sy / hh.
    const double hw = vp.half_width, hh = vp.half_height;
    const auto make = [&](double a0, double a1, double a2) {
        double k[3];
        for (int j = 0; j < 3; ++j) k[j] = a0 * inv[0][j] + a1 * inv[1][j] + a2 * inv[2][j];
        return Plane{k[2] - k[0] * (vp.x / hw + 1) + k[1] * (1 + vp.y / hh), k[0] / hw, -k[1] / hh};
    };
    out.ow = make(1, 1, 1);
    const Plane zw = make(a.z, b.z, c.z);
    out.z = Plane{vp.min_z + zw.at0 * vp.z_range, zw.dx * vp.z_range, zw.dy * vp.z_range};
    out.uw = make(a.u, b.u, c.u);
    out.vw = make(a.v, b.v, c.v);
    for (int k = 0; k < 4; ++k) out.cw[k] = make(a.color[k], b.color[k], c.color[k]);
    return true;
}

bool setup_triangle(const ScreenVertex& a, const ScreenVertex& b_in, const ScreenVertex& c_in, const Viewport& vp,
                    bool with_color, Triangle& t, const AttributePlanes* given) {
    const ScreenVertex* b = &b_in;
    const ScreenVertex* c = &c_in;
    std::int64_t area = std::int64_t{b->x - a.x} * (c->y - a.y) - std::int64_t{c->x - a.x} * (b->y - a.y);
    if (area == 0) return false;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }

    const std::int32_t min_x = std::min({a.x, b->x, c->x}), max_x = std::max({a.x, b->x, c->x});
    const std::int32_t min_y = std::min({a.y, b->y, c->y}), max_y = std::max({a.y, b->y, c->y});
    // Whole pixels by arithmetic shifts, which round toward minus infinity: floor, and ceil of the negation.
    t.x0 = std::max(-((-min_x) >> k_subpixel_bits), vp.scissor_x0);
    t.x1 = std::min(max_x >> k_subpixel_bits, vp.scissor_x1);
    t.y0 = std::max(-((-min_y) >> k_subpixel_bits), vp.scissor_y0);
    t.y1 = std::min(max_y >> k_subpixel_bits, vp.scissor_y1);
    if (t.x0 > t.x1 || t.y0 > t.y1) return false;

    const ScreenVertex* v[3] = {&a, b, c};
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& p = *v[i];
        const ScreenVertex& q = *v[(i + 1) % 3];
        const std::int64_t dx = q.x - p.x;
        const std::int64_t dy = q.y - p.y;
        // Inside is e > 0; a centre on a top or left edge (e == 0) is drawn, elsewhere e - 1 >= 0 decides.
        const bool top_left = dy < 0 || (dy == 0 && dx > 0);
        t.ex[i] = -dy * k_subpixel_one;
        t.ey[i] = dx * k_subpixel_one;
        t.e0[i] = dy * p.x - dx * p.y - (top_left ? 0 : 1);
    }

    constexpr double inv = 1.0 / k_subpixel_one;
    if (given) {
        t.origin_x = t.origin_y = 0;
        t.z = given->z;
        t.ow = given->ow;
        t.uw = given->uw;
        t.vw = given->vw;
        t.cw = given->cw;
        return true;
    }
    t.origin_x = a.x * inv;
    t.origin_y = a.y * inv;
    const double d1x = (b->x - a.x) * inv, d1y = (b->y - a.y) * inv;
    const double d2x = (c->x - a.x) * inv, d2y = (c->y - a.y) * inv;
    const double inv_area = 1.0 / (static_cast<double>(area) * inv * inv);
    // z, 1/w, u/w and v/w lie side by side in a screen vertex: two pairs of planes.
    static_assert(offsetof(ScreenVertex, ow) == offsetof(ScreenVertex, z) + sizeof(float) &&
                  offsetof(ScreenVertex, vw) == offsetof(ScreenVertex, uw) + sizeof(float));
    const __m128d p1x = _mm_set1_pd(d1x), p1y = _mm_set1_pd(d1y), p2x = _mm_set1_pd(d2x), p2y = _mm_set1_pd(d2y);
    const __m128d inv_pair = _mm_set1_pd(inv_area);
    plane_pair(&a.z, &b->z, &c->z, p1x, p1y, p2x, p2y, inv_pair, t.z, t.ow);
    plane_pair(&a.uw, &b->uw, &c->uw, p1x, p1y, p2x, p2y, inv_pair, t.uw, t.vw);
    if (with_color) {
        for (int k = 0; k < 4; ++k) t.cw[k] = plane(a.cw[k], b->cw[k], c->cw[k], d1x, d1y, d2x, d2y, inv_area);
    }
    return true;
}

}  // namespace d3d8::raster
