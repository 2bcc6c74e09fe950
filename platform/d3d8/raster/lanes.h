// Eight-lane values moved between a vector register and memory, one lane at a time or in other widths.
#pragma once

#include <cstdint>

#include <immintrin.h>

namespace d3d8::raster {

// Eight vectors of eight floats transposed: out[k] holds lane k of r[0..7]. Rows of a record's fields
// become the fields' lanes, and the fields' lanes the records' rows.
__attribute__((target("avx2,fma"), always_inline)) inline void transpose8(const __m256 (&r)[8], __m256 (&out)[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        out[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// Lanes 4 h to 4 h + 3 of v as doubles, exactly.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d half_pd(__m256i v, int h) {
    return _mm256_cvtepi32_pd(h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
}

// Eight 32-bit lanes, each below 128, as eight bytes.
template <class T>
__attribute__((target("avx2,fma"), always_inline)) inline void store_bytes(__m256i v, T (&to)[8]) {
    static_assert(sizeof(T) == 1);
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(words, words));
}

// Lane K of v.
template <int K>
__attribute__((target("avx2,fma"), always_inline)) inline std::uint32_t lane_of(__m256i v) {
    const __m128i half = K < 4 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    if constexpr (K % 4 == 0) return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half));
    else return static_cast<std::uint32_t>(_mm_extract_epi32(half, K % 4));
}

// Lanes K to Lanes - 1 of v, as unsigned values.
template <int Lanes, int K = 0>
__attribute__((target("avx2,fma"), always_inline)) inline void lane_values(__m256i v, std::uint32_t (&o)[8]) {
    if constexpr (K < Lanes) {
        o[K] = lane_of<K>(v);
        lane_values<Lanes, K + 1>(v, o);
    }
}

// base[o[l]] in lane l for l < Lanes, one load at a time; the other lanes are zero.
template <int Lanes, class T>
__attribute__((target("avx2,fma"), always_inline)) inline __m256i load_lanes(const T* base,
                                                                            const std::uint32_t (&o)[8]) {
    const auto at = [&](int l) { return static_cast<int>(base[o[l]]); };
    if constexpr (sizeof(T) == 2) {
        // Sixteen-bit values inserted as they are and widened once.
        __m128i v = _mm_cvtsi32_si128(at(0));
        if constexpr (Lanes > 1) v = _mm_insert_epi16(v, at(1), 1);
        if constexpr (Lanes > 2) v = _mm_insert_epi16(v, at(2), 2);
        if constexpr (Lanes > 3) v = _mm_insert_epi16(v, at(3), 3);
        if constexpr (Lanes > 4) v = _mm_insert_epi16(v, at(4), 4);
        if constexpr (Lanes > 5) v = _mm_insert_epi16(v, at(5), 5);
        if constexpr (Lanes > 6) v = _mm_insert_epi16(v, at(6), 6);
        if constexpr (Lanes > 7) v = _mm_insert_epi16(v, at(7), 7);
        return _mm256_cvtepu16_epi32(v);
    } else {
        __m128i lo = _mm_cvtsi32_si128(at(0)), hi = _mm_setzero_si128();
        if constexpr (Lanes > 1) lo = _mm_insert_epi32(lo, at(1), 1);
        if constexpr (Lanes > 2) lo = _mm_insert_epi32(lo, at(2), 2);
        if constexpr (Lanes > 3) lo = _mm_insert_epi32(lo, at(3), 3);
        if constexpr (Lanes > 4) hi = _mm_cvtsi32_si128(at(4));
        if constexpr (Lanes > 5) hi = _mm_insert_epi32(hi, at(5), 1);
        if constexpr (Lanes > 6) hi = _mm_insert_epi32(hi, at(6), 2);
        if constexpr (Lanes > 7) hi = _mm_insert_epi32(hi, at(7), 3);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
}

// Lanes K to Lanes - 1 of v, each to its own pixel, in lane order.
template <int Lanes, int K = 0, class T>
__attribute__((target("avx2,fma"), always_inline)) inline void store_lanes(T* base, const std::uint32_t (&o)[8],
                                                                          __m256i v) {
    if constexpr (K < Lanes) {
        if constexpr (sizeof(T) == 2) {
            const __m128i half = K < 4 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
            base[o[K]] = static_cast<T>(_mm_extract_epi16(half, 2 * (K % 4)));
        } else {
            base[o[K]] = static_cast<T>(lane_of<K>(v));
        }
        store_lanes<Lanes, K + 1>(base, o, v);
    }
}

}  // namespace d3d8::raster
