// One indexed triangle-list draw: transform once per vertex, then clip, set up and rasterize each triangle.
#include "d3d8/raster/draw.h"

#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"
#include "d3d8/raster/traverse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

    // A clipped polygon whose fan snapping folded over, by its winding number: the signed sum of the fan's
    // pieces, each by its own edges with the fill rule's ties, so that the piece folded over cancels what
    // the next one covers twice. Row by row, each piece's span adds its sign where it starts and takes it
    // away past its end; the runs where the sum is positive go to the fill as triangles whose edges exclude
    // nothing, with the polygon's shared planes.
    void winding_fill(std::span<const ScreenVertex> s, std::span<const Winding> piece_windings, Winding winding,
                      const AttributePlanes& planes) const {
        struct Piece {
            Triangle t;
            int sign;
        };
        std::array<Piece, k_max_clipped> pieces;
        int count = 0;
        int y0 = vp.scissor_y1 + 1, y1 = vp.scissor_y0 - 1;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            Piece& p = pieces[count];
            // false: no pixel centre of the scissor box, so nothing to add or take away.
            if (!setup_triangle(s[0], s[i], s[i + 1], vp, false, p.t, &planes)) continue;
            p.sign = piece_windings[i] == winding ? 1 : -1;
            y0 = std::min(y0, p.t.y0), y1 = std::max(y1, p.t.y1);
            ++count;
        }
        Triangle run{};
        run.z = planes.z, run.ow = planes.ow, run.uw = planes.uw, run.vw = planes.vw, run.cw = planes.cw;
        for (int y = y0; y <= y1; ++y) {
            std::array<std::pair<std::int64_t, int>, 2 * k_max_clipped> events;
            int n = 0;
            for (int k = 0; k < count; ++k) {
                const Triangle& t = pieces[k].t;
                if (y < t.y0 || y > t.y1) continue;
                std::int64_t lo = t.x0, hi = t.x1;
                for (int e = 0; e < 3; ++e) {
                    // Inside where ex * x + b >= 0.
                    const std::int64_t a = t.ex[e], b = t.ey[e] * y + t.e0[e];
                    if (a > 0) lo = std::max(lo, -quick_floor_div(b, a));
                    else if (a < 0) hi = std::min(hi, quick_floor_div(b, -a));
                    else if (b < 0) hi = lo - 1;
                }
                if (lo > hi) continue;
                events[n++] = {lo, pieces[k].sign};
                events[n++] = {hi + 1, -pieces[k].sign};
            }
            std::sort(events.begin(), events.begin() + n);
            int sum = 0;
            for (int i = 0; i < n; ++i) {
                const int before = sum;
                sum += events[i].second;
                // A run ends where the sum falls to zero or below, at the last event of that column.
                if (before > 0 && sum <= 0) {
                    run.x1 = static_cast<int>(events[i].first - 1);
                    run.y0 = run.y1 = y;
                    if (run.x0 <= run.x1) r.fill(run, pixels);
                } else if (before <= 0 && sum > 0) {
                    run.x0 = static_cast<int>(events[i].first);
                }
            }
        }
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
        // The polygon is drawn as a fan from its first vertex. Snapping can move a vertex that clipping made
        // across the line from the first vertex to its neighbour: the fan folds over, the piece there winding
        // the other way, and the next piece covers it and a wedge past the polygon's edge, which the triangle
        // beyond that edge covers too. Such a polygon is drawn by its winding number instead.
        // pieces[i]: the winding of the fan's piece s[0], s[i], s[i + 1].
        std::array<Winding, k_max_clipped> pieces{};
        bool folded = false;
        for (int i = 1; i + 1 < n; ++i) {
            pieces[i] = screen_winding(s[0], s[i], s[i + 1]);
            folded |= pieces[i] != winding && pieces[i] != Winding::degenerate;
        }
        if (folded) {
            winding_fill({s.data(), static_cast<std::size_t>(n)}, pieces, winding, shared);
            return;
        }
        for (int i = 1; i + 1 < n; ++i) {
            if (pieces[i] == winding) solid(s[0], s[i], s[i + 1], &shared);
        }
    }
};

// The pixels the draw can reach: the box of its vertices' pixels when none needs clipping (a line's
// diamond rule and the fill rule light no pixel past floor and ceiling of its ends), else the scissor.
PixelBox reach(const VertexSpread& spread, const Viewport& vp) {
    PixelBox box{vp.scissor_x0, vp.scissor_y0, vp.scissor_x1, vp.scissor_y1};
    if (spread.clipped) return box;
    box.x0 = static_cast<int>(std::max<std::int64_t>(box.x0, floor_pixel(spread.x0)));
    box.y0 = static_cast<int>(std::max<std::int64_t>(box.y0, floor_pixel(spread.y0)));
    box.x1 = static_cast<int>(std::min<std::int64_t>(box.x1, ceil_pixel(spread.x1)));
    box.y1 = static_cast<int>(std::min<std::int64_t>(box.y1, ceil_pixel(spread.y1)));
    return box;
}

// Where the scan of a draw's triangles stopped.
struct Scan {
    std::size_t next;     // the first triangle not yet looked at
    unsigned planes = 0;  // the planes of the triangle at next - 3 when the scan stopped at one needing clipping
};

