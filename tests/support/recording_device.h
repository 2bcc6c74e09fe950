// A Direct3D 8 device for tests that records the calls made on it, keeps buffers in memory and fails on request.
#pragma once

#include <d3d8.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Stands in for a Direct3D device so that tests can inspect what was called and what was written
// to buffers. The device creates MemoryBuffer objects and lists them; each buffer refers back to
// the device to remove itself on its last Release, hence this forward declaration. Tests read the
// public fields directly and set the fault flags before the call that should fail.
class RecordingDevice;

// One class implements both buffer interfaces, so a single reference count, Lock and Unlock serve
// either kind. Objects must come from `new`, because the last Release deletes them.
class MemoryBuffer final : public IDirect3DVertexBuffer8, public IDirect3DIndexBuffer8 {
public:
    MemoryBuffer(RecordingDevice& device, UINT length, bool is_index);
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return m_is_index ? D3DRTYPE_INDEXBUFFER : D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    // Lock returns a pointer straight into this storage, so writes show here at once, without
    // waiting for Unlock. Resizing it would invalidate such pointers.
    std::vector<BYTE> m_bytes;
    // Above zero after the tested code has run, it shows a Lock without its Unlock.
    int m_locks_open = 0;
    // Total of successful locks; Unlock does not lower it.
    int m_lock_count = 0;

private:
    // Not counted as a reference, so nothing here keeps the device alive.
    RecordingDevice& m_device;
    ULONG m_refs = 1;
    bool m_is_index;
};

// The count is kept only for its return values: reaching zero destroys nothing, and the scope that
// declares the device ends its life.
class RecordingDevice final : public IDirect3DDevice8 {
public:
    RecordingDevice() = default;
    RecordingDevice(const RecordingDevice&) = delete;
    ~RecordingDevice();

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }  // lives on the test's stack
    HRESULT GetDirect3D(IDirect3D8** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return record("SetViewport"); }
    // Of the state getters, only those for transforms and render states return stored values; the
    // others refuse.
    HRESULT GetViewport(D3DVIEWPORT8*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture8**) override { return D3DERR_INVALIDCALL; }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer8**, UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT base) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8**, UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return record("DrawPrimitive"); }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT min_index, UINT num_vertices, UINT start_index,
                                 UINT primitive_count) override;
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;

    // Every call in order, as "Name(arg, arg)".
    std::vector<std::string> m_calls;
    // Holds the last value set for each state. Clearing m_calls does not touch it, so a test can
    // empty the log midway and still read the states.
    std::map<DWORD, DWORD> m_render_states;
    std::map<DWORD, D3DMATRIX> m_transforms;
    std::vector<MemoryBuffer*> m_buffers;  // alive, owned by their references

    // Failure injection.
    bool m_fail_vertex_buffer = false;
    bool m_fail_index_buffer = false;
    // Applies to both kinds of buffer but not to their creation, so the caller is left with live
    // buffers to release. Like the other two flags, it stays in force until the test resets it.
    bool m_fail_lock = false;

    // Counts buffers, not references: one buffer held three times counts once.
    int live_buffers() const { return static_cast<int>(m_buffers.size()); }
    void forget(MemoryBuffer* buffer);
    HRESULT record(std::string call);

private:
    ULONG m_refs = 1;
    // Set by BeginScene and cleared by EndScene; DrawIndexedPrimitive fails while it is false.
    bool m_in_scene = false;
};

}  // namespace testsupport
