// Test fixtures for the rasterizer: a target over std::vector, vertices of format 0x112 and draw calls.
#pragma once

#include "d3d8/raster/draw.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace raster_test {

struct Vertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    float x, y, z;
    float nx = 0, ny = 1, nz = 0;
    float u = 0, v = 0;
};
inline constexpr DWORD k_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct ColorVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z;
    D3DCOLOR color;
    float u = 0, v = 0;
};
inline constexpr DWORD k_color_fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Canvas {
    int width, height;
    std::vector<std::uint32_t> color;
    std::vector<std::uint16_t> depth;
    std::vector<std::uint8_t> coverage;

    Canvas(int w, int h) : width(w), height(h), color(std::size_t(w) * h), depth(std::size_t(w) * h), coverage(std::size_t(w) * h) {
        clear();
    }
    void clear(std::uint32_t c = 0xFF000000u, std::uint16_t z = 0xFFFF) {
        std::fill(color.begin(), color.end(), c);
        std::fill(depth.begin(), depth.end(), z);
        std::fill(coverage.begin(), coverage.end(), 0);
    }
    d3d8::raster::Target target(bool counting = true) {
        d3d8::raster::Target t;
        t.color = color.data();
        t.color_pitch = width;
        t.depth = depth.data();
        t.depth_pitch = width;
        t.width = width;
        t.height = height;
        if (counting) {
            t.coverage = coverage.data();
            t.coverage_pitch = width;
        }
        return t;
    }
    std::uint32_t at(int x, int y) const { return color[std::size_t(y) * width + x]; }
    std::uint16_t z(int x, int y) const { return depth[std::size_t(y) * width + x]; }
    int count(int x, int y) const { return coverage[std::size_t(y) * width + x]; }
    int covered() const {
        int n = 0;
        for (auto c : coverage) n += c != 0;
        return n;
    }
};

inline D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Maps (sx, sy, z) in pixels of a w x h viewport to clip space with w = 1, exactly for power-of-two sizes.
inline D3DMATRIX screen_projection(int w, int h) {
    D3DMATRIX m{};
    m._11 = 2.0f / static_cast<float>(w);
    m._41 = -1.0f;
    m._22 = -2.0f / static_cast<float>(h);
    m._42 = 1.0f;
    m._33 = 1.0f;
    m._44 = 1.0f;
    return m;
}

// The state the program's own draw leaves: no culling, no lighting, depth on, texture selected.
inline d3d8::raster::DrawCall base_call(int w, int h) {
    d3d8::raster::DrawCall call;
    call.world = identity();
    call.view = identity();
    call.projection = screen_projection(w, h);
    call.viewport = D3DVIEWPORT8{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
    call.states.cull_mode = D3DCULL_NONE;
    call.states.z_enable = D3DZB_TRUE;
    call.states.lighting = FALSE;
    call.stage0.color_op = D3DTOP_SELECTARG1;
    call.stage0.color_arg1 = D3DTA_TEXTURE;
    return call;
}

// Points the call at vertices and indices the caller keeps alive.
template <class V>
void bind_buffers(d3d8::raster::DrawCall& call, const std::vector<V>& vertices, const std::vector<std::uint16_t>& indices,
          DWORD fvf) {
    call.fvf = fvf;
    call.vertices = std::as_bytes(std::span(vertices));
    call.stride = sizeof(V);
    call.indices = indices;
    call.base_vertex = 0;
    call.min_index = 0;
    call.num_vertices = static_cast<UINT>(vertices.size());
}

inline std::vector<std::uint16_t> sequence(std::size_t n) {
    std::vector<std::uint16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(i);
    return out;
}

// A texture whose texel (i, j) holds i in red and j in green, so a pixel names the texel it sampled.
struct IndexTexture {
    int width, height;
    std::vector<std::uint32_t> texels;
    d3d8::raster::TextureView view;
    // Rows pitch texels apart (the width when 0).
    IndexTexture(int w, int h, int pitch = 0) : width(w), height(h), texels(std::size_t(pitch ? pitch : w) * h) {
        if (pitch == 0) pitch = w;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) texels[std::size_t(j) * pitch + i] = 0xFF000000u | (std::uint32_t(i & 0xFF) << 16) | (std::uint32_t(j & 0xFF) << 8);
        view = d3d8::raster::TextureView{texels.data(), pitch, w, h, false};
    }
    static int u_of(std::uint32_t c) { return (c >> 16) & 0xFF; }
    static int v_of(std::uint32_t c) { return (c >> 8) & 0xFF; }
};

// Writes the canvas as an RGB PNG for a person to look at; false when it cannot.
bool write_png(const std::string& path, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t pitch);

}  // namespace raster_test
