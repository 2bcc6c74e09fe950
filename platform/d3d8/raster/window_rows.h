// The rows of a small triangle's box that a window of its columns can find the triangle in, eight lanes
// at a time.
#pragma once

#include <immintrin.h>

namespace d3d8::raster {

// 1/d in float, which floor_div8 takes.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 inverse8(__m256i d) {
    return _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(d));
}

// floor(n / d) for |n| below 2^30 and d a multiple of 256 below 2^22, given inv = inverse8(d): n in float
// is within 1/8 of d of n (|n| rounds by at most 2^6), and its product with inv within 2^-23 of the result
// (below 2^22), so the float quotient lies within 5/8 of n / d and its floor is off by at most one, which
// the remainder corrects. For other d > 0 the result is not exact.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i floor_div8(__m256i n, __m256i d, __m256 inv) {
    const __m256i q = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(n), inv)));
    const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
    // A comparison's true is -1: q - (r >= d) + (r < 0).
    return _mm256_add_epi32(_mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, _mm256_set1_epi32(1)))),
                            _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));
}

// Lane by lane, for each of N windows of columns c_lo to c_hi from the box's left, the first and last of
// the box's rows 0 to last_row that can hold a pixel of the triangle whose edge values are e at the box's
// corner, a more a column and b a row (a pixel is in where all three are >= 0). Each edge's value is
// linear in the row, so its largest over the window's columns bounds the rows on one side (an upright
// edge keeps all of them or none), and a row holding a pixel lies within all three bounds. Empty when
// first > last; first is at most last_row + 1, so that row pointers stay within the target. Exact for
// b 0 or a multiple of 256 below 2^22 and |e| + |a| c_hi below 2^30, as a box under 64 pixels gives.
template <int N>
__attribute__((target("avx2,fma"), always_inline)) inline void window_rows(const __m256i (&e)[3], const __m256i (&a)[3],
                                                                          const __m256i (&b)[3],
                                                                          const __m256i (&c_lo)[N],
                                                                          const __m256i (&c_hi)[N], __m256i last_row,
                                                                          __m256i (&first)[N], __m256i (&last)[N]) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    for (int w = 0; w < N; ++w) first[w] = zero, last[w] = last_row;
    for (int i = 0; i < 3; ++i) {
        const __m256i d = _mm256_max_epi32(_mm256_abs_epi32(b[i]), one);
        // One division for the edge, whatever the windows.
        const __m256 inv = inverse8(d);
        const __m256i down = _mm256_cmpgt_epi32(b[i], zero), up = _mm256_cmpgt_epi32(zero, b[i]);
        for (int w = 0; w < N; ++w) {
            const __m256i n = _mm256_add_epi32(
                e[i], _mm256_max_epi32(_mm256_mullo_epi32(a[i], c_lo[w]), _mm256_mullo_epi32(a[i], c_hi[w])));
            const __m256i f = floor_div8(n, d, inv);
            first[w] = _mm256_max_epi32(first[w], _mm256_and_si256(_mm256_sub_epi32(zero, f), down));
            // An upright edge that passes by the window leaves it no row.
            const __m256i none = _mm256_andnot_si256(_mm256_or_si256(down, up), _mm256_cmpgt_epi32(zero, n));
            last[w] = _mm256_min_epi32(last[w], _mm256_blendv_epi8(_mm256_or_si256(last_row, none), f, up));
        }
    }
    for (int w = 0; w < N; ++w) first[w] = _mm256_min_epi32(first[w], _mm256_add_epi32(last_row, one));
}

}  // namespace d3d8::raster
