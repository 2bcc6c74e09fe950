// The recording test device: calls logged in order, buffers in memory, failures on request.
#include "support/recording_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace testsupport {

// Turns drawing and state calls into text that a test can compare with expected strings, without
// any real graphics device behind them. A created buffer enters the device's m_buffers and leaves
// through forget when its last reference goes, so that list shows what is still alive. Creation,
// scene and indexed draw calls are logged before their state or fault checks, so a refused one can
// still appear in the log. Render states and transforms are also stored by key for reading back.
// The device must outlive its buffers, which hold a plain reference to it.
MemoryBuffer::MemoryBuffer(RecordingDevice& device, UINT length, bool is_index)
    : m_bytes(length), m_device(device), m_is_index(is_index) {}

// The count is copied to a local because the object no longer exists after `delete this`. The
// device drops its pointer first, so its list does not keep one to freed memory.
ULONG MemoryBuffer::Release() {
    const ULONG remaining = --m_refs;
    if (remaining == 0) {
        m_device.forget(this);
        delete this;
    }
    return remaining;
}

HRESULT MemoryBuffer::GetDevice(IDirect3DDevice8** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = &m_device;
    // The pointer handed out carries its own reference, as COM requires, and the caller must
    // release it.
    m_device.AddRef();
    return D3D_OK;
}

HRESULT MemoryBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (m_device.m_fail_lock) return D3DERR_INVALIDCALL;
    // Size 0 means everything from the offset on: offset 40 in a 100-byte buffer gives 60. An
    // offset past the end, such as 101, wraps to a huge size here, but the offset test below
    // refuses it. That test also runs before the second subtraction, and comparing with the bytes
    // left avoids an overflow in offset + size.
    if (size == 0) size = static_cast<UINT>(m_bytes.size()) - offset;
    if (offset > m_bytes.size() || size > m_bytes.size() - offset) return D3DERR_INVALIDCALL;
    *data = m_bytes.data() + offset;
    // Counted only after every refusal, so a failed Lock needs no Unlock.
    ++m_locks_open;
    ++m_lock_count;
    return D3D_OK;
}

HRESULT MemoryBuffer::Unlock() {
    // Refusing an unmatched Unlock keeps the count from going below zero.
    if (m_locks_open == 0) return D3DERR_INVALIDCALL;
    --m_locks_open;
    return D3D_OK;
}

HRESULT MemoryBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {};
    // Only the size is reported; usage, pool and the other fields stay zero whatever the buffer
    // was created with.
    desc->Size = static_cast<UINT>(m_bytes.size());
    return D3D_OK;
}

HRESULT MemoryBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {};
    desc->Size = static_cast<UINT>(m_bytes.size());
    return D3D_OK;
}

// Deletes directly, whatever the reference counts, and so bypasses Release and forget. A buffer
// pointer still held elsewhere is invalid afterwards.
RecordingDevice::~RecordingDevice() {
    // A test that leaks buffers fails on live_buffers(); free them so the leak is reported only once.
    for (MemoryBuffer* buffer : std::vector<MemoryBuffer*>(m_buffers)) delete buffer;
}

void RecordingDevice::forget(MemoryBuffer* buffer) { std::erase(m_buffers, buffer); }

HRESULT RecordingDevice::record(std::string call) {
    // The constant D3D_OK lets a setter with nothing to refuse simply return record(...).
    m_calls.push_back(std::move(call));
    return D3D_OK;
}

