// The rasterizer's conventions, its vertex types and the stages that draw.cpp strings together.
//
// Conventions (the rules every stage and the tests' reference rasterizer share):
// - Screen space: x right, y down, in pixels. Pixel (i, j) is centred at (i, j) and covers
//   [i - 0.5, i + 0.5) x [j - 0.5, j + 0.5). Viewport mapping: Xs = X + (1 + x/w) * W/2,
//   Ys = Y + (1 - y/w) * H/2, Zs = MinZ + (z/w) * (MaxZ - MinZ), computed in float as written.
// - Vertices snap to k_subpixel_bits = 8 bits of sub-pixel precision (round to nearest 1/256 px).
// - Fill rule: a pixel is drawn when its centre is strictly inside, or on a top or a left edge. In
//   y-down screen space a top edge is horizontal with the triangle below it, a left edge one with the
//   triangle to its right. (0,0),(5,0),(5,5) covers 15 pixels; (0,5),(0,0),(5,5) covers 10.
// - Winding: positive area (x1-x0)(y2-y0) - (x2-x0)(y1-y0) on screen is clockwise as seen. D3DCULL_CW
//   drops clockwise triangles, D3DCULL_CCW counter-clockwise ones; zero-area triangles are dropped
//   whatever the cull mode. A triangle that needs clipping takes its winding from its clip-space vertices
//   (the sign of det[x y w]), which every part of it that survives the near plane shares. Its clipped
//   polygon is drawn as a fan from the polygon's first vertex. Where snapping folded the fan over (a fan
//   triangle winding the other way), a pixel is drawn when the fan's triangles, each by the fill rule and
//   counted against the winding when it winds the other way, sum to more than zero: the polygon's winding
//   number.
// - Clipping in homogeneous space against near (z >= 0), far (z <= w) and a guard band
//   |x| <= gx w, |y| <= gy w that lies k_guard_band pixels outside the viewport on every side. A vertex
//   whose 1/w is not finite (w = 0 at the eye, infinite or subnormal w) counts as outside the near plane,
//   and clipping drops whatever it cannot project.
//   Pixels outside the viewport (and the target) are scissored, never clipped geometrically.
// - Depth: Zs is linear in screen space; the 16-bit value is round(clamp(Zs, 0, 1) * 65535) and the
//   depth test compares that integer with the stored one (D3DCMP_*); it is written when ZWRITEENABLE,
//   and neither happens without ZENABLE (USEW is taken as the z-buffer: there is no w-buffer). Texture
//   coordinates and diffuse colour are interpolated perspective-correctly (u/w, v/w and 1/w linear in
//   screen space). An unclipped triangle's planes come from its three snapped vertices; a clipped one's
//   straight from its clip-space vertices, shared by every piece of it.
// - Sampling: point, level 0; the texel is floor(u * W), floor(v * H), reduced by WRAP (mod W, so
//   u = 1.0 is texel 0), MIRROR or CLAMP. Where floor(u * W) leaves int's range, WRAP gives texel 0 and
//   CLAMP and MIRROR the end u lies towards (NaN: texel 0). With no texture bound, D3DTA_TEXTURE reads opaque white.
//   When every vertex of a draw has u, v >= 0, the eight-lane triangle fills take a value that rounding
//   left in (-1, 0) as texel 0 (its true coordinate is >= 0), where floor would wrap it to the last texel.
// - Stage 0: SELECTARG1, SELECTARG2, MODULATE (round(a * b / 255) per channel) and DISABLE (the
//   diffuse colour) over TEXTURE, DIFFUSE and CURRENT, which on stage 0 is the diffuse colour; a format
//   without a diffuse colour gives white. The target is X8R8G8B8: its top byte is written as 0xFF.
// - Lines (wireframe), by the diamond-exit rule: an x-major line (|dx| >= |dy|) lights, in each column
//   i whose centre line x = i it crosses, the pixel j whose diamond it crosses there: j = floor(y(i) + 0.5),
//   so a crossing exactly between two rows takes the lower one. At the ends the pixel that holds the
//   point decides (floor(x + 0.5) going right, ceil(x - 0.5) going left: a point on the boundary between
//   two columns belongs to the one ahead). The start's pixel is lit if the line crosses its centre line
//   or starts in its diamond (|dx| + |dy| <= 1/2); the end's pixel if the line crossed its centre line
//   and ends outside its diamond, having left it. D3DRS_LASTPIXEL TRUE also lights the end's pixel when
//   the line reaches its centre line or ends in its diamond. y-major lines likewise with x and y swapped.
//   An exact diagonal (|dx| = |dy|) can run along diamond edges, so that an end column's crossing pixel and
//   the pixel holding that end differ: the crossing pixel is then lit as any column's is (unless the line
//   ends in its diamond, without LASTPIXEL), and the end's pixel by the rule for ends; a column may light both. Depth and attributes follow the screen-space fraction along the major
//   axis, clamped to the segment. Wireframe triangle edges are such lines and honour LASTPIXEL like any
//   other line; culling is decided first, from the triangle's winding.
// - Where the CPU has AVX2 the common fills and lines (texel or constant colour, wrapped power-of-two
//   textures) run eight pixels at a time; they follow the same rules to the pixel and are tested against
//   the same reference as the one-pixel path, and against that path itself. Small triangles, and the
//   edges of wireframe triangles, are then set up eight at a time, to the bit as one at a time, and drawn
//   in their order. A solid draw of texels writes their indices and looks them up at its end where it
//   can (resolve.cpp): the pixels come out the same.
//
// Why the fixed-point arithmetic cannot overflow: targets and viewports end within k_max_target pixels,
// the guard band keeps every vertex within k_guard_band pixels of the viewport, so snapped coordinates
// stay below k_max_fixed in magnitude. Edge functions are products of two coordinate differences plus a
// product of a coordinate and a difference, all in 64-bit integers; the asserts below bound them. The
// eight-lane fill of small triangles steps edge functions in 32-bit lanes from the box's corner; it
// checks per triangle that the corner's value plus 64 pixels of steps fits, and otherwise falls back.
#pragma once

