// Clipping in homogeneous space against the near and far planes and the guard band.
#include "d3d8/raster/rasterizer.h"

#include <cmath>

namespace d3d8::raster {

namespace {

struct ClipPlane {
    unsigned bit;
    // Signed distance: >= 0 inside.
    float (*distance)(const ClipVertex&, const Viewport&);
};

constexpr ClipPlane k_planes[] = {
    {k_out_near, [](const ClipVertex& v, const Viewport&) { return v.z; }},
    {k_out_far, [](const ClipVertex& v, const Viewport&) { return v.w - v.z; }},
    {k_guard_left, [](const ClipVertex& v, const Viewport& vp) { return v.x + vp.guard_x * v.w; }},
    {k_guard_right, [](const ClipVertex& v, const Viewport& vp) { return vp.guard_x * v.w - v.x; }},
    {k_guard_bottom, [](const ClipVertex& v, const Viewport& vp) { return v.y + vp.guard_y * v.w; }},
    {k_guard_top, [](const ClipVertex& v, const Viewport& vp) { return vp.guard_y * v.w - v.y; }},
};

// In double, rounded once: near t = 1 the float a + (b - a) t cancels, keeping an error the size of the far
// end's coordinates, which the division by the small w at the near plane then magnifies.
float mix(float a, float b, double t) { return static_cast<float>(a + (double{b} - a) * t); }

// The point where the plane crosses the segment, always computed from the inside end so that two
// triangles sharing the edge get the same vertex whichever way round they list it.
ClipVertex crossing(const ClipVertex& inside, float d_in, const ClipVertex& outside, float d_out) {
    const double t = d_in / (double{d_in} - d_out);
    ClipVertex r;
    r.x = mix(inside.x, outside.x, t);
    r.y = mix(inside.y, outside.y, t);
    r.z = mix(inside.z, outside.z, t);
    r.w = mix(inside.w, outside.w, t);
    r.u = mix(inside.u, outside.u, t);
    r.v = mix(inside.v, outside.v, t);
    for (int k = 0; k < 4; ++k) r.color[k] = mix(inside.color[k], outside.color[k], t);
    return r;
}

bool usable(const ClipVertex& v) {
    return projectable(v.w) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

unsigned outcode(const ClipVertex& v, const Viewport& vp) {
    // Written as "not inside" so that a NaN lands outside every plane.
    unsigned code = 0;
    if (!(v.x >= -vp.view_x * v.w)) code |= k_out_left;
    if (!(v.x <= vp.view_x * v.w)) code |= k_out_right;
    if (!(v.y >= -vp.view_y * v.w)) code |= k_out_bottom;
    if (!(v.y <= vp.view_y * v.w)) code |= k_out_top;
    if (!(v.z >= 0.0f) || !projectable(v.w)) code |= k_out_near;
    if (!(v.z <= v.w)) code |= k_out_far;
    if (!(v.x >= -vp.guard_x * v.w)) code |= k_guard_left;
    if (!(v.x <= vp.guard_x * v.w)) code |= k_guard_right;
    if (!(v.y >= -vp.guard_y * v.w)) code |= k_guard_bottom;
    if (!(v.y <= vp.guard_y * v.w)) code |= k_guard_top;
    return code;
}

int clip_triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, unsigned planes,
                  const Viewport& vp, std::array<ClipVertex, k_max_clipped>& out) {
    std::array<ClipVertex, k_max_clipped> scratch;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    int count = 3;
    for (const ClipPlane& plane : k_planes) {
        if (!(planes & plane.bit)) continue;
        int next = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& p = out[i];
            const ClipVertex& q = out[(i + 1) % count];
            const float dp = plane.distance(p, vp);
            const float dq = plane.distance(q, vp);
            const bool p_in = dp >= 0.0f;
            const bool q_in = dq >= 0.0f;
            // A convex polygon gains at most one vertex per plane; rounding (or NaN) can make one that
            // is not quite convex, and such a polygon is dropped rather than overrun the buffer.
            if (next + 2 > k_max_clipped) return 0;
            if (p_in) scratch[next++] = p;
            if (p_in && !q_in) scratch[next++] = crossing(p, dp, q, dq);
            if (!p_in && q_in) scratch[next++] = crossing(q, dq, p, dp);
        }
        count = next;
        for (int i = 0; i < count; ++i) out[i] = scratch[i];
        if (count < 3) return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!usable(out[i])) return 0;
    }
    return count;
}

bool clip_segment(ClipVertex& a, ClipVertex& b, unsigned planes, const Viewport& vp) {
    for (const ClipPlane& plane : k_planes) {
        if (!(planes & plane.bit)) continue;
        const float da = plane.distance(a, vp);
        const float db = plane.distance(b, vp);
        const bool a_in = da >= 0.0f;
        const bool b_in = db >= 0.0f;
        if (!a_in && !b_in) return false;
        if (!a_in) a = crossing(b, db, a, da);
        else if (!b_in) b = crossing(a, da, b, db);
    }
    return usable(a) && usable(b);
}

}  // namespace d3d8::raster
