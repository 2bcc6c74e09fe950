// Texel indices in place of texels: whether a draw may write them, and their look-up at its end.
#include "d3d8/raster/output.h"
#include "d3d8/raster/rasterizer.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

namespace d3d8::raster {

namespace {

// Indices below 2^24 leave the top byte 0, which no pixel of an X8R8G8B8 target a draw or clear wrote has.
constexpr std::int64_t k_index_limit = std::int64_t{1} << 24;
constexpr std::uint32_t k_top = 0xFF000000u;

__attribute__((target("avx2,fma"))) bool every_top_byte_set(const PixelContext& c, const PixelBox& box) {
    __m256i all = _mm256_set1_epi32(-1);
    std::uint32_t tail = ~0u;
    for (int y = box.y0; y <= box.y1; ++y) {
        const std::uint32_t* row = c.color + y * c.color_pitch;
        int x = box.x0;
        for (; x + 7 <= box.x1; x += 8)
            all = _mm256_and_si256(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
        for (; x <= box.x1; ++x) tail &= row[x];
    }
    const __m256i top = _mm256_set1_epi32(static_cast<int>(k_top));
    const __m256i missing = _mm256_andnot_si256(all, top);
    return _mm256_testz_si256(missing, missing) && (tail & k_top) == k_top;
}

}  // namespace

bool texel_indices_possible(const PixelContext& c, const PixelBox& box, bool tops_set) {
    if (!vector_spans_in_use() || c.shade != Shade::texel || !c.sampler.texels || !lanes_can_sample(c.sampler))
        return false;
    if (std::int64_t{c.sampler.pitch} * c.sampler.height > k_index_limit) return false;
    return tops_set || box.x0 > box.x1 || box.y0 > box.y1 || every_top_byte_set(c, box);
}

namespace {

__attribute__((target("avx2,fma"))) void fill(std::uint32_t* row, int from, int to, std::uint32_t value) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    int x = from;
    for (; x + 8 <= to; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), v);
    for (; x < to; ++x) row[x] = value;
}

// The look-up of the box's rows; with Clear, the pixels that hold no index take the clear's colour, the
// rest of the row too.
template <bool Clear>
__attribute__((target("avx2,fma"))) void look_up_rows(const PixelContext& c, const PixelBox& box, std::uint32_t clear) {
    const std::uint32_t* const texels = c.sampler.texels;
    const __m256i top = _mm256_set1_epi32(static_cast<int>(k_top));
    const __m256i cleared = _mm256_set1_epi32(static_cast<int>(clear));
    const int x0 = box.x0, x1 = box.x1;
    for (int y = box.y0; y <= box.y1; ++y) {
        std::uint32_t* row = c.color + y * c.color_pitch;
        if constexpr (Clear) fill(row, 0, x0, clear);
        int x = x0;
        for (; x + 7 <= x1; x += 8) {
            auto* at = reinterpret_cast<__m256i*>(row + x);
            const __m256i v = _mm256_loadu_si256(at);
            // One test tells both common cases: every top byte set (no index here, its carry) and none (all
            // indices, its zero).
            if (_mm256_testc_si256(v, top)) {
                if constexpr (Clear) _mm256_storeu_si256(at, cleared);
                continue;
            }
            if (_mm256_testz_si256(v, top)) {
                // Most of a drawn region's groups are indices in every lane. Their texels are read by eight
                // loads, every index before any texel is written back: a gather of eight took twice as long
                // (Zen 3). The other groups' lanes follow no pattern, and keep the gather.
                std::uint32_t* p = row + x;
                const std::uint32_t i0 = p[0], i1 = p[1], i2 = p[2], i3 = p[3], i4 = p[4], i5 = p[5], i6 = p[6], i7 = p[7];
                const std::uint32_t t0 = texels[i0], t1 = texels[i1], t2 = texels[i2], t3 = texels[i3];
                const std::uint32_t t4 = texels[i4], t5 = texels[i5], t6 = texels[i6], t7 = texels[i7];
                p[0] = t0 | k_top, p[1] = t1 | k_top, p[2] = t2 | k_top, p[3] = t3 | k_top;
                p[4] = t4 | k_top, p[5] = t5 | k_top, p[6] = t6 | k_top, p[7] = t7 | k_top;
                continue;
            }
            const __m256i index = _mm256_cmpeq_epi32(_mm256_and_si256(v, top), _mm256_setzero_si256());
            // The clear's colour has its top byte set already.
            const __m256i texel = _mm256_mask_i32gather_epi32(Clear ? cleared : v, reinterpret_cast<const int*>(texels),
                                                              v, index, 4);
            _mm256_storeu_si256(at, _mm256_or_si256(texel, top));
        }
        for (; x <= x1; ++x) {
            if ((row[x] & k_top) == 0) row[x] = texels[row[x]] | k_top;
            else if constexpr (Clear) row[x] = clear;
        }
        if constexpr (Clear) fill(row, x1 + 1, c.row_width, clear);
    }
}

}  // namespace

void look_up_texels(const PixelContext& c, const PixelBox& box) { look_up_rows<false>(c, box, 0); }

void write_clear(const PixelContext& c, int height, std::uint32_t clear) {
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = c.color + y * c.color_pitch;
        if (vector_spans_in_use()) fill(row, 0, c.row_width, clear);
        else std::fill_n(row, c.row_width, clear);
    }
}

void look_up_texels_over_clear(const PixelContext& c, const PixelBox& box, int height, std::uint32_t clear) {
    // In the order of memory: the rows above the box, the box's rows, the rows below.
    const bool empty = box.x0 > box.x1 || box.y0 > box.y1;
    const int above = empty ? height : box.y0, below = empty ? height : box.y1 + 1;
    for (int y = 0; y < above; ++y) fill(c.color + y * c.color_pitch, 0, c.row_width, clear);
    if (!empty) look_up_rows<true>(c, box, clear);
    for (int y = below; y < height; ++y) fill(c.color + y * c.color_pitch, 0, c.row_width, clear);
}

}  // namespace d3d8::raster
