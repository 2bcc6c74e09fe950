// The per-pixel end of the pipeline: depth test and write, the stage-0 colour operation, the colour write.
#pragma once

#include "d3d8/raster/sample.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace d3d8::raster {

// How a pixel's colour is made, chosen once per draw so the loops carry no work they do not need.
enum class Shade {
    constant,  // the same colour for every pixel (no texture in use, diffuse constant)
    texel,     // the texel as it is
    general,   // the colour operation worked out per pixel
};

// What the eight-lane fills write as a pixel's colour: the draw's constant, its texel, or its texel's index
// (below 2^24, so its top byte is 0), which the draw's end replaces with the texel (resolve.cpp).
enum class LaneColor { constant, texel, texel_index };

struct ColorArg {
    DWORD source = D3DTA_TEXTURE;  // D3DTA_TEXTURE or D3DTA_DIFFUSE (CURRENT on stage 0 is the diffuse)
    bool complement = false;
    bool alpha_replicate = false;
};

struct PixelContext {
    std::uint32_t* color = nullptr;
    std::ptrdiff_t color_pitch = 0;
    int row_width = 0;  // pixels of a row that may be read and written back: the target's width
    std::uint16_t* depth = nullptr;  // null: no depth test and no depth write
    std::ptrdiff_t depth_pitch = 0;
    std::uint8_t* coverage = nullptr;
    std::ptrdiff_t coverage_pitch = 0;
    unsigned depth_mask = 0;  // bit 0 passes less, bit 1 equal, bit 2 greater (D3DCMP_x - 1)
    bool depth_write = false;
    // The viewport's MinZ and MaxZ lie in [0, 1], and so does every depth a triangle reaches its pixels with.
    bool depth_in_unit_range = false;

    Sampler sampler;
    float u_scale = 1, v_scale = 1;  // texture size: the loops interpolate u * width and v * height
    // The v scale of the eight-lane triangle fills.
    float lane_v_scale() const { return coords_in_range ? v_scale * static_cast<float>(sampler.pitch) : v_scale; }
    Shade shade = Shade::constant;
    // The draw has checked that texel indices can stand for texels in the pixels it reaches (resolve.cpp):
    // its eight-lane paths then write them, and it looks them up at its end.
    bool texel_indices = false;
    // Every vertex of the draw has u, v >= 0, so that no pixel's true texture coordinates are below 0 and
    // the eight-lane paths may truncate them, and v * height * pitch < 2^30 with a power-of-two pitch, so
    // that they take v's scale times the pitch and a texel's row comes out as its offset (raster.cpp).
    bool coords_in_range = false;
    std::uint32_t constant = 0xFFFFFFFFu;
    bool varying_diffuse = false;  // the vertices carry colour and the operation reads it
    DWORD op = D3DTOP_SELECTARG1;
    ColorArg arg1, arg2;
};

// false for colour operations, arguments or depth functions the pipeline does not implement.
bool make_pixel_context(const DrawCall& call, const Target& target, bool format_has_diffuse, PixelContext& out);

// NaN gives 0, as the eight-lane clamp does.
inline std::uint16_t quantize_depth(float z65535) {
    return static_cast<std::uint16_t>((z65535 > 0.0f ? std::min(z65535, 65535.0f) : 0.0f) + 0.5f);
}

inline bool depth_passes(unsigned mask, std::uint16_t incoming, std::uint16_t stored) {
    const unsigned index = incoming < stored ? 0u : (incoming == stored ? 1u : 2u);
    return ((mask >> index) & 1u) != 0;
}

// round(a * b / 255) per 8-bit channel.
inline std::uint32_t modulate(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) + 128u;
        out |= (((t + (t >> 8)) >> 8) & 0xFFu) << shift;
    }
    return out;
}

inline std::uint32_t apply_modifiers(std::uint32_t value, const ColorArg& arg) {
    if (arg.alpha_replicate) {
        const std::uint32_t a = value >> 24;
        value = (a << 24) | (a << 16) | (a << 8) | a;
    }
    return arg.complement ? ~value : value;
}

inline std::uint32_t pack_color(const std::array<float, 4>& bgra) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        // Written so that NaN (0 / 0 where 1/w is 0) gives 0, as depth and texels do.
        const float v = bgra[k];
        const auto c = static_cast<std::uint32_t>((v > 0.0f ? std::min(v, 255.0f) : 0.0f) + 0.5f);
        out |= c << (8 * k);
    }
    return out;
}

// The colour of one pixel from its interpolated texture position and diffuse colour.
inline std::uint32_t combine(const PixelContext& c, std::uint32_t texel, std::uint32_t diffuse) {
    auto value = [&](const ColorArg& arg) {
        return apply_modifiers(arg.source == D3DTA_TEXTURE ? texel : diffuse, arg);
    };
    switch (c.op) {
    case D3DTOP_SELECTARG1:
        return value(c.arg1);
    case D3DTOP_SELECTARG2:
        return value(c.arg2);
    case D3DTOP_MODULATE:
        return modulate(value(c.arg1), value(c.arg2));
    default:  // DISABLE: stage 0 passes the diffuse colour on
        return diffuse;
    }
}

// The target has no alpha channel (X8R8G8B8): the top byte is written as 0xFF.
inline void write_color(const PixelContext& c, int x, int y, std::uint32_t argb) {
    c.color[y * c.color_pitch + x] = argb | 0xFF000000u;
}

// Depth test and depth write for one pixel; true when the pixel goes on to be coloured.
inline bool depth_stage(const PixelContext& c, int x, int y, float z65535) {
    if (!c.depth) return true;
    std::uint16_t& stored = c.depth[y * c.depth_pitch + x];
    const std::uint16_t incoming = quantize_depth(z65535);
    if (!depth_passes(c.depth_mask, incoming, stored)) return false;
    if (c.depth_write) stored = incoming;
    return true;
}

}  // namespace d3d8::raster
