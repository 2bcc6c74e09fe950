// The entry from the device into the pipeline: one validated draw call with the state it needs.
#pragma once

#include <d3d8.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace d3d8::raster {

// Where a draw lands. Pitches are in elements, not bytes.
struct Target {
    std::uint32_t* color = nullptr;  // X8R8G8B8
    std::ptrdiff_t color_pitch = 0;
    std::uint16_t* depth = nullptr;  // D16; null when the device has no depth buffer
    std::ptrdiff_t depth_pitch = 0;
    int width = 0;
    int height = 0;
    // The owner vouches that every colour pixel has top byte 0xFF, so that a draw need not look for values
    // it could take for texel indices (resolve.cpp).
    bool tops_set = false;
    // A clear of the whole colour target that its owner has put off (its colour's top byte is 0xFF, and the
    // pixels still hold what was there, tops_set), or null. A draw that takes it over writes the colour
    // wherever it leaves no pixel, inside its reach and out, and resets it.
    std::optional<std::uint32_t>* pending_clear = nullptr;
    // Tests: when set, every pixel the rasterizer emits increments its counter (before the depth test),
    // so a mesh's coverage can be counted. Pitch in counters.
    std::uint8_t* coverage = nullptr;
    std::ptrdiff_t coverage_pitch = 0;
};

// Level 0 of a texture, A8R8G8B8 or X8R8G8B8 (X8R8G8B8 samples with alpha 0xFF).
struct TextureView {
    const std::uint32_t* texels = nullptr;
    std::ptrdiff_t pitch = 0;  // in texels
    int width = 0;
    int height = 0;
    bool has_alpha = false;
};

struct Stage0 {
    DWORD color_op = D3DTOP_MODULATE;
    DWORD color_arg1 = D3DTA_TEXTURE;
    DWORD color_arg2 = D3DTA_CURRENT;
    DWORD alpha_op = D3DTOP_SELECTARG1;
    DWORD alpha_arg1 = D3DTA_TEXTURE;
    DWORD alpha_arg2 = D3DTA_CURRENT;
    DWORD address_u = D3DTADDRESS_WRAP;
    DWORD address_v = D3DTADDRESS_WRAP;
    const TextureView* texture = nullptr;  // null: no texture bound
};

// The render states the pipeline implements, already read from the device's state block.
struct States {
    DWORD fill_mode = D3DFILL_SOLID;
    DWORD cull_mode = D3DCULL_CCW;
    DWORD z_enable = D3DZB_FALSE;
    DWORD z_write_enable = TRUE;
    DWORD z_func = D3DCMP_LESSEQUAL;
    DWORD last_pixel = TRUE;
    DWORD lighting = TRUE;
};

// A triangle list whose every index has been checked: base_vertex + index lies inside vertices.
struct DrawCall {
    D3DMATRIX world{};
    D3DMATRIX view{};
    D3DMATRIX projection{};
    D3DVIEWPORT8 viewport{};
    States states{};
    Stage0 stage0{};
    DWORD fvf = 0;
    std::span<const std::byte> vertices;  // the whole stream-0 buffer
    UINT stride = 0;
    std::span<const std::uint16_t> indices;  // exactly 3 * primitive_count indices
    UINT base_vertex = 0;
    UINT min_index = 0;    // vertex range given by the caller, relative to base_vertex
    UINT num_vertices = 0;
    // Every index lies in [min_index, min_index + num_vertices), which the caller has checked; else each
    // triangle with one outside is skipped.
    bool indices_in_range = false;
};

// Draws the triangle list into the target. Returns false when the format or state is one the pipeline
// does not implement (nothing is drawn then).
bool draw_indexed_triangles(const DrawCall& call, const Target& target);

}  // namespace d3d8::raster