#include "d3d8/raster/draw.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace d3d8::raster {

inline constexpr int k_subpixel_bits = 8;
inline constexpr std::int32_t k_subpixel_one = 1 << k_subpixel_bits;
inline constexpr int k_max_target = 4096;  // width, height and viewport right/bottom edges, in pixels
inline constexpr int k_guard_band = 8192;  // pixels beyond each viewport side before geometry is clipped
// One pixel of slack for float rounding at the guard-band planes; coordinates are clamped to this too.
inline constexpr std::int64_t k_max_coord = k_max_target + k_guard_band + 1;
inline constexpr std::int64_t k_max_fixed = k_max_coord << k_subpixel_bits;

static_assert(k_max_fixed < (std::int64_t{1} << 23), "snapped coordinates fit in 24 bits with sign");
// Edge function dx * (py - ay) - dy * (px - ax): |dx|, |dy|, |p - a| <= 2 * k_max_fixed.
static_assert(2 * (2 * k_max_fixed) * (2 * k_max_fixed) + 1 < (std::int64_t{1} << 62),
              "edge functions and their sum over a row fit in int64 with room to step");
// Line stepping forms y0 * dx + t * dy with |t|, |dx|, |dy| <= 2 * k_max_fixed.
static_assert(3 * (2 * k_max_fixed) * (2 * k_max_fixed) < (std::int64_t{1} << 62), "line numerators fit");

// A vertex after the transform, in clip space, with what is interpolated over it.
struct ClipVertex {
    float x, y, z, w;
    float u, v;
    std::array<float, 4> color;  // b, g, r, a in 0..255, as stored in D3DCOLOR
};

// A vertex after the viewport mapping: snapped position and the perspective-divided attributes.
struct ScreenVertex {
    std::int32_t x, y;  // 1/256 px
    float z;            // Zs, before clamping
    float ow;           // 1/w
    float uw, vw;       // u/w, v/w
    std::array<float, 4> cw;  // colour / w
};

