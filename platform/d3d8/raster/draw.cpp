// One indexed triangle-list draw: transform once per vertex, then clip, set up and rasterize each triangle.
#include "d3d8/raster/draw.h"

#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"

#include <vector>

namespace d3d8::raster {

namespace {

// Per-draw scratch kept between draws: the water draw would otherwise allocate every frame.
struct Scratch {
    std::vector<ClipVertex> clip;
    std::vector<ScreenVertex> screen;
    std::vector<unsigned> codes;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

struct Draw {
    const Viewport& vp;
    const PixelContext& pixels;
    Rasterizers r;
    DWORD cull;
    bool wireframe;
    bool last_pixel;
    bool color;

    void edges(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) const {
        r.line(a, b, last_pixel, vp, pixels);
        r.line(b, c, last_pixel, vp, pixels);
        r.line(c, a, last_pixel, vp, pixels);
    }

    void solid(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
               const AttributePlanes* planes = nullptr) const {
        Triangle t;
        if (setup_triangle(a, b, c, vp, color, t, planes)) r.fill(t, pixels);
    }

    // A triangle whose three vertices lie inside the guard band and between near and far.
    void unclipped(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) const {
        if (culled(screen_winding(a, b, c), cull)) return;
        if (wireframe) edges(a, b, c);
        else solid(a, b, c);
    }

    void clipped(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, unsigned planes) const {
        const Winding winding = clip_winding(a, b, c);
        if (culled(winding, cull)) return;
        if (wireframe) {
            const ClipVertex* v[3] = {&a, &b, &c};
            for (int i = 0; i < 3; ++i) {
                ClipVertex p = *v[i], q = *v[(i + 1) % 3];
                if (clip_segment(p, q, planes, vp)) r.line(to_screen(p, vp), to_screen(q, vp), last_pixel, vp, pixels);
            }
            return;
        }
        AttributePlanes shared;
        if (!homogeneous_planes(a, b, c, vp, shared)) return;
        std::array<ClipVertex, k_max_clipped> poly;
        const int n = clip_triangle(a, b, c, planes, vp, poly);
        if (n < 3) return;
        std::array<ScreenVertex, k_max_clipped> s;
        for (int i = 0; i < n; ++i) s[i] = to_screen(poly[i], vp);
        // The polygon is drawn as a fan from its first vertex. Snapping can fold a sliver of it over; such a
        // piece winds against the triangle and is dropped rather than drawn twice over its neighbour.
        for (int i = 1; i + 1 < n; ++i) {
            if (screen_winding(s[0], s[i], s[i + 1]) == winding) solid(s[0], s[i], s[i + 1], &shared);
        }
    }
};

}  // namespace

bool draw_indexed_triangles(const DrawCall& call, const Target& target) {
    VertexLayout layout;
    if (!vertex_layout(call.fvf, layout) || call.stride < layout.size) return false;
    if (!target.color || target.color_pitch < target.width) return false;
    if (target.depth && target.depth_pitch < target.width) return false;
    if (target.coverage && target.coverage_pitch < target.width) return false;
    if (call.states.fill_mode != D3DFILL_SOLID && call.states.fill_mode != D3DFILL_WIREFRAME) return false;
    if (call.states.cull_mode < D3DCULL_NONE || call.states.cull_mode > D3DCULL_CCW) return false;

    Viewport vp;
    if (!make_viewport(call.viewport, target.width, target.height, vp)) return false;
    PixelContext pixels;
    if (!make_pixel_context(call, target, layout.diffuse_offset >= 0, pixels)) return false;

    // The vertex range must lie inside the stream: the device checks it, and this keeps every read in bounds.
    const std::uint64_t first = std::uint64_t{call.base_vertex} + call.min_index;
    const std::uint64_t count = call.num_vertices;
    if (count == 0 || call.indices.size() % 3 != 0) return count == 0 && call.indices.empty();
    if ((first + count - 1) * call.stride + layout.size > call.vertices.size()) return false;

    Scratch& s = scratch();
    s.clip.resize(count);
    s.screen.resize(count);
    s.codes.resize(count);
    const D3DMATRIX wvp = multiply(multiply(call.world, call.view), call.projection);
    vertex_stage(call.vertices, call.stride, layout, static_cast<UINT>(first), wvp, vp, s.clip, s.codes, s.screen);

    const Draw draw{vp,
                    pixels,
                    rasterizers_for(pixels),
                    call.states.cull_mode,
                    call.states.fill_mode == D3DFILL_WIREFRAME,
                    call.states.last_pixel != FALSE,
                    pixels.varying_diffuse};
    const std::uint16_t* idx = call.indices.data();
    const std::size_t n = call.indices.size();
    for (std::size_t t = 0; t < n; t += 3) {
        // Indices relative to the range's first vertex; one outside the range is skipped, never read.
        const std::uint32_t i0 = std::uint32_t{idx[t]} - call.min_index;
        const std::uint32_t i1 = std::uint32_t{idx[t + 1]} - call.min_index;
        const std::uint32_t i2 = std::uint32_t{idx[t + 2]} - call.min_index;
        if (i0 >= count || i1 >= count || i2 >= count) continue;
        const unsigned c0 = s.codes[i0], c1 = s.codes[i1], c2 = s.codes[i2];
        if (c0 & c1 & c2 & k_view_mask) continue;
        const unsigned planes = (c0 | c1 | c2) & k_clip_mask;
        if (!planes) draw.unclipped(s.screen[i0], s.screen[i1], s.screen[i2]);
        else draw.clipped(s.clip[i0], s.clip[i1], s.clip[i2], planes);
    }
    return true;
}

}  // namespace d3d8::raster
