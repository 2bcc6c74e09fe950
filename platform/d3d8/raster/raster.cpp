// Traversal: the pixels a set-up triangle covers, row by row, and the pixels of a line by the diamond rule.
#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"

#include <algorithm>
#include <cstdlib>

namespace d3d8::raster {

namespace {

std::int64_t floor_div(std::int64_t n, std::int64_t d) {  // d > 0
    const std::int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t n, std::int64_t d) { return -floor_div(-n, d); }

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
    for (int py = t.y0; py <= t.y1; ++py) {
        std::int64_t lo = t.x0, hi = t.x1;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t r = t.ey[i] * py + t.e0[i];
            const std::int64_t a = t.ex[i];
            if (a > 0) {
                lo = std::max(lo, ceil_div(-r, a));
            } else if (a < 0) {
                hi = std::min(hi, floor_div(r, -a));
            } else if (r < 0) {
                hi = lo - 1;
            }
        }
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

    auto plot = [&](std::int64_t i, std::int64_t j, double t) {
        if (j < minor_lo || j > minor_hi) return;
        t = std::clamp(t, 0.0, 1.0);
        const auto mix = [t](float p, float q) { return static_cast<float>(p + (q - p) * t); };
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
        const std::int64_t i = floor_div(major0 + half, k_subpixel_one);
        if (last_pixel && i >= lo && i <= hi) plot(i, floor_div(minor0 + half, k_subpixel_one), 0.0);
        return;
    }
    const int dir = d_major > 0 ? 1 : -1;
    const std::int64_t major1 = major0 + d_major;
    // The column whose diamond holds a point: x + 0.5 rounds down going right, x - 0.5 rounds up going left.
    const std::int64_t first = dir > 0 ? floor_div(major0 + half, k_subpixel_one) : ceil_div(major0 - half, k_subpixel_one);
    std::int64_t end = dir > 0 ? floor_div(major1 + half, k_subpixel_one) : ceil_div(major1 - half, k_subpixel_one);
    if (last_pixel) end += dir;
    // j = floor((minor(i) + 0.5) / 1) with minor(i) = minor0 + (i - major0) * d_minor / d_major, exactly.
    const std::int64_t den = k_subpixel_one * d_major * dir;
    const double inv_major = 1.0 / static_cast<double>(d_major);
    std::int64_t from = first, to = end - dir;  // inclusive, in the direction of travel
    if (dir > 0) {
        from = std::max<std::int64_t>(from, lo);
        to = std::min<std::int64_t>(to, hi);
    } else {
        from = std::min<std::int64_t>(from, hi);
        to = std::max<std::int64_t>(to, lo);
    }
    for (std::int64_t i = from; dir > 0 ? i <= to : i >= to; i += dir) {
        const std::int64_t along = i * k_subpixel_one - major0;
        const std::int64_t num = ((minor0 + half) * d_major + along * d_minor) * dir;
        plot(i, floor_div(num, den), static_cast<double>(along) * inv_major);
    }
}

template <Shade K, bool Count, bool Color>
Rasterizers pick() {
    return Rasterizers{&fill<K, Count, Color>, &line<K, Count, Color>};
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

Rasterizers rasterizers_for(const PixelContext& pixels) {
    return pixels.coverage ? pick_shade<true>(pixels) : pick_shade<false>(pixels);
}

}  // namespace d3d8::raster
