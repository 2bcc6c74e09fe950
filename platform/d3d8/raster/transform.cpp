// Vertex transform: reads the stream by its vertex format and maps positions to clip space.
#include "d3d8/raster/lanes.h"
#include "d3d8/raster/rasterizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace d3d8::raster {

namespace {

__attribute__((target("avx2,fma"), always_inline)) inline __m256 mul(__m256 a, float b) {
    return _mm256_mul_ps(a, _mm256_set1_ps(b));
}

// All ones in the lanes where a >= b fails (NaN among them).
__attribute__((target("avx2,fma"), always_inline)) inline __m256i outside(__m256 a, __m256 b) {
    return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_NGE_UQ));
}

// Lane l of a, b and c from the three floats at p + l * stride, for l < n, and 0 past n. Each vertex's
// four floats from the masked load keep every read inside the vertex.
__attribute__((target("avx2,fma"), always_inline)) inline void load_triples(const std::byte* p, UINT stride, int n,
                                                                           __m256& a, __m256& b, __m256& c) {
    const __m128i first_three = _mm_setr_epi32(-1, -1, -1, 0);
    __m128 v[8];
    for (int l = 0; l < 8; ++l) {
        v[l] = _mm_setzero_ps();
        if (l < n) v[l] = _mm_maskload_ps(reinterpret_cast<const float*>(p + l * std::size_t{stride}), first_three);
    }
    // Vertices l and l + 4 side by side, then transposed within each half.
    __m256 r[4];
    for (int l = 0; l < 4; ++l) r[l] = _mm256_set_m128(v[l + 4], v[l]);
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    a = _mm256_shuffle_ps(t0, t2, 0x44);
    b = _mm256_shuffle_ps(t0, t2, 0xEE);
    c = _mm256_shuffle_ps(t1, t3, 0x44);
}

// Lane l of a and b from the two floats at p + l * stride, for l < n, and 0 past n.
__attribute__((target("avx2,fma"), always_inline)) inline void load_pairs(const std::byte* p, UINT stride, int n,
                                                                         __m256& a, __m256& b) {
    __m128 v[8];
    for (int l = 0; l < 8; ++l) {
        v[l] = _mm_setzero_ps();
        if (l < n) {
            // Floats need only four-byte alignment: the pair is read as bytes.
            std::uint64_t pair;
            std::memcpy(&pair, p + l * std::size_t{stride}, sizeof pair);
            v[l] = _mm_castsi128_ps(_mm_cvtsi64_si128(static_cast<long long>(pair)));
        }
    }
    __m256 r[4];
    for (int l = 0; l < 4; ++l) r[l] = _mm256_set_m128(v[l + 4], v[l]);
    const __m256 t0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(r[0]), _mm256_castps_pd(r[1])));
    const __m256 t1 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(r[2]), _mm256_castps_pd(r[3])));
    a = _mm256_shuffle_ps(t0, t1, 0x88);
    b = _mm256_shuffle_ps(t0, t1, 0xDD);
}

// Eight records of ten 32-bit fields, record l's field k from lane l of f[k]: the first eight fields
// transposed into each record's first 32 bytes, the last two paired by unpacks. Only the first n
// records are written.
template <class Record>
__attribute__((target("avx2,fma"), always_inline)) inline void store_records(const __m256 (&f)[10], Record* to,
                                                                            int n) {
    static_assert(sizeof(Record) == 40, "ten 32-bit fields, no padding");
    const __m256 fields[8] = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
    __m256 rows[8];
    transpose8(fields, rows);
    // pairs[0] holds fields 8-9 of records 0, 1 (low half) and 4, 5 (high half); pairs[1] of 2, 3, 6, 7.
    const __m256 pairs[2] = {_mm256_unpacklo_ps(f[8], f[9]), _mm256_unpackhi_ps(f[8], f[9])};
    for (int l = 0; l < n; ++l) {
        float* at = reinterpret_cast<float*>(to + l);
        _mm256_storeu_ps(at, rows[l]);
        const int k = l % 4;
        const __m256 p = pairs[k / 2];
        const __m128 half = l < 4 ? _mm256_castps256_ps128(p) : _mm256_extractf128_ps(p, 1);
        if (k % 2 == 0) _mm_storel_pi(reinterpret_cast<__m64*>(at + 8), half);
        else _mm_storeh_pi(reinterpret_cast<__m64*>(at + 8), half);
    }
}

