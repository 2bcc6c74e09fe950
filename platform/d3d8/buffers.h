// Vertex and index buffers: one block of memory each, locked in place.
#pragma once

#include "d3d8/resource.h"

#include <cstddef>
#include <span>
#include <vector>

namespace d3d8 {

// The memory of a buffer and its lock count. Locks nest, as buffer locks do in Direct3D 8: every Lock
// returns a pointer into the same block (the memory never moves) and needs its own Unlock.
class BufferMemory {
public:
    explicit BufferMemory(UINT length) : m_bytes(length) {}

    HRESULT lock(UINT offset, UINT size, BYTE** ppbData);
    HRESULT unlock();
    std::span<const std::byte> bytes() const { return m_bytes; }
    UINT length() const { return static_cast<UINT>(m_bytes.size()); }
    bool locked() const { return m_locks != 0; }

private:
    std::vector<std::byte> m_bytes;
    UINT m_locks = 0;
};

// Usage bits a buffer accepts; the rest are refused. The hints for software processing, no clipping and
// point sprites change nothing here: every buffer lives in system memory and every draw is clipped.
inline constexpr DWORD k_buffer_usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING |
                                        D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS;

// The most one buffer may hold: the device stands for a card with finite memory, and a request past it
// fails as a card's would instead of taking the process's memory.
inline constexpr UINT k_max_buffer_length = 256u << 20;

// Length, usage and pool checks shared by both kinds of buffer.
HRESULT check_buffer_request(UINT length, DWORD usage, D3DPOOL pool);

class VertexBuffer final : public Resource<IDirect3DVertexBuffer8> {
public:
    VertexBuffer(IDirect3DDevice8& device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    std::span<const std::byte> bytes() const { return m_memory.bytes(); }
    bool locked() const { return m_memory.locked(); }

private:
    BufferMemory m_memory;
    D3DVERTEXBUFFER_DESC m_desc;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer8> {
public:
    IndexBuffer(IDirect3DDevice8& device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

    std::span<const std::byte> bytes() const { return m_memory.bytes(); }
    D3DFORMAT format() const { return m_desc.Format; }
    bool locked() const { return m_memory.locked(); }
    // Whole indices only: a trailing partial index is never read.
    std::size_t index_count() const;

private:
    BufferMemory m_memory;
    D3DINDEXBUFFER_DESC m_desc;
};

}  // namespace d3d8