HRESULT RecordingDevice::GetDirect3D(IDirect3D8** d3d) {
    if (d3d) *d3d = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS8* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = {};
    caps->MaxTextureWidth = caps->MaxTextureHeight = 4096;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8** texture) {
    // Textures cannot be made here, and the attempt is not logged.
    if (texture) *texture = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer8** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Logged ahead of the failure test, so an injected fault still leaves its call in m_calls.
    // Usage, format and pool go into the text and have no other effect.
    record("CreateVertexBuffer(" + std::to_string(length) + ", " + std::to_string(usage) + ", " +
           std::to_string(fvf) + ", " + std::to_string(pool) + ")");
    if (m_fail_vertex_buffer || length == 0) return D3DERR_OUTOFVIDEOMEMORY;
    // The buffer starts with one reference, which passes to the caller; m_buffers adds none of its
    // own. Its bytes start at zero.
    auto* created = new MemoryBuffer(*this, length, false);
    m_buffers.push_back(created);
    *buffer = created;
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer8** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    record("CreateIndexBuffer(" + std::to_string(length) + ", " + std::to_string(usage) + ", " +
           std::to_string(format) + ", " + std::to_string(pool) + ")");
    // Zero length fails like the injected fault: the caller's pointer is null and m_buffers is
    // unchanged.
    if (m_fail_index_buffer || length == 0) return D3DERR_OUTOFVIDEOMEMORY;
    auto* created = new MemoryBuffer(*this, length, true);
    m_buffers.push_back(created);
    *buffer = created;
    return D3D_OK;
}

HRESULT RecordingDevice::BeginScene() {
    record("BeginScene");
    // A nested BeginScene leaves the scene open, so a single EndScene still closes it.
    if (m_in_scene) return D3DERR_INVALIDCALL;
    m_in_scene = true;
    return D3D_OK;
}

HRESULT RecordingDevice::EndScene() {
    record("EndScene");
    if (!m_in_scene) return D3DERR_INVALIDCALL;
    m_in_scene = false;
    return D3D_OK;
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    char text[96];
    // Flags 3, opaque black, depth 1 and stencil 0 without rectangles give "Clear(0, 3,
    // 0xFF000000, 1, 0)". The rectangles themselves are not logged, only their count.
    std::snprintf(text, sizeof text, "Clear(%u, %u, 0x%08X, %g, %u)", count, flags, color, z, stencil);
    return record(text);
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    m_transforms[state] = *matrix;
    return record("SetTransform(" + std::to_string(state) + ")");
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    const auto found = m_transforms.find(state);
    // There is no default such as the identity: a transform must have been set before it can be
    // read.
    if (found == m_transforms.end()) return D3DERR_INVALIDCALL;
    *matrix = found->second;
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    m_render_states[state] = value;
    return record("SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")");
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value) return D3DERR_INVALIDCALL;
    const auto found = m_render_states.find(state);
    if (found == m_render_states.end()) return D3DERR_INVALIDCALL;
    *value = found->second;
    return D3D_OK;
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    // Logs only whether there is a texture, since an address would differ from run to run.
    return record("SetTexture(" + std::to_string(stage) + ", " + (texture ? "texture" : "null") + ")");
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return record("SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(type) + ", " +
                  std::to_string(value) + ")");
}

HRESULT RecordingDevice::SetVertexShader(DWORD handle) {
    return record("SetVertexShader(" + std::to_string(handle) + ")");
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    // Binding takes no reference, so a buffer can be destroyed while it is still the stream
    // source.
    return record("SetStreamSource(" + std::to_string(stream) + ", " + (buffer ? "vb" : "null") + ", " +
                  std::to_string(stride) + ")");
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer8* buffer, UINT base) {
    return record("SetIndices(" + std::string(buffer ? "ib" : "null") + ", " + std::to_string(base) + ")");
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT min_index, UINT num_vertices,
                                              UINT start_index, UINT primitive_count) {
    record("DrawIndexedPrimitive(" + std::to_string(type) + ", " + std::to_string(min_index) + ", " +
           std::to_string(num_vertices) + ", " + std::to_string(start_index) + ", " +
           std::to_string(primitive_count) + ")");
    // A draw outside BeginScene and EndScene is in the log but returns an error.
    return m_in_scene ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::Present(const RECT*, const RECT*, HWND, const RGNDATA*) { return record("Present"); }

}  // namespace testsupport