// Eight vertices at a time: what transform_vertices, outcode and to_screen compute, operation for
// operation in the same order, so the results are the same to the bit. The stream's fields are
// transposed in from the format's offsets and stride, and the records transposed out.
__attribute__((target("avx2,fma"))) VertexSpread vertex_lanes(const std::byte* p, UINT stride,
                                                              const VertexLayout& layout, const D3DMATRIX& m,
                                                              const Viewport& vp, std::size_t count, ClipVertex* clip,
                                                              unsigned* codes, ScreenVertex* screen) {
    // The records' fields in the order they are stored.
    static_assert(offsetof(ClipVertex, u) == 16 && offsetof(ClipVertex, color) == 24);
    static_assert(offsetof(ScreenVertex, ow) == 12 && offsetof(ScreenVertex, cw) == 24);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i codes_seen = _mm256_setzero_si256(), nonnegative = _mm256_set1_epi32(-1);
    __m256i x0 = _mm256_set1_epi32(INT32_MAX), y0 = x0, x1 = _mm256_set1_epi32(INT32_MIN), y1 = x1;
    __m256 v_max = _mm256_setzero_ps();
    for (std::size_t base = 0; base < count; base += 8) {
        const int n = static_cast<int>(std::min<std::size_t>(8, count - base));
        const std::byte* const group = p + base * stride;
        __m256 px, py, pz, tu = _mm256_setzero_ps(), tv = _mm256_setzero_ps();
        load_triples(group, stride, n, px, py, pz);
        if (layout.tex_offset >= 0) load_pairs(group + layout.tex_offset, stride, n, tu, tv);
        __m256i bytes = _mm256_set1_epi32(-1);
        if (layout.diffuse_offset >= 0) {
            alignas(32) std::uint32_t argb[8];
            for (int l = 0; l < 8; ++l) {
                argb[l] = 0xFFFFFFFFu;
                if (l < n) std::memcpy(&argb[l], group + l * std::size_t{stride} + layout.diffuse_offset, sizeof argb[l]);
            }
            bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(argb));
        }
        const __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(px, m._11), mul(py, m._21)), mul(pz, m._31)), _mm256_set1_ps(m._41));
        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(px, m._12), mul(py, m._22)), mul(pz, m._32)), _mm256_set1_ps(m._42));
        const __m256 z = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(px, m._13), mul(py, m._23)), mul(pz, m._33)), _mm256_set1_ps(m._43));
        const __m256 w = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(px, m._14), mul(py, m._24)), mul(pz, m._34)), _mm256_set1_ps(m._44));
        const __m256i low = _mm256_set1_epi32(0xFF);
        __m256 color[4];
        for (int k = 0; k < 4; ++k)
            color[k] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(bytes, 8 * k), low));

        // Outcodes as outcode() writes them: "not inside", so that a NaN lands outside every plane.
        __m256i bits = _mm256_setzero_si256();
        const auto spread = [&bits](__m256i lanes, unsigned bit) __attribute__((target("avx2,fma"), always_inline)) {
            bits = _mm256_or_si256(bits, _mm256_and_si256(lanes, _mm256_set1_epi32(static_cast<int>(bit))));
        };
        const __m256 vx = _mm256_set1_ps(vp.view_x), vy = _mm256_set1_ps(vp.view_y);
        const __m256 gx = _mm256_set1_ps(vp.guard_x), gy = _mm256_set1_ps(vp.guard_y);
        const __m256 nvx = _mm256_set1_ps(-vp.view_x), nvy = _mm256_set1_ps(-vp.view_y);
        const __m256 ngx = _mm256_set1_ps(-vp.guard_x), ngy = _mm256_set1_ps(-vp.guard_y);
        spread(outside(x, _mm256_mul_ps(nvx, w)), k_out_left);
        spread(outside(_mm256_mul_ps(vx, w), x), k_out_right);
        spread(outside(y, _mm256_mul_ps(nvy, w)), k_out_bottom);
        spread(outside(_mm256_mul_ps(vy, w), y), k_out_top);
        spread(_mm256_or_si256(_mm256_or_si256(outside(z, _mm256_setzero_ps()), outside(w, _mm256_set1_ps(k_min_w))),
                               outside(_mm256_set1_ps(k_max_w), w)),
               k_out_near);
        spread(outside(w, z), k_out_far);
        spread(outside(x, _mm256_mul_ps(ngx, w)), k_guard_left);
        spread(outside(_mm256_mul_ps(gx, w), x), k_guard_right);
        spread(outside(y, _mm256_mul_ps(ngy, w)), k_guard_bottom);
        spread(outside(_mm256_mul_ps(gy, w), y), k_guard_top);

        // The viewport mapping and snapping of to_screen; the conversion rounds to nearest even, as lrint.
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 lim = _mm256_set1_ps(static_cast<float>(k_max_fixed)), nlim = _mm256_set1_ps(static_cast<float>(-k_max_fixed));
        const auto snap = [&](__m256 pixels) __attribute__((target("avx2,fma"), always_inline)) {
            const __m256 fixed = _mm256_mul_ps(pixels, _mm256_set1_ps(static_cast<float>(k_subpixel_one)));
            // std::clamp: below the low end gives the low end, above the high end the high end.
            const __m256 clamped = _mm256_blendv_ps(_mm256_blendv_ps(fixed, lim, _mm256_cmp_ps(lim, fixed, _CMP_LT_OQ)), nlim,
                                                    _mm256_cmp_ps(fixed, nlim, _CMP_LT_OQ));
            return _mm256_cvtps_epi32(clamped);
        };
        const __m256i sx = snap(_mm256_add_ps(_mm256_set1_ps(vp.x), _mm256_mul_ps(_mm256_add_ps(one, _mm256_div_ps(x, w)), _mm256_set1_ps(vp.half_width))));
        const __m256i sy = snap(_mm256_add_ps(_mm256_set1_ps(vp.y), _mm256_mul_ps(_mm256_sub_ps(one, _mm256_div_ps(y, w)), _mm256_set1_ps(vp.half_height))));
        const __m256 sz = _mm256_add_ps(_mm256_set1_ps(vp.min_z), _mm256_mul_ps(_mm256_div_ps(z, w), _mm256_set1_ps(vp.z_range)));
        const __m256 ow = _mm256_div_ps(one, w);
        const __m256 clip_fields[10] = {x, y, z, w, tu, tv, color[0], color[1], color[2], color[3]};
        store_records(clip_fields, clip + base, n);
        // Every lane's screen vertex is written: those that need clipping are never read.
        const __m256 screen_fields[10] = {_mm256_castsi256_ps(sx), _mm256_castsi256_ps(sy), sz, ow,
                                          _mm256_mul_ps(tu, ow), _mm256_mul_ps(tv, ow),
                                          _mm256_mul_ps(color[0], ow), _mm256_mul_ps(color[1], ow),
                                          _mm256_mul_ps(color[2], ow), _mm256_mul_ps(color[3], ow)};
        store_records(screen_fields, screen + base, n);
        alignas(32) unsigned code[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(code), bits);
        std::memcpy(codes + base, code, n * sizeof(unsigned));

        // The lanes past the last vertex hold values of a zero position: left out of the spread.
        const __m256i absent = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(n - 1));
        codes_seen = _mm256_or_si256(codes_seen, _mm256_andnot_si256(absent, bits));
        const __m256i least = _mm256_set1_epi32(INT32_MIN), most = _mm256_set1_epi32(INT32_MAX);
        x0 = _mm256_min_epi32(x0, _mm256_blendv_epi8(sx, most, absent));
        y0 = _mm256_min_epi32(y0, _mm256_blendv_epi8(sy, most, absent));
        x1 = _mm256_max_epi32(x1, _mm256_blendv_epi8(sx, least, absent));
        y1 = _mm256_max_epi32(y1, _mm256_blendv_epi8(sy, least, absent));
        // Absent lanes have u = v = 0.
        nonnegative = _mm256_and_si256(nonnegative, _mm256_castps_si256(_mm256_and_ps(
                                                        _mm256_cmp_ps(tu, _mm256_setzero_ps(), _CMP_GE_OQ),
                                                        _mm256_cmp_ps(tv, _mm256_setzero_ps(), _CMP_GE_OQ))));
        v_max = _mm256_max_ps(v_max, tv);
    }
    // The lanes' spreads joined.
    alignas(32) std::int32_t codes_of[8], x0_of[8], y0_of[8], x1_of[8], y1_of[8], nonnegative_of[8];
    alignas(32) float v_max_of[8];
    const auto store = [](std::int32_t* to, __m256i v) __attribute__((target("avx2,fma"), always_inline)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(to), v);
    };
    store(codes_of, codes_seen), store(x0_of, x0), store(y0_of, y0), store(x1_of, x1), store(y1_of, y1);
    store(nonnegative_of, nonnegative);
    _mm256_store_ps(v_max_of, v_max);
    VertexSpread spread;
    for (int l = 0; l < 8; ++l) {
        spread.clipped = spread.clipped || (static_cast<unsigned>(codes_of[l]) & k_clip_mask) != 0;
        spread.x0 = std::min(spread.x0, x0_of[l]), spread.y0 = std::min(spread.y0, y0_of[l]);
        spread.x1 = std::max(spread.x1, x1_of[l]), spread.y1 = std::max(spread.y1, y1_of[l]);
        spread.coords_nonnegative = spread.coords_nonnegative && nonnegative_of[l] != 0;
        spread.v_max = std::max(spread.v_max, v_max_of[l]);
    }
    if (spread.clipped) spread.x0 = spread.y0 = INT32_MAX, spread.x1 = spread.y1 = INT32_MIN;
    return spread;
}

}  // namespace

