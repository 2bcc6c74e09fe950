// Point sampling of level 0 with wrap, mirror and clamp addressing, inlined into the pixel loops.
#pragma once

#include "d3d8/raster/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// floor(t) where an int holds it; anything else, NaN too, gives INT_MIN, as the eight-lane conversion
// does, so that both paths pick the same texel (texel 0 under a power-of-two wrap).
inline int floor_to_int(float t) {
    if (!(t >= -2147483648.0f && t < 2147483648.0f)) return std::numeric_limits<int>::min();
    return static_cast<int>(std::floor(t));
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
