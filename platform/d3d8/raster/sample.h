// Point sampling of level 0 with wrap, mirror and clamp addressing, inlined into the pixel loops.
#pragma once

#include "d3d8/raster/draw.h"
#include "d3d8/raster/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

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

// The texel of t = u * size along one axis: floor(t) after addressing, where an int holds floor(t).
// Beyond that, and for NaN, the eight-lane conversion gives INT_MIN, which a power-of-two wrap turns
// into texel 0: wrap gives texel 0 here for every size, while clamp and mirror take the end the value
// lies towards (NaN: the first).
inline int texel_index(float t, int n, DWORD mode) {
    if (t >= -2147483648.0f && t < 2147483648.0f) return address(static_cast<int>(std::floor(t)), n, mode);
    if (mode == D3DTADDRESS_WRAP) return 0;
    return t > 0 ? n - 1 : 0;
}

// tu = u * width and tv = v * height: the texel is (floor(tu), floor(tv)) after addressing.
inline std::uint32_t sample(const Sampler& s, float tu, float tv) {
    if (!s.texels) return 0xFFFFFFFFu;
    const int i = texel_index(tu, s.width, s.address_u);
    const int j = texel_index(tv, s.height, s.address_v);
    const std::uint32_t texel = s.texels[j * s.pitch + i];
    return s.has_alpha ? texel : (texel | 0xFF000000u);
}

// The eight-lane paths sample wrapped power-of-two textures, where a mask does the addressing.
inline bool lanes_can_sample(const Sampler& s) {
    const auto pow2 = [](int n) { return (n & (n - 1)) == 0; };
    return s.address_u == D3DTADDRESS_WRAP && s.address_v == D3DTADDRESS_WRAP && pow2(s.width) && pow2(s.height);
}

// Eight texels by index, each inside the texture. Loaded one by one: on the CPUs measured this is
// quicker than a gather, whose eight loads wait for every index before any of them starts.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i fetch8(const std::uint32_t* texels, __m256i index) {
    std::uint32_t at[8];
    lane_values<8>(index, at);
    return load_lanes<8>(texels, at);
}

}  // namespace d3d8::raster
