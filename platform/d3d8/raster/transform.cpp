// Vertex transform: reads the stream by its vertex format and maps positions to clip space.
#include "d3d8/raster/rasterizer.h"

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

// Eight vertices at a time: what transform_vertices, outcode and to_screen compute, operation for
// operation in the same order, so the results are the same to the bit. Fields go through small arrays
// because the stream's stride and layout are the format's.
__attribute__((target("avx2,fma"))) void vertex_lanes(const std::byte* p, UINT stride, const VertexLayout& layout,
                                                      const D3DMATRIX& m, const Viewport& vp, std::size_t count,
                                                      ClipVertex* clip, unsigned* codes, ScreenVertex* screen) {
    for (std::size_t base = 0; base < count; base += 8) {
        const int n = static_cast<int>(std::min<std::size_t>(8, count - base));
        alignas(32) float px[8] = {}, py[8] = {}, pz[8] = {}, tu[8] = {}, tv[8] = {};
        alignas(32) std::uint32_t argb[8];
        for (int l = 0; l < n; ++l) {
            float pos[3];
            std::memcpy(pos, p, sizeof pos);
            px[l] = pos[0];
            py[l] = pos[1];
            pz[l] = pos[2];
            if (layout.tex_offset >= 0) {
                std::memcpy(&tu[l], p + layout.tex_offset, sizeof(float));
                std::memcpy(&tv[l], p + layout.tex_offset + 4, sizeof(float));
            }
            argb[l] = 0xFFFFFFFFu;
            if (layout.diffuse_offset >= 0) std::memcpy(&argb[l], p + layout.diffuse_offset, sizeof(std::uint32_t));
            p += stride;
        }
        for (int l = n; l < 8; ++l) argb[l] = 0xFFFFFFFFu;
        const __m256 x0 = _mm256_load_ps(px), y0 = _mm256_load_ps(py), z0 = _mm256_load_ps(pz);
        const __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(x0, m._11), mul(y0, m._21)), mul(z0, m._31)), _mm256_set1_ps(m._41));
        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(x0, m._12), mul(y0, m._22)), mul(z0, m._32)), _mm256_set1_ps(m._42));
        const __m256 z = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(x0, m._13), mul(y0, m._23)), mul(z0, m._33)), _mm256_set1_ps(m._43));
        const __m256 w = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(mul(x0, m._14), mul(y0, m._24)), mul(z0, m._34)), _mm256_set1_ps(m._44));
        const __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(argb));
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
        alignas(32) unsigned code[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(code), bits);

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
        alignas(32) float f[12][8];
        alignas(32) std::int32_t ix[8], iy[8];
        _mm256_store_ps(f[0], x);
        _mm256_store_ps(f[1], y);
        _mm256_store_ps(f[2], z);
        _mm256_store_ps(f[3], w);
        _mm256_store_ps(f[4], sz);
        _mm256_store_ps(f[5], ow);
        _mm256_store_ps(f[6], _mm256_mul_ps(_mm256_load_ps(tu), ow));
        _mm256_store_ps(f[7], _mm256_mul_ps(_mm256_load_ps(tv), ow));
        for (int k = 0; k < 4; ++k) _mm256_store_ps(f[8 + k], color[k]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix), sx);
        _mm256_store_si256(reinterpret_cast<__m256i*>(iy), sy);
        alignas(32) float cw[4][8];
        for (int k = 0; k < 4; ++k) _mm256_store_ps(cw[k], _mm256_mul_ps(color[k], ow));
        for (int l = 0; l < n; ++l) {
            ClipVertex& c = clip[base + l];
            c.x = f[0][l];
            c.y = f[1][l];
            c.z = f[2][l];
            c.w = f[3][l];
            c.u = tu[l];
            c.v = tv[l];
            for (int k = 0; k < 4; ++k) c.color[k] = f[8 + k][l];
            codes[base + l] = code[l];
            if (code[l] & k_clip_mask) continue;
            ScreenVertex& s = screen[base + l];
            s.x = ix[l];
            s.y = iy[l];
            s.z = f[4][l];
            s.ow = f[5][l];
            s.uw = f[6][l];
            s.vw = f[7][l];
            for (int k = 0; k < 4; ++k) s.cw[k] = cw[k][l];
        }
    }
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

void vertex_stage(std::span<const std::byte> stream, UINT stride, const VertexLayout& layout, UINT first,
                  const D3DMATRIX& wvp, const Viewport& vp, std::span<ClipVertex> clip, std::span<unsigned> codes,
                  std::span<ScreenVertex> screen) {
    if (vector_spans_in_use()) {
        vertex_lanes(stream.data() + static_cast<std::size_t>(first) * stride, stride, layout, wvp, vp, clip.size(),
                     clip.data(), codes.data(), screen.data());
        return;
    }
    transform_vertices(stream, stride, layout, first, clip, wvp);
    for (std::size_t i = 0; i < clip.size(); ++i) {
        codes[i] = outcode(clip[i], vp);
        if (!(codes[i] & k_clip_mask)) screen[i] = to_screen(clip[i], vp);
    }
}

}  // namespace d3d8::raster