// Outcodes: the first six say which side of the view volume a vertex lies on (a triangle with a bit
// common to its three vertices is invisible); near, far and the guard band ask for clipping.
enum Outcode : unsigned {
    k_out_left = 1u << 0,
    k_out_right = 1u << 1,
    k_out_bottom = 1u << 2,
    k_out_top = 1u << 3,
    k_out_near = 1u << 4,
    k_out_far = 1u << 5,
    k_guard_left = 1u << 6,
    k_guard_right = 1u << 7,
    k_guard_bottom = 1u << 8,
    k_guard_top = 1u << 9,
};
inline constexpr unsigned k_view_mask = 0x3Fu;
inline constexpr unsigned k_clip_mask = k_out_near | k_out_far | k_guard_left | k_guard_right | k_guard_bottom |
                                        k_guard_top;

// A vertex can be projected when 1/w is finite. The apex of the volume (w = 0, where a projection with
// its near plane at the eye puts the eye itself), an infinite w and a subnormal one cannot: such a vertex
// is marked as outside the near plane, so that its triangle goes to clipping, which drops what it cannot
// project, and never reaches the viewport mapping.
inline constexpr float k_min_w = std::numeric_limits<float>::min(), k_max_w = std::numeric_limits<float>::max();
inline bool projectable(float w) { return w >= k_min_w && w <= k_max_w; }

// The viewport as the stages use it. The scissor rectangle is inclusive and lies inside the target.
struct Viewport {
    float x = 0, y = 0, half_width = 0, half_height = 0, min_z = 0, z_range = 1;
    float guard_x = 1, guard_y = 1;  // clip-space factors of the guard band
    // The sides of the view volume a vertex is tested against, one pixel out: a line just outside the
    // viewport's edge can still cross the diamond of a pixel on that edge.
    float view_x = 1, view_y = 1;
    int scissor_x0 = 0, scissor_y0 = 0, scissor_x1 = -1, scissor_y1 = -1;
};

// --- transform.cpp ---
struct VertexLayout {
    UINT size = 0;
    int diffuse_offset = -1;  // bytes; -1: the format has no diffuse colour (white)
    int tex_offset = -1;      // bytes of the first texture coordinate set; -1: none (0, 0)
};
// The layout of a fixed-function vertex format with an untransformed position; false for formats the
// pipeline does not read (pre-transformed positions, blend weights, non-2D coordinate sets).
bool vertex_layout(DWORD fvf, VertexLayout& out);
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b);
// Transforms `count` vertices starting at `first` in the stream by position * wvp.
void transform_vertices(std::span<const std::byte> stream, UINT stride, const VertexLayout& layout, UINT first,
                        std::span<ClipVertex> out, const D3DMATRIX& wvp);
// What a draw needs to know of all its vertices at once, gathered as they are transformed.
struct VertexSpread {
    bool clipped = false;  // a vertex needs clipping; the box is then not set
    std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;  // the screen vertices' box
    bool coords_nonnegative = true;  // every u and v >= 0 (a NaN is not)
    float v_max = 0.0f;              // the largest v, where they are
};
// The whole vertex stage of a draw: clip-space vertices, their outcodes, and the screen vertices of those
// that need no clipping (the others' are not to be read). Eight at a time with AVX2, to the bit the
// same as transform_vertices, outcode and to_screen one at a time.
VertexSpread vertex_stage(std::span<const std::byte> stream, UINT stride, const VertexLayout& layout, UINT first,
                          const D3DMATRIX& wvp, const Viewport& vp, std::span<ClipVertex> clip,
                          std::span<unsigned> codes, std::span<ScreenVertex> screen);

// --- clip.cpp ---
unsigned outcode(const ClipVertex& v, const Viewport& vp);
// Each of the six planes adds at most one vertex to a convex polygon (3 + 6), with room for rounding.
inline constexpr int k_max_clipped = 16;
// Clips the triangle to near, far and the guard band; returns the polygon's vertex count (0 or 3..16).
int clip_triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, unsigned planes,
                  const Viewport& vp, std::array<ClipVertex, k_max_clipped>& out);
// Clips a segment to the same planes; false when nothing of it is left.
bool clip_segment(ClipVertex& a, ClipVertex& b, unsigned planes, const Viewport& vp);

// --- setup.cpp ---
// The guard band and scissor for a viewport on a target; false when the viewport is unusable.
bool make_viewport(const D3DVIEWPORT8& viewport, int target_width, int target_height, Viewport& out);
ScreenVertex to_screen(const ClipVertex& v, const Viewport& vp);

