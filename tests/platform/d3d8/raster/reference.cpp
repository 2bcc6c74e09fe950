// The reference rasterizer: near and far clipping in double, per-pixel inside tests, exact attributes.
#include "reference.h"

#include <algorithm>
#include <cmath>

namespace reference {

namespace {

using Wide = __int128;

struct DVertex {
    double x, y, z, w, u, v;
};

DVertex widen(const ClipVertex& c) { return {c.x, c.y, c.z, c.w, c.u, c.v}; }

DVertex mix(const DVertex& a, const DVertex& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

std::vector<DVertex> clip_plane(const std::vector<DVertex>& in, double (*dist)(const DVertex&)) {
    std::vector<DVertex> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const DVertex& p = in[i];
        const DVertex& q = in[(i + 1) % in.size()];
        const double dp = dist(p), dq = dist(q);
        if (dp >= 0) out.push_back(p);
        if ((dp >= 0) != (dq >= 0)) out.push_back(dp >= 0 ? mix(p, q, dp / (dp - dq)) : mix(q, p, dq / (dq - dp)));
    }
    return out;
}

ClipVertex narrow(const DVertex& d) {
    ClipVertex c{};
    c.x = static_cast<float>(d.x);
    c.y = static_cast<float>(d.y);
    c.z = static_cast<float>(d.z);
    c.w = static_cast<float>(d.w);
    return c;
}

struct Snapped {
    std::int64_t x, y;
};

Wide area2(const std::vector<Snapped>& p) {
    Wide sum = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Snapped& a = p[i];
        const Snapped& b = p[(i + 1) % p.size()];
        sum += Wide{a.x} * b.y - Wide{b.x} * a.y;
    }
    return sum;
}

double det3(const DVertex& a, const DVertex& b, const DVertex& c) {
    return a.x * (b.y * c.w - c.y * b.w) - a.y * (b.x * c.w - c.x * b.w) + a.w * (b.x * c.y - c.x * b.y);
}

// Solves for the weights of the original triangle whose clip-space point lands on NDC (nx, ny).
bool weights(const DVertex& a, const DVertex& b, const DVertex& c, double nx, double ny, double (&l)[3]) {
    // Rows: sum l_i (x_i - nx w_i) = 0, sum l_i (y_i - ny w_i) = 0, sum l_i = 1.
    const double m[3][3] = {{a.x - nx * a.w, b.x - nx * b.w, c.x - nx * c.w},
                            {a.y - ny * a.w, b.y - ny * b.w, c.y - ny * c.w},
                            {1, 1, 1}};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0) return false;
    // Cramer's rule with right-hand side (0, 0, 1).
    l[0] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    l[1] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    l[2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> snapped(const ClipVertex& v, const View& view) {
    const float xs = static_cast<float>(view.x) + (1.0f + v.x / v.w) * (static_cast<float>(view.width) / 2.0f);
    const float ys = static_cast<float>(view.y) + (1.0f - v.y / v.w) * (static_cast<float>(view.height) / 2.0f);
    static constexpr double limit = 1e15;
    const auto fix = [](float p) { return static_cast<std::int64_t>(std::llrint(std::clamp(p * 256.0, -limit, limit))); };
    return {fix(xs), fix(ys)};
}

std::uint16_t depth16(double z) { return static_cast<std::uint16_t>(std::lround(std::clamp(z, 0.0, 1.0) * 65535.0)); }

TriangleResult triangle(const ClipVertex& ca, const ClipVertex& cb, const ClipVertex& cc, const View& view,
                        DWORD cull_mode) {
    TriangleResult result;
    const DVertex a = widen(ca), b = widen(cb), c = widen(cc);
    std::vector<DVertex> poly{a, b, c};
    for (const DVertex& v : poly) {
        if (!(v.z >= 0 && v.z <= v.w)) result.clipped = true;
    }
    // Past the guard band the device clips too; such a triangle takes its attributes from its clip-space
    // vertices rather than from snapped positions far off screen.
    const double gx = 1.0 + 2.0 * d3d8::raster::k_guard_band / view.width;
    const double gy = 1.0 + 2.0 * d3d8::raster::k_guard_band / view.height;
    bool exact = result.clipped;
    for (const DVertex& v : poly) {
        if (std::abs(v.x) > gx * v.w || std::abs(v.y) > gy * v.w) exact = true;
    }
    if (result.clipped) {
        poly = clip_plane(poly, [](const DVertex& v) { return v.z; });
        poly = clip_plane(poly, [](const DVertex& v) { return v.w - v.z; });
    }
    if (poly.size() < 3) return result;
    for (const DVertex& v : poly) {
        if (!(v.w > 0)) return result;
    }

    std::vector<Snapped> s;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        // The three original vertices are used as given; only new ones go through double.
        const ClipVertex f = (!result.clipped) ? (i == 0 ? ca : i == 1 ? cb : cc) : narrow(poly[i]);
        const auto [x, y] = snapped(f, view);
        s.push_back({x, y});
        result.outline.emplace_back(x / 256.0, y / 256.0);
    }
    const Wide area = area2(s);
    const double det = det3(a, b, c);
    // Positive snapped area is clockwise on screen; positive det is counter-clockwise.
    const int snapped_sign = area > 0 ? 1 : area < 0 ? -1 : 0;
    const int exact_sign = det > 0 ? -1 : det < 0 ? 1 : 0;
    result.winding_exact = snapped_sign == exact_sign;
    const int winding = result.clipped ? exact_sign : snapped_sign;
    if (winding == 0 || snapped_sign == 0) return result;
    if (cull_mode == D3DCULL_CW && winding > 0) return result;
    if (cull_mode == D3DCULL_CCW && winding < 0) return result;
    std::vector<DVertex> spoly = poly;
    if (snapped_sign < 0) {
        std::reverse(s.begin() + 1, s.end());  // keeps the fan's first vertex first
        std::reverse(spoly.begin() + 1, spoly.end());
    }

    // The polygon's winding number as the signed sum of its fan's pieces: a piece that snapping folded over
    // counts against the ones it overlaps. Each piece is tested wound clockwise, with the fill rule's ties.
    std::vector<std::pair<std::array<Snapped, 3>, int>> fan;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        std::array<Snapped, 3> t{s[0], s[i], s[i + 1]};
        const Wide piece = area2({t.begin(), t.end()});
        if (piece == 0) continue;
        if (piece < 0) std::swap(t[1], t[2]);
        fan.push_back({t, piece > 0 ? 1 : -1});
    }
    // Only the pixels of the polygon's box are looked at; each of them on its own.
    std::int64_t min_x = s[0].x, max_x = s[0].x, min_y = s[0].y, max_y = s[0].y;
    for (const Snapped& p : s) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const int x_from = static_cast<int>(std::clamp<std::int64_t>(min_x / 256 - 1, view.x, view.x + view.width));
    const int x_to = static_cast<int>(std::clamp<std::int64_t>(max_x / 256 + 2, view.x, view.x + view.width));
    const int y_from = static_cast<int>(std::clamp<std::int64_t>(min_y / 256 - 1, view.y, view.y + view.height));
    const int y_to = static_cast<int>(std::clamp<std::int64_t>(max_y / 256 + 2, view.y, view.y + view.height));
    for (int py = y_from; py < y_to; ++py) {
        for (int px = x_from; px < x_to; ++px) {
            const std::int64_t qx = std::int64_t{px} * 256, qy = std::int64_t{py} * 256;
            int pieces = 0;
            for (const auto& [t, sign] : fan) {
                bool in = true;
                for (int i = 0; i < 3 && in; ++i) {
                    const Snapped& p = t[i];
                    const Snapped& q = t[(i + 1) % 3];
                    const std::int64_t dx = q.x - p.x, dy = q.y - p.y;
                    const Wide e = Wide{dx} * (qy - p.y) - Wide{dy} * (qx - p.x);
                    const bool top_left = dy < 0 || (dy == 0 && dx > 0);
                    in = e > 0 || (e == 0 && top_left);
                }
                pieces += in ? sign : 0;
            }
            const bool inside = pieces > 0;
            if (!inside) continue;
            if (exact) {
                // A clipped triangle: the exact point of the original triangle under the centre.
                const double nx = (px - view.x) / (view.width / 2.0) - 1.0;
                const double ny = 1.0 - (py - view.y) / (view.height / 2.0);
                double l[3];
                if (!weights(a, b, c, nx, ny, l)) continue;
                const double z = l[0] * a.z + l[1] * b.z + l[2] * c.z;
                const double w = l[0] * a.w + l[1] * b.w + l[2] * c.w;
                result.fragments.push_back({px, py, view.min_z + (z / w) * (view.max_z - view.min_z),
                                            l[0] * a.u + l[1] * b.u + l[2] * c.u, l[0] * a.v + l[1] * b.v + l[2] * c.v});
                continue;
            }
            // Otherwise over the snapped triangle: screen-space weights, z linear in them, u and v through 1/w.
            const double ax = double(s[1].x - s[0].x), ay = double(s[1].y - s[0].y);
            const double bx = double(s[2].x - s[0].x), by = double(s[2].y - s[0].y);
            const double d = ax * by - bx * ay;
            const double rx = double(qx - s[0].x), ry = double(qy - s[0].y);
            const double l1 = (rx * by - bx * ry) / d, l2 = (ax * ry - rx * ay) / d;
            const double l[3] = {1 - l1 - l2, l1, l2};
            double zs = 0, ow = 0, uw = 0, vw = 0;
            for (int k = 0; k < 3; ++k) {
                const DVertex& f = spoly[k];
                zs += l[k] * (view.min_z + f.z / f.w * (view.max_z - view.min_z));
                ow += l[k] / f.w;
                uw += l[k] * f.u / f.w;
                vw += l[k] * f.v / f.w;
            }
            Fragment frag{px, py, zs, uw / ow, vw / ow};
            result.fragments.push_back(frag);
        }
    }
    return result;
}

