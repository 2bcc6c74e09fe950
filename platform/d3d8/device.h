// The device: its back and depth buffers, its state block, what is bound to it and the scene.
#pragma once

#include "d3d8/buffers.h"
#include "d3d8/d3d8_target.h"
#include "d3d8/device_state.h"
#include "d3d8/live_count.h"
#include "d3d8/texture.h"

#include <d3d8.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace d3d8 {

// What CreateDevice settled on once the presentation parameters were checked.
struct DeviceSetup {
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    HWND window = nullptr;
    UINT width = 0;
    UINT height = 0;
    bool depth = false;
    bool software_vertex_processing = false;
    // DISCARD: the back buffer's contents after Present are not promised, so it may be handed over.
    bool back_buffer_handed_over = false;
    // FLIP: the back buffers take turns, so that after Present the back buffer holds the picture presented
    // that many Presents before (at first, black). 0 for the other swap effects.
    UINT flip_chain = 0;
};

struct DepthView {
    std::uint16_t* values = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t pitch = 0;  // in values
};

class Device final : public IDirect3DDevice8 {
public:
    // Takes a reference on the Direct3D object for the device's lifetime. Throws std::bad_alloc.
    Device(IDirect3D8& direct3d, const DeviceSetup& setup);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDirect3D(IDirect3D8** ppD3D8) override;
    HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer8** ppVertexBuffer) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer8** ppIndexBuffer) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetVertexShader(DWORD Handle) override;
    HRESULT GetVertexShader(DWORD* pHandle) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices, UINT StartIndex,
                                 UINT PrimitiveCount) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;

    TargetView back_buffer();
    // The same for a writer that keeps every pixel's top byte as it finds it (text's blend).
    TargetView back_buffer_keeping_tops();
    bool in_scene() const { return m_in_scene; }
    // Nothing when the device was made without a depth buffer.
    std::optional<DepthView> depth_buffer();

private:
    ~Device();

    HRESULT draw_checked(UINT min_index, UINT num_vertices, UINT start_index, UINT primitive_count);

    detail::LiveToken m_live;
    ULONG m_refs = 1;
    IDirect3D8* m_direct3d;
    DeviceSetup m_setup;
    std::vector<std::uint32_t> m_color;
    // Every pixel of m_color has top byte 0xFF: set by a clear of the whole target in such a colour, kept
    // by draws (the rasterizer leaves no other) and by writers that promise to, given up when the buffer
    // leaves the device's hands (its view handed out, or its storage swapped by a present, unless the
    // window vouches for what it gives back).
    bool m_tops_set = false;
    // A clear of the whole target put off while m_tops_set holds: the next draw that writes texel indices
    // writes it with its look-up, sparing a pass over the target; anything else that needs the pixels
    // writes it first (settle_clear).
    std::optional<std::uint32_t> m_pending_clear;
    void settle_clear();
    std::vector<std::vector<std::uint32_t>> m_flipped;  // FLIP: the pictures presented before, oldest first
    std::vector<std::uint16_t> m_depth;
    DeviceState m_state;
    bool m_in_scene = false;

    std::array<Binding<Texture>, k_texture_stages> m_textures;
    Binding<VertexBuffer> m_stream;
    UINT m_stride = 0;
    Binding<IndexBuffer> m_indices;
    UINT m_base_vertex = 0;
    // 32-bit indices narrowed for the pipeline, kept to spare an allocation per draw.
    std::vector<std::uint16_t> m_narrowed;
};

}  // namespace d3d8
