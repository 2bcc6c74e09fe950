// Point sampling of level 0 with wrap, mirror and clamp addressing, inlined into the pixel loops.
#pragma once

#include "d3d8/raster/draw.h"

#include <algorithm>
#include <cstdint>

namespace d3d8::raster {

struct Sampler {
    const std::uint32_t* texels = nullptr;  // null: no texture, sampling gives opaque white
    std::ptrdiff_t pitch = 0;
    int width = 1, height = 1;
    DWORD address_u = D3DTADDRESS_WRAP, address_v = D3DTADDRESS_WRAP;
    bool has_alpha = false;
};

// false for addressing modes the pipeline does not implement (BORDER needs a border colour it is not given).
bool make_sampler(const Stage0& stage, Sampler& out);

// floor(t) for |t| < 2^30; larger magnitudes are clamped first so the conversion is defined.
inline int floor_to_int(float t) {
    t = std::min(std::max(t, -1073741824.0f), 1073741824.0f);
    int i = static_cast<int>(t);
    return i - (t < static_cast<float>(i) ? 1 : 0);
}

inline int address(int i, int n, DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_CLAMP:
        return std::clamp(i, 0, n - 1);
    case D3DTADDRESS_MIRROR: {
        int m = i % (2 * n);
        if (m < 0) m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    default: {
        if ((n & (n - 1)) == 0) return i & (n - 1);
        int m = i % n;
        return m < 0 ? m + n : m;
    }
    }
}

// tu = u * width and tv = v * height: the texel is (floor(tu), floor(tv)) after addressing.
inline std::uint32_t sample(const Sampler& s, float tu, float tv) {
    if (!s.texels) return 0xFFFFFFFFu;
    const int i = address(floor_to_int(tu), s.width, s.address_u);
    const int j = address(floor_to_int(tv), s.height, s.address_v);
    const std::uint32_t texel = s.texels[j * s.pitch + i];
    return s.has_alpha ? texel : (texel | 0xFF000000u);
}

}  // namespace d3d8::raster