// Queues unclipped triangles from index t on, up to eight in all, skipping those outside the view (and, with
// EdgeCull, those culled); stops past the eighth, at the first that needs clipping, or at the end. Kept
// apart so that the scan's values stay in registers, where the draw's calls would make it read them again.
template <bool EdgeCull, bool Checked>
__attribute__((noinline)) Scan queue_unclipped(std::span<const std::uint16_t> indices, std::size_t t,
                                               std::uint32_t min_index, std::uint32_t count,
                                               const unsigned* codes, const ScreenVertex* screen, DWORD cull,
                                               std::uint32_t* pending, int& queued) {
    const std::uint16_t* idx = indices.data();
    const std::size_t n = indices.size();
    int q = queued;
    for (; t < n; t += 3) {
        // Indices relative to the range's first vertex; one outside the range is skipped, never read,
        // unless (Checked) the caller has found them all inside.
        const std::uint32_t i0 = std::uint32_t{idx[t]} - min_index;
        const std::uint32_t i1 = std::uint32_t{idx[t + 1]} - min_index;
        const std::uint32_t i2 = std::uint32_t{idx[t + 2]} - min_index;
        if (!Checked && (i0 >= count || i1 >= count || i2 >= count)) continue;
        const unsigned c0 = codes[i0], c1 = codes[i1], c2 = codes[i2];
        if (c0 & c1 & c2 & k_view_mask) continue;
        if (const unsigned planes = (c0 | c1 | c2) & k_clip_mask) {
            queued = q;
            return {t + 3, planes};
        }
        if (EdgeCull && culled(screen_winding(screen[i0], screen[i1], screen[i2]), cull)) continue;
        pending[3 * q] = i0, pending[3 * q + 1] = i1, pending[3 * q + 2] = i2;
        if (++q == 8) {
            queued = q;
            return {t + 3};
        }
    }
    queued = q;
    return {n};
}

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
    const VertexSpread spread =
        vertex_stage(call.vertices, call.stride, layout, static_cast<UINT>(first), wvp, vp, s.clip, s.codes, s.screen);
    // Not for lines: they draw six of a group's eight lanes and few pixels twice, so their texel loads
    // cost less than the look-up (the wireframe frame ran 4 % slower with it).
    const bool wireframe = call.states.fill_mode == D3DFILL_WIREFRAME;
    const PixelBox box = wireframe ? PixelBox{} : reach(spread, vp);
    pixels.texel_indices = !wireframe && texel_indices_possible(pixels, box, target.tops_set);
    // A clear put off until now is written here: by the look-up at the end where the draw writes indices
    // (wherever it leaves no pixel), else before any pixel is drawn.
    std::optional<std::uint32_t> clear;
    if (target.pending_clear && *target.pending_clear) {
        clear = *target.pending_clear;
        target.pending_clear->reset();
        if (!pixels.texel_indices) write_clear(pixels, target.height, *clear);
    }
    // Only the triangle fills that sample texels as they are use it.
    if (!wireframe && pixels.shade == Shade::texel) {
        const std::ptrdiff_t pitch = pixels.sampler.pitch, limit = std::ptrdiff_t{1} << 30;
        pixels.coords_in_range =
            spread.coords_nonnegative && pitch > 0 && (pitch & (pitch - 1)) == 0 &&
            pitch * pixels.sampler.height <= limit &&
            double{spread.v_max} * pixels.v_scale * static_cast<double>(pitch) < static_cast<double>(limit);
    }

    const Draw draw{vp,
                    pixels,
                    rasterizers_for(pixels),
                    call.states.cull_mode,
                    wireframe,
                    call.states.last_pixel != FALSE,
                    pixels.varying_diffuse};
    const std::uint16_t* idx = call.indices.data();
    const std::size_t n = call.indices.size();
    // Unclipped triangles are set up eight at a time (their edges, or the small ones), and drawn in their
    // order with the others.
    const bool batched = draw.wireframe ? draw.r.edges != nullptr : draw.r.fill_batch != nullptr;
    SmallBatch batch;
    std::uint32_t pending[24];
    int queued = 0;
    const auto flush = [&] {
        if (queued == 0) return;
        if (draw.wireframe) {
            draw.r.edges(s.screen.data(), pending, queued, draw.last_pixel, vp, pixels);
            queued = 0;
            return;
        }
        setup_small_batch(s.screen.data(), pending, queued, vp, draw.cull, pixels.row_width, pixels.u_scale,
                          pixels.lane_v_scale(), batch);
        for (int l = 0; l < queued; ++l) {
            l = draw.r.fill_batch(batch, l, queued, pixels);
            if (l < queued)
                draw.unclipped(s.screen[pending[3 * l]], s.screen[pending[3 * l + 1]], s.screen[pending[3 * l + 2]]);
        }
        queued = 0;
    };
    const auto clipped = [&](std::size_t t, unsigned planes) {
        draw.clipped(s.clip[idx[t] - call.min_index], s.clip[idx[t + 1] - call.min_index],
                     s.clip[idx[t + 2] - call.min_index], planes);
    };
    if (batched) {
        const bool checked = call.indices_in_range;
        const auto scan_from = draw.wireframe ? (checked ? &queue_unclipped<true, true> : &queue_unclipped<true, false>)
                                              : (checked ? &queue_unclipped<false, true> : &queue_unclipped<false, false>);
        for (std::size_t t = 0; t < n;) {
            const Scan scan = scan_from(call.indices, t, call.min_index, static_cast<std::uint32_t>(count),
                                        s.codes.data(), s.screen.data(), draw.cull, pending, queued);
            t = scan.next;
            if (queued == 8 || scan.planes) flush();
            if (scan.planes) clipped(t - 3, scan.planes);
        }
    } else {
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
            else clipped(t, planes);
        }
    }
    flush();
    if (pixels.texel_indices && clear) look_up_texels_over_clear(pixels, box, target.height, *clear);
    else if (pixels.texel_indices) look_up_texels(pixels, box);
    return true;
}

}  // namespace d3d8::raster
