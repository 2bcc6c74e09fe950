// Flexible vertex formats: the size of a vertex and which formats the pipeline draws.
#pragma once

#include <d3d8.h>

#include <algorithm>
#include <iterator>

namespace d3d8 {

// Bytes in one vertex of the format; 0 for a code that is not a fixed-function format (a shader
// handle, no position, more than eight texture coordinates).
UINT vertex_size(DWORD fvf);

// The formats the pipeline reads. The rasterizer adds a format here when it learns it; the device
// refuses to draw any other.
inline constexpr DWORD k_drawable_formats[] = {
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
};

constexpr bool is_drawable_format(DWORD fvf) {
    return std::find(std::begin(k_drawable_formats), std::end(k_drawable_formats), fvf) !=
           std::end(k_drawable_formats);
}

}  // namespace d3d8