struct Plane {
    double at0;  // value at the triangle's origin pixel position
    double dx, dy;
};

// Screen-space planes of depth, 1/w, u/w, v/w and colour/w, anchored at (0, 0).
struct AttributePlanes {
    Plane z, ow, uw, vw;
    std::array<Plane, 4> cw;
};
// The planes of a clip-space triangle, straight from its homogeneous vertices: valid over the whole
// screen even when a vertex lies behind the camera, so every piece clipping cuts from it shares them
// and none inherits the rounding of the vertices clipping made. false when the triangle is degenerate.
bool homogeneous_planes(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const Viewport& vp,
                        AttributePlanes& out);

// A triangle ready to rasterize: integer edge functions, the pixel box and the attribute planes.
struct Triangle {
    // e_i(px, py) = ex[i] * px + ey[i] * py + e0[i] >= 0 inside, px and py whole pixels.
    std::array<std::int64_t, 3> ex, ey, e0;
    int x0, y0, x1, y1;  // inclusive pixel box, inside the scissor
    double origin_x, origin_y;  // where the planes are anchored, in pixels
    Plane z, ow, uw, vw;
    std::array<Plane, 4> cw;
};

enum class Winding { degenerate, clockwise, counter_clockwise };
// Inline: the draw loop asks both of every triangle.
inline Winding screen_winding(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    const std::int64_t area = std::int64_t{b.x - a.x} * (c.y - a.y) - std::int64_t{c.x - a.x} * (b.y - a.y);
    return area > 0 ? Winding::clockwise : area < 0 ? Winding::counter_clockwise : Winding::degenerate;
}
Winding clip_winding(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
inline bool culled(Winding winding, DWORD cull_mode) {
    if (winding == Winding::degenerate) return true;
    if (cull_mode == D3DCULL_CW) return winding == Winding::clockwise;
    if (cull_mode == D3DCULL_CCW) return winding == Winding::counter_clockwise;
    return false;
}
// false when the triangle covers no pixel centre of the scissor box (or has no area).
// Planes come from the three snapped vertices unless `given` supplies them.
bool setup_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const Viewport& vp,
                    bool with_color, Triangle& out, const AttributePlanes* given = nullptr);

// The three vertices of up to eight triangles, lane by lane: x and y (their bits: 32-bit integers), z,
// 1/w, u/w, v/w of vertex v of lane l's triangle in field[v][0..5][l]; lanes from n on repeat the last.
struct ScreenLanes {
    alignas(32) float field[3][6][8];
};
void screen_lanes(const ScreenVertex* screen, const std::uint32_t* index, int n, ScreenLanes& out);

// Small triangles (boxes under 64 pixels) made ready for the eight-lane fill, one to a lane, each field's
// eight values side by side: eight set up at once, or one at a time. A lane's kind says what its
// triangle needs: nothing (culled, no area, no pixel centre in the scissor box), the one-at-a-time
// set-up (an extent of 64 pixels or more), or the fill by windows of eight columns side by side, each down
// the rows its edges allow: one window or two, their rows found with the set-up, or (boxes wider, or two
// windows that would pass the row's end) every window the box needs, their rows found by the fill.
inline constexpr int k_small_box = 64;
// The batch takes triangles whose extent is below 64 pixels on both axes (in 1/256 px), which bounds its
// 32-bit products.
inline constexpr std::int32_t k_batch_extent = k_small_box << k_subpixel_bits;
enum class SmallKind : std::uint8_t { skip, other, one_window, two_windows, wide };
struct SmallBatch {
    alignas(32) std::int32_t x0[8], y0[8], x1[8], y1[8];
    // Edge values at the box's corner pixel and their steps per column and row, as the fill takes them.
    alignas(32) std::int32_t e_corner[3][8], e_dx[3][8], e_dy[3][8];
    // Depth * 65535, 1/w, u * width / w, v * height / w: steps per column and row, and values at the
    // first column of the first two windows on the box's first row (a window starts at x0 + 8 w, or
    // slides back to end at the row's end).
    alignas(32) float step_x[4][8], step_y[4][8], window[2][4][8];
    // For the first two windows, the first and last of the box's rows (from 0) that can hold a pixel of the
    // triangle: those where each edge's largest value over the window's columns in the box reaches 0.
    // Empty when first > last; meaningful for the kinds drawn by windows.
    alignas(32) std::int32_t row_first[2][8], row_last[2][8];
    // For the first two windows: the column each starts at (x0 + 8 w, or slid back to end at the row's end)
    // and its edge values there on the first of its rows, which the fill starts from.
    alignas(32) std::int32_t window_x[2][8], e_window[2][3][8];
    SmallKind kind[8];
};
// The triangles index[3 l], index[3 l + 1], index[3 l + 2] of screen, l < n <= 8, none needing clipping.
// What a lane holds is, to the bit, what setup_triangle and the fill's own set-up make of it.
void setup_small_batch(const ScreenVertex* screen, const std::uint32_t* index, int n, const Viewport& vp,
                       DWORD cull_mode, int row_width, float u_scale, float v_scale, SmallBatch& out);