bool vertex_layout(DWORD fvf, VertexLayout& out) {
    out = VertexLayout{};
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return false;
    const DWORD tex_count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Bits above the known ones would be texture coordinate sizes other than 2D, or unknown fields.
    const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                        D3DFVF_TEXCOUNT_MASK;
    if ((fvf & ~known) != 0 || tex_count > 8) return false;
    UINT offset = 12;
    if (fvf & D3DFVF_NORMAL) offset += 12;
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        out.diffuse_offset = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) offset += 4;
    if (tex_count > 0) out.tex_offset = static_cast<int>(offset);
    offset += 8 * tex_count;
    out.size = offset;
    return true;
}

D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

void transform_vertices(std::span<const std::byte> stream, UINT stride, const VertexLayout& layout, UINT first,
                        std::span<ClipVertex> out, const D3DMATRIX& m) {
    const std::byte* p = stream.data() + static_cast<std::size_t>(first) * stride;
    for (ClipVertex& v : out) {
        float pos[3];
        std::memcpy(pos, p, sizeof pos);
        // Row vector times matrix: the fourth component of the position is 1.
        v.x = pos[0] * m._11 + pos[1] * m._21 + pos[2] * m._31 + m._41;
        v.y = pos[0] * m._12 + pos[1] * m._22 + pos[2] * m._32 + m._42;
        v.z = pos[0] * m._13 + pos[1] * m._23 + pos[2] * m._33 + m._43;
        v.w = pos[0] * m._14 + pos[1] * m._24 + pos[2] * m._34 + m._44;
        if (layout.tex_offset >= 0) {
            float uv[2];
            std::memcpy(uv, p + layout.tex_offset, sizeof uv);
            v.u = uv[0];
            v.v = uv[1];
        } else {
            v.u = v.v = 0.0f;
        }
        std::uint32_t argb = 0xFFFFFFFFu;
        if (layout.diffuse_offset >= 0) std::memcpy(&argb, p + layout.diffuse_offset, sizeof argb);
        for (int k = 0; k < 4; ++k) v.color[k] = static_cast<float>((argb >> (8 * k)) & 0xFFu);
        p += stride;
    }
}

