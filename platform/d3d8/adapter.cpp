// The capability record every device type of the one adapter shares.
#include "d3d8/adapter.h"

namespace d3d8 {

D3DCAPS8 device_caps(D3DDEVTYPE type) {
    D3DCAPS8 caps{};
    caps.DeviceType = type;
    caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps.MaxTextureWidth = k_max_texture_size;
    caps.MaxTextureHeight = k_max_texture_size;
    caps.MaxPrimitiveCount = k_max_primitive_count;
    caps.MaxVertexIndex = k_max_vertex_index;
    caps.MaxStreams = k_max_streams;
    caps.MaxStreamStride = k_max_stream_stride;
    return caps;
}

}  // namespace d3d8