std::vector<Fragment> line(const ClipVertex& ca, const ClipVertex& cb, const View& view, bool last_pixel) {
    std::vector<Fragment> out;
    const auto [x0, y0] = snapped(ca, view);
    const auto [x1, y1] = snapped(cb, view);
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t M0 = x_major ? x0 : y0, M1 = x_major ? x1 : y1, m0 = x_major ? y0 : x0;
    const std::int64_t dM = M1 - M0, dm = x_major ? dy : dx;
    const DVertex a = widen(ca), b = widen(cb);
    const double za = view.min_z + a.z / a.w * (view.max_z - view.min_z);
    const double zb = view.min_z + b.z / b.w * (view.max_z - view.min_z);

    const int x_from = static_cast<int>(std::clamp<std::int64_t>(std::min(x0, x1) / 256 - 2, view.x, view.x + view.width));
    const int x_to = static_cast<int>(std::clamp<std::int64_t>(std::max(x0, x1) / 256 + 3, view.x, view.x + view.width));
    const int y_from = static_cast<int>(std::clamp<std::int64_t>(std::min(y0, y1) / 256 - 2, view.y, view.y + view.height));
    const int y_to = static_cast<int>(std::clamp<std::int64_t>(std::max(y0, y1) / 256 + 3, view.y, view.y + view.height));
    for (int py = y_from; py < y_to; ++py) {
        for (int px = x_from; px < x_to; ++px) {
            const std::int64_t i = x_major ? px : py, j = x_major ? py : px;
            const std::int64_t ci = i * 256, cj = j * 256;
            // In this pixel's diamond, edges included, where the pixel holds the point: on the boundary
            // between two columns a point belongs to the one ahead, between two rows to the lower one.
            const auto inside = [&](std::int64_t M, std::int64_t m) {
                const bool column = dM >= 0 ? ci - 128 <= M && M < ci + 128 : ci - 128 < M && M <= ci + 128;
                const bool row = cj - 128 <= m && m < cj + 128;
                return column && row && std::llabs(M - ci) + std::llabs(m - cj) <= 128;
            };
            const std::int64_t m1 = x_major ? y1 : x1;
            bool lit;
            if (dM == 0) {
                lit = last_pixel && inside(M0, m0);  // a point never leaves a diamond: only LASTPIXEL draws it
            } else {
                // The segment meets the diamond where it crosses the centre line inside [j - 0.5, j + 0.5), or
                // where an end lies inside it; it has left the diamond unless it ends inside (on the centre
                // line, in that range, counts). Without LASTPIXEL a pixel is lit only once the line has left.
                const Wide cross = Wide{m0} * dM + Wide{ci - M0} * dm;  // the crossing's minor coordinate, times dM
                const Wide lo = Wide{cj - 128} * dM, hi = Wide{cj + 128} * dM;
                const bool in_row = dM > 0 ? (lo <= cross && cross < hi) : (hi < cross && cross <= lo);
                const bool reaches = std::min(M0, M1) <= ci && ci <= std::max(M0, M1);
                const bool meets = (reaches && in_row) || inside(M0, m0) || inside(M1, m1);
                const bool ends_inside = inside(M1, m1) || (ci == M1 && in_row);
                lit = meets && (last_pixel || !ends_inside);
            }
            if (!lit) continue;
            const double t = dM == 0 ? 0.0 : std::clamp(static_cast<double>(ci - M0) / static_cast<double>(dM), 0.0, 1.0);
            // Perspective-correct weight of b for the screen fraction t.
            const double lb = (t / b.w) / ((1 - t) / a.w + t / b.w);
            out.push_back({px, py, za + (zb - za) * t, a.u + (b.u - a.u) * lb, a.v + (b.v - a.v) * lb});
        }
    }
    return out;
}

double distance_to_outline(const std::vector<std::pair<double, double>>& outline, double x, double y) {
    double best = INFINITY;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const auto [ax, ay] = outline[i];
        const auto [bx, by] = outline[(i + 1) % outline.size()];
        const double ex = bx - ax, ey = by - ay;
        const double len2 = ex * ex + ey * ey;
        double t = len2 > 0 ? ((x - ax) * ex + (y - ay) * ey) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (ax + t * ex), y - (ay + t * ey)));
    }
    return best;
}

}  // namespace reference
