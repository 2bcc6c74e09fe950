// Vertex sizes from the bits of a flexible vertex format.
#include "d3d8/vertex_format.h"

namespace d3d8 {

UINT vertex_size(DWORD fvf) {
    // Bit 0 marks a shader handle, never a format.
    if (fvf & 1u) return 0;
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: size = 12; break;
        case D3DFVF_XYZRHW: size = 16; break;
        case 0x006: case 0x008: case 0x00A: case 0x00C: case 0x00E:  // XYZ with 1..5 blend weights
            size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - 0x004) / 2);
            break;
        default: return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    const DWORD coords = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (coords > 8) return 0;
    for (DWORD i = 0; i < coords; ++i) {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr UINT k_floats[] = {2, 3, 4, 1};
        size += 4 * k_floats[(fvf >> (16 + 2 * i)) & 3u];
    }
    return size;
}

}  // namespace d3d8
