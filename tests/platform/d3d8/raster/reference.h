// A slow reference rasterizer for the tests: floating point and exact integers, one pixel at a time.
//
// It follows the same rules as the device (see d3d8/raster/rasterizer.h) but shares none of its
// traversal, clipping or interpolation: near and far clipping in double, no guard band, inside tests
// per pixel against every edge of the clipped polygon in exact integers, and attributes in double: over
// the snapped triangle when nothing needs clipping (near, far or the guard band), else from the point of
// the original triangle under the pixel centre.
#pragma once

#include "d3d8/raster/rasterizer.h"

#include <optional>
#include <vector>

namespace reference {

using d3d8::raster::ClipVertex;

struct View {
    int x = 0, y = 0, width = 0, height = 0;  // viewport, inside the target
    float min_z = 0.0f, max_z = 1.0f;
};

struct Fragment {
    int x, y;
    double z;     // Zs at the pixel centre
    double u, v;  // perspective-correct texture coordinates
};

struct TriangleResult {
    std::vector<Fragment> fragments;
    // The clipped polygon on screen (pixels, unsnapped), for telling how near an edge a pixel lies.
    std::vector<std::pair<double, double>> outline;
    bool clipped = false;      // the near or far plane cut it
    bool winding_exact = true; // the snapped winding agrees with the exact one
};

// Screen position of a clip-space point by the documented float formula, snapped to 1/256 px.
std::pair<std::int64_t, std::int64_t> snapped(const ClipVertex& v, const View& view);

// Pixels of one triangle with cull mode NONE, CW or CCW.
TriangleResult triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const View& view,
                        DWORD cull_mode);

// Pixels of one line between two clip-space points that need no clipping, by the diamond rule.
std::vector<Fragment> line(const ClipVertex& a, const ClipVertex& b, const View& view, bool last_pixel);

// Distance in pixels from (x, y) to the nearest edge of the outline.
double distance_to_outline(const std::vector<std::pair<double, double>>& outline, double x, double y);

// round(clamp(z, 0, 1) * 65535)
std::uint16_t depth16(double z);

}  // namespace reference
