// Vertex and index buffers: creation checks, locking and their descriptions.
#include "d3d8/buffers.h"

namespace d3d8 {

// Both buffer kinds pass their locks to a BufferMemory, which checks the range, hands out a
// pointer into its block and counts the lock. The count is what later tells a draw that a buffer
// is still locked. Creation requests are checked separately, before a buffer is constructed, so
// the constructors take their arguments as given.
HRESULT BufferMemory::lock(UINT offset, UINT size, BYTE** ppbData) {
    if (!ppbData) return D3DERR_INVALIDCALL;
    *ppbData = nullptr;
    const std::size_t length = m_bytes.size();
    // Size 0 means "to the end", as in Direct3D.
    const std::size_t end = size == 0 ? length : std::size_t{offset} + size;
    if (offset >= length || end > length) return D3DERR_INVALIDCALL;
    ++m_locks;
    *ppbData = reinterpret_cast<BYTE*>(m_bytes.data() + offset);
    return D3D_OK;
}

HRESULT BufferMemory::unlock() {
    // Refusing an unlock without a lock keeps the unsigned count from wrapping below zero.
    if (m_locks == 0) return D3DERR_INVALIDCALL;
    --m_locks;
    return D3D_OK;
}

HRESULT check_buffer_request(UINT length, DWORD usage, D3DPOOL pool) {
    if (length == 0) return D3DERR_INVALIDCALL;
    if (usage & ~k_buffer_usage) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // A managed resource keeps a copy that cannot follow a dynamic one.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    // The size limit comes last, so a request that is also malformed reports an invalid call
    // rather than a lack of memory.
    if (length > k_max_buffer_length) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(IDirect3DDevice8& device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Resource(device), m_memory(length), m_desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf} {}

HRESULT VertexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD) {
    return m_memory.lock(OffsetToLock, SizeToLock, ppbData);
}

HRESULT VertexBuffer::Unlock() { return m_memory.unlock(); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(IDirect3DDevice8& device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(device), m_memory(length), m_desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length} {}

HRESULT IndexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD) {
    return m_memory.lock(OffsetToLock, SizeToLock, ppbData);
}

HRESULT IndexBuffer::Unlock() { return m_memory.unlock(); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
}

// The division rounds down: 7 bytes hold 3 indices of 16 bits, or 1 of 32 bits.
std::size_t IndexBuffer::index_count() const {
    return m_memory.length() / (m_desc.Format == D3DFMT_INDEX32 ? 4u : 2u);
}

}  // namespace d3d8