VertexSpread vertex_stage(std::span<const std::byte> stream, UINT stride, const VertexLayout& layout, UINT first,
                          const D3DMATRIX& wvp, const Viewport& vp, std::span<ClipVertex> clip,
                          std::span<unsigned> codes, std::span<ScreenVertex> screen) {
    if (vector_spans_in_use()) {
        return vertex_lanes(stream.data() + static_cast<std::size_t>(first) * stride, stride, layout, wvp, vp,
                            clip.size(), clip.data(), codes.data(), screen.data());
    }
    transform_vertices(stream, stride, layout, first, clip, wvp);
    VertexSpread spread;
    for (std::size_t i = 0; i < clip.size(); ++i) {
        codes[i] = outcode(clip[i], vp);
        spread.coords_nonnegative = spread.coords_nonnegative && clip[i].u >= 0.0f && clip[i].v >= 0.0f;
        spread.v_max = std::max(spread.v_max, clip[i].v);
        if (codes[i] & k_clip_mask) {
            spread.clipped = true;
            continue;
        }
        screen[i] = to_screen(clip[i], vp);
        spread.x0 = std::min(spread.x0, screen[i].x), spread.y0 = std::min(spread.y0, screen[i].y);
        spread.x1 = std::max(spread.x1, screen[i].x), spread.y1 = std::max(spread.y1, screen[i].y);
    }
    if (spread.clipped) spread.x0 = spread.y0 = INT32_MAX, spread.x1 = spread.y1 = INT32_MIN;
    return spread;
}

}  // namespace d3d8::raster