// --- resolve.cpp ---
// The pixels a draw can reach, inclusive, inside the scissor (empty when x0 > x1 or y0 > y1).
struct PixelBox {
    int x0, y0, x1, y1;
};
// A draw of texels as they are can have its eight-lane paths write each texel's index instead and look
// the indices up at its end, once a pixel: the lanes of a group that are not drawn, and pixels drawn over,
// then cost no texel load. An index has top byte 0, which draws never leave in the X8R8G8B8 target, but a
// clear in such a colour or the target's owner may have: true when no pixel of the box holds such a value
// (looked for unless the owner vouches for every pixel, tops_set) and the draw's paths and texture allow it.
struct PixelContext;
bool texel_indices_possible(const PixelContext& c, const PixelBox& box, bool tops_set);
// Every index in the box replaced by its texel.
void look_up_texels(const PixelContext& c, const PixelBox& box);
// The same for a draw that took over a clear of its rows' target (height rows): every other pixel, inside
// the box and out, takes the clear's colour.
void look_up_texels_over_clear(const PixelContext& c, const PixelBox& box, int height, std::uint32_t clear);
// The clear a draw took over written to every pixel of its target's height rows, for a draw that writes
// no indices.
void write_clear(const PixelContext& c, int height, std::uint32_t clear);

// --- raster.cpp, lines.cpp ---
// Lane l of a batch from a triangle set up one at a time; false when its box is 64 pixels or more, or its
// edge values could leave 32-bit lanes.
bool small_record(const Triangle& t, const PixelContext& c, SmallBatch& s, int l);
// The line from a to b by the diamond rule, inside the viewport's scissor.
using LineRasterizer = void (*)(const ScreenVertex& a, const ScreenVertex& b, bool last_pixel, const Viewport& vp,
                                const PixelContext& pixels);
// The edges of up to eight triangles that need no clipping and are not culled, index[3 t] to index[3 t + 2]
// in screen, triangle after triangle.
using EdgeRasterizer = void (*)(const ScreenVertex* screen, const std::uint32_t* index, int n, bool last_pixel,
                                const Viewport& vp, const PixelContext& pixels);
// The traversal routines for one draw, specialised for how its pixels are coloured.
struct Rasterizers {
    void (*fill)(const Triangle& triangle, const PixelContext& pixels);
    // The triangles of a batch from lane from to the first before n whose kind is other, whose lane it
    // returns (n when there is none); null when the draw's fill has no eight-lane form.
    int (*fill_batch)(const SmallBatch& batch, int from, int n, const PixelContext& pixels);
    LineRasterizer line;
    EdgeRasterizer edges;  // null when the lines have no eight-lane form
};
// The line routines for a draw; `lanes` picks the eight-lane walk where it applies.
void line_rasterizers(const PixelContext& pixels, bool lanes, Rasterizers& r);
Rasterizers rasterizers_for(const PixelContext& pixels);
// Rows of eight pixels at a time with AVX2 where the CPU has it; tests turn it off to check the
// one-pixel path against the same oracle.
bool vector_spans_available();
void use_vector_spans(bool on);
bool vector_spans_in_use();

}  // namespace d3d8::raster
