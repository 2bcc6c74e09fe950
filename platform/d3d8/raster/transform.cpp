// Vertex transform: reads the stream by its vertex format and maps positions to clip space.
#include "d3d8/raster/rasterizer.h"

#include <cstring>

namespace d3d8::raster {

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

}  // namespace d3d8::raster
