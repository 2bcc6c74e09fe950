// The device: resources, state, scenes, clearing, presenting and indexed drawing.
#include "d3d8/device.h"

#include "d3d8/adapter.h"
#include "d3d8/clones.h"
#include "d3d8/implemented_states.h"
#include "d3d8/index_check.h"
#include "d3d8/raster/draw.h"
#include "d3d8/vertex_format.h"
#include "win32/window_surface.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

namespace d3d8 {
namespace {

// Creates a resource and hands it out, or reports why not.
template <class T, class Out, class... Args>
HRESULT hand_out(Out** out, Args&&... args) {
    // A constructor that runs out of memory throws before the assignment, so the caller's pointer
    // keeps the null that the create methods store first. Other exceptions pass through.
    try {
        *out = new T(std::forward<Args>(args)...);
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Maps a depth in [0, 1] to the 16-bit range, rounding to nearest: 1.0 gives 65535, 0.5 gives
// 32768, and -2.0 is clamped to 0.
std::uint16_t depth_value(float z) {
    // NaN clears to the nearest value rather than to garbage.
    const float clamped = std::isnan(z) ? 0.0f : std::clamp(z, 0.0f, 1.0f);
    return static_cast<std::uint16_t>(std::lround(clamped * 65535.0f));
}

// Clearing runs every frame over the whole target: built for AVX2 as well, its stores are twice as wide.
WATER_CLONED void fill_row(std::uint32_t* row, std::size_t count, std::uint32_t value) {
    std::fill_n(row, count, value);
}
WATER_CLONED void fill_row(std::uint16_t* row, std::size_t count, std::uint16_t value) {
    std::fill_n(row, count, value);
}

}  // namespace

// Colour and depth are stored without row padding, so the pitch is the width everywhere below. The
// flip chain starts with buffers of the back buffer's size, which lets Present swap them freely.
// Depth starts at 0xFFFF, the farthest value, and stays empty when no depth buffer was asked for.
Device::Device(IDirect3D8& direct3d, const DeviceSetup& setup)
    : m_direct3d(&direct3d),
      m_setup(setup),
      m_color(std::size_t{setup.width} * setup.height),
      m_flipped(setup.flip_chain, m_color),
      m_depth(setup.depth ? std::size_t{setup.width} * setup.height : 0, std::uint16_t{0xFFFF}),
      m_state(setup.depth, setup.software_vertex_processing, setup.width, setup.height) {
    m_direct3d->AddRef();
}

Device::~Device() {
    // Bound resources nobody else holds go with the bindings; none of them reaches back to the device.
    for (auto& texture : m_textures) texture.reset();
    m_stream.reset();
    m_indices.reset();
    // Gives back the reference taken in the constructor.
    m_direct3d->Release();
}

ULONG Device::AddRef() { return ++m_refs; }

ULONG Device::Release() {
    // The count is copied first because m_refs no longer exists once the device has deleted
    // itself.
    const ULONG remaining = --m_refs;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT Device::GetDirect3D(IDirect3D8** ppD3D8) {
    if (!ppD3D8) return D3DERR_INVALIDCALL;
    *ppD3D8 = m_direct3d;
    // The caller receives its own reference and must release it.
    m_direct3d->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    *pCaps = device_caps(m_setup.type);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DTexture8** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // A level count of 0 marks a combination of size, usage, format and pool that is refused.
    const UINT levels = Texture::level_count_for(Width, Height, Levels, Usage, Format, Pool);
    if (levels == 0) return D3DERR_INVALIDCALL;
    return hand_out<Texture>(ppTexture, *this, Width, Height, levels, Usage, Format, Pool);
}

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer8** ppVertexBuffer) {
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    if (const HRESULT hr = check_buffer_request(Length, Usage, Pool); FAILED(hr)) return hr;
    // A buffer made for a format must hold at least one vertex of it.
    if (FVF != 0) {
        const UINT size = vertex_size(FVF);
        if (size == 0 || Length < size) return D3DERR_INVALIDCALL;
    }
    return hand_out<VertexBuffer>(ppVertexBuffer, *this, Length, Usage, FVF, Pool);
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer8** ppIndexBuffer) {
    if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (const HRESULT hr = check_buffer_request(Length, Usage, Pool); FAILED(hr)) return hr;
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    return hand_out<IndexBuffer>(ppIndexBuffer, *this, Length, Usage, Format, Pool);
}

HRESULT Device::BeginScene() {
    if (m_in_scene) return D3DERR_INVALIDCALL;
    // The flag opens drawing and blocks Present until EndScene; scenes do not nest.
    m_in_scene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!m_in_scene) return D3DERR_INVALIDCALL;
    m_in_scene = false;
    return D3D_OK;
}

// All arguments are checked before anything is written, so a refused clear changes nothing. An
// opaque colour clear of the whole target may only be recorded in m_pending_clear; other colour
// clears and all depth clears are written at once, row by row, inside both the viewport and the
// rectangles.
HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD) {
    if (Flags == 0 || (Flags & ~DWORD{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL})) return D3DERR_INVALIDCALL;
    // D16 has no stencil bits, and a depth clear needs a depth buffer.
    if (Flags & D3DCLEAR_STENCIL) return D3DERR_INVALIDCALL;
    if ((Flags & D3DCLEAR_ZBUFFER) && !m_setup.depth) return D3DERR_INVALIDCALL;
    if (Count != 0 && !pRects) return D3DERR_INVALIDCALL;

    // Clearing covers the viewport, cut further by the rectangles when there are any.
    const D3DVIEWPORT8& vp = m_state.viewport;
    // SetViewport keeps the viewport on the target, so these sums stay within the target's size.
    const D3DRECT viewport{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                           static_cast<LONG>(vp.Y + vp.Height)};
    // Without rectangles the viewport itself serves as the single one, and pRects is ignored.
    const D3DRECT* rects = Count != 0 ? pRects : &viewport;
    const DWORD count = Count != 0 ? Count : 1;
    const std::uint16_t depth = depth_value(Z);
    const std::size_t pitch = m_setup.width;
    const bool top_set = (Color >> 24) == 0xFFu;
    DWORD flags = Flags;
    if (flags & D3DCLEAR_TARGET) {
        // One rectangle alone must cover the target: two halves that cover it together do not
        // count. Rectangles may reach past the edges, so {-5, -5, 700, 500} covers a 640 x 480
        // target.
        const bool whole = vp.X == 0 && vp.Y == 0 && vp.Width == m_setup.width && vp.Height == m_setup.height &&
                           std::any_of(rects, rects + count, [&](const D3DRECT& r) {
                               return r.x1 <= 0 && r.y1 <= 0 && r.x2 >= viewport.x2 && r.y2 >= viewport.y2;
                           });
        // Postponing skips the update of m_tops_set in the loop below, so it is allowed only when
        // the flag is already true and the colour keeps it true. A later postponed clear simply
        // replaces an earlier one.
        if (whole && top_set && m_tops_set) {
            // The pixels are left as they are until a draw or a reader needs them.
            m_pending_clear = Color;
            // Only the colour part is dropped; a depth clear in the same call still runs in the
            // loop.
            flags &= ~DWORD{D3DCLEAR_TARGET};
        } else {
            // An older postponed clear must reach the pixels first. Settled later, it would paint
            // over what this call is about to write.
            settle_clear();
        }
    }
    for (DWORD i = 0; i < count; ++i) {
        const LONG x1 = std::max(rects[i].x1, viewport.x1), y1 = std::max(rects[i].y1, viewport.y1);
        const LONG x2 = std::min(rects[i].x2, viewport.x2), y2 = std::min(rects[i].y2, viewport.y2);
        // Empty, inverted and off-viewport rectangles end here, so the width computed below is
        // always positive.
        if (x1 >= x2 || y1 >= y2) continue;
        if (flags & D3DCLEAR_TARGET) {
            const bool whole = x1 == 0 && y1 == 0 && x2 == static_cast<LONG>(m_setup.width) &&
                               y2 == static_cast<LONG>(m_setup.height);
            // An opaque fill keeps the flag if it was set, and sets it only when it covers the
            // whole target, since pixels outside a partial fill may have other top bytes. A fill
            // whose top byte is not 0xFF clears it.
            m_tops_set = top_set && (m_tops_set || whole);
        }
        for (LONG y = y1; y < y2; ++y) {
            const std::size_t row = std::size_t(y) * pitch;
            const auto width = static_cast<std::size_t>(x2 - x1);
            if (flags & D3DCLEAR_TARGET) fill_row(m_color.data() + row + x1, width, Color);
            if (flags & D3DCLEAR_ZBUFFER) fill_row(m_depth.data() + row + x1, width, depth);
        }
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    D3DMATRIX* slot = m_state.transform(State);
    // A transform state without a slot is refused.
    if (!slot) return D3DERR_INVALIDCALL;
    *slot = *pMatrix;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    *pMatrix = {};
    // The output was zeroed above, so an unknown state leaves a zero matrix rather than old
    // contents.
    const D3DMATRIX* slot = m_state.transform(State);
    if (!slot) return D3DERR_INVALIDCALL;
    *pMatrix = *slot;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    // The extent is compared with the room left after X and Y, because X + Width could wrap. On a
    // 640-wide target, X = 600 leaves 40, so a width of 100 is refused. Testing X and Y first
    // keeps those subtractions from wrapping.
    const D3DVIEWPORT8& vp = *pViewport;
    // The viewport must lie on the render target, and depth within [0, 1] (NaN fails both tests).
    if (vp.Width == 0 || vp.Height == 0 || vp.X >= m_setup.width || vp.Y >= m_setup.height ||
        vp.Width > m_setup.width - vp.X || vp.Height > m_setup.height - vp.Y)
        return D3DERR_INVALIDCALL;
    // MinZ may be greater than MaxZ; only the range of each is checked.
    if (!(vp.MinZ >= 0.0f && vp.MinZ <= 1.0f && vp.MaxZ >= 0.0f && vp.MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
    m_state.viewport = vp;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = m_state.viewport;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) { return m_state.set_render(State, Value); }

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) { return m_state.get_render(State, pValue); }

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
    if (Stage >= k_texture_stages) return D3DERR_INVALIDCALL;
    Texture* texture = nullptr;
    if (pTexture) {
        // The cast refuses objects of another implementation, and the owner test refuses textures
        // made by another device. A null pointer skips both and unbinds the stage.
        texture = dynamic_cast<Texture*>(pTexture);
        if (!texture || texture->owner() != this) return D3DERR_INVALIDCALL;
    }
    m_textures[Stage].reset(texture);
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (Stage >= k_texture_stages) return D3DERR_INVALIDCALL;
    // An empty stage is a success with a null pointer; otherwise the caller gets a reference of
    // its own to release.
    if (Texture* texture = m_textures[Stage].get()) {
        texture->AddRef();
        *ppTexture = texture;
    }
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    return m_state.set_stage(Stage, Type, Value);
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    return m_state.get_stage(Stage, Type, pValue);
}

HRESULT Device::SetVertexShader(DWORD Handle) {
    // There are no programmable shaders: only a fixed-function format code is a valid handle.
    if (vertex_size(Handle) == 0) return D3DERR_INVALIDCALL;
    m_state.vertex_shader = Handle;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* pHandle) {
    if (!pHandle) return D3DERR_INVALIDCALL;
    *pHandle = m_state.vertex_shader;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) {
    // The stride is only limited here. Whether it fits the vertex format is decided in
    // draw_checked, so stream and format may be set in either order.
    if (StreamNumber >= k_max_streams || Stride > k_max_stream_stride) return D3DERR_INVALIDCALL;
    VertexBuffer* buffer = nullptr;
    if (pStreamData) {
        buffer = dynamic_cast<VertexBuffer*>(pStreamData);
        if (!buffer || buffer->owner() != this) return D3DERR_INVALIDCALL;
    }
    m_stream.reset(buffer);
    // The stride is stored even when a null buffer unbinds the stream.
    m_stride = Stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) {
    // Both outputs are cleared before any check, so a call that fails because one pointer is null
    // still resets the other.
    if (ppStreamData) *ppStreamData = nullptr;
    if (pStride) *pStride = 0;
    if (!ppStreamData || !pStride) return D3DERR_INVALIDCALL;
    if (StreamNumber >= k_max_streams) return D3DERR_INVALIDCALL;
    if (VertexBuffer* buffer = m_stream.get()) {
        buffer->AddRef();
        *ppStreamData = buffer;
    }
    *pStride = m_stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) {
    IndexBuffer* buffer = nullptr;
    if (pIndexData) {
        buffer = dynamic_cast<IndexBuffer*>(pIndexData);
        if (!buffer || buffer->owner() != this) return D3DERR_INVALIDCALL;
    }
    m_indices.reset(buffer);
    // The base vertex is stored unchecked; draw_checked tests it against the vertex buffer in use
    // at that moment.
    m_base_vertex = BaseVertexIndex;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) {
    if (ppIndexData) *ppIndexData = nullptr;
    if (pBaseVertexIndex) *pBaseVertexIndex = 0;
    if (!ppIndexData || !pBaseVertexIndex) return D3DERR_INVALIDCALL;
    if (IndexBuffer* buffer = m_indices.get()) {
        buffer->AddRef();
        *ppIndexData = buffer;
    }
    *pBaseVertexIndex = m_base_vertex;
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) {
    // Non-indexed drawing is not part of the pipeline yet.
    return D3DERR_INVALIDCALL;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices,
                                     UINT StartIndex, UINT PrimitiveCount) {
    // These checks need only the arguments and the scene flag; those that depend on bound buffers
    // and state are in draw_checked.
    if (!m_in_scene) return D3DERR_INVALIDCALL;
    if (PrimitiveType != D3DPT_TRIANGLELIST) return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0 || PrimitiveCount > k_max_primitive_count || NumVertices == 0) return D3DERR_INVALIDCALL;
    // The pipeline's scratch grows with the vertex range; running out of memory is reported, not thrown.
    try {
        return draw_checked(MinIndex, NumVertices, StartIndex, PrimitiveCount);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Works in two halves: first everything the rasteriser will read is proved to lie inside the bound
// buffers, then the device's state is gathered into a DrawCall and a Target. No pixel is touched
// until every check here has passed.
HRESULT Device::draw_checked(UINT min_index, UINT num_vertices, UINT start_index, UINT primitive_count) {
    const VertexBuffer* vertices = m_stream.get();
    const IndexBuffer* indices = m_indices.get();
    if (!vertices || !indices) return D3DERR_INVALIDCALL;
    // Direct3D 8 draws nothing while a bound buffer has a lock outstanding.
    if (vertices->locked() || indices->locked()) return D3DERR_INVALIDCALL;
    const DWORD fvf = m_state.vertex_shader;
    // The stride must equal the format's size exactly, so vertices with padding between them are
    // refused.
    if (!is_drawable_format(fvf) || m_stride != vertex_size(fvf)) return D3DERR_INVALIDCALL;

    // 64-bit sums: none of these may wrap around.
    const std::uint64_t index_count = std::uint64_t{primitive_count} * 3;
    // Two triangles starting at index 6 need 12 indices in the buffer. index_count is a count of
    // whole indices, so a trailing partial one cannot satisfy this.
    if (std::uint64_t{start_index} + index_count > indices->index_count()) return D3DERR_INVALIDCALL;
    // Rounds down to whole vertices, so leftover bytes at the end are not counted as one.
    const std::uint64_t vertex_count = vertices->bytes().size() / m_stride;
    // With a base of 100 and a range of 24 vertices from 0, the buffer must hold at least 124.
    if (std::uint64_t{m_base_vertex} + min_index + num_vertices > vertex_count) return D3DERR_INVALIDCALL;

    // Every index must fall in the caller's range, which lies inside the buffer.
    std::span<const std::uint16_t> list;
    IndexBounds bounds{};
    if (indices->format() == D3DFMT_INDEX16) {
        // The range check above makes this span lie inside the buffer, and a primitive count of at
        // least 1 means it is not empty.
        list = {reinterpret_cast<const std::uint16_t*>(indices->bytes().data()) + start_index, index_count};
        bounds = index_bounds(list);
    } else {
        const std::span<const std::uint32_t> wide{
            reinterpret_cast<const std::uint32_t*>(indices->bytes().data()) + start_index, index_count};
        bounds = index_bounds(wide);
        // Wide indices are cut to 16 bits further down, where 0x10000 would silently become 0, so
        // anything above the limit is refused first.
        if (bounds.highest > k_max_vertex_index) return D3DERR_INVALIDCALL;
    }
    // The range excludes its end: a minimum of 4 with 4 vertices allows indices 4 to 7. The base
    // vertex plays no part here, having been counted in the buffer check above.
    if (bounds.lowest < min_index || std::uint64_t{bounds.highest} >= std::uint64_t{min_index} + num_vertices)
        return D3DERR_INVALIDCALL;
    if (indices->format() == D3DFMT_INDEX32) {
        const std::span<const std::uint32_t> wide{
            reinterpret_cast<const std::uint32_t*>(indices->bytes().data()) + start_index, index_count};
        // Narrowing waits until the bounds have passed, so no value is changed by it. The list
        // then points into m_narrowed, which must stay untouched until the draw returns.
        m_narrowed.assign(wide.begin(), wide.end());
        list = m_narrowed;
    }

    raster::DrawCall call;
    call.world = *m_state.transform(D3DTS_WORLD);
    call.view = *m_state.transform(D3DTS_VIEW);
    call.projection = *m_state.transform(D3DTS_PROJECTION);
    call.viewport = m_state.viewport;
    // Each table entry pairs a state with the DrawCall member that receives it, so a state reaches
    // the rasteriser through this loop only if it is in the table.
    for (const auto& entry : k_implemented_render_states) call.states.*entry.field = m_state.render(entry.state);
    // This must follow the loop, which would otherwise put the caller's lighting value back.
    if (!k_device_has_lights) call.states.lighting = FALSE;
    for (const auto& entry : k_implemented_stage_states) call.stage0.*entry.field = m_state.stage(0, entry.type);

    // Declared outside the block below because the call keeps a pointer to it until the draw has
    // finished.
    raster::TextureView texture_view;
    if (const Texture* texture = m_textures[0].get()) {
        // Only level 0 of the texture on stage 0 is passed on. Its rows are packed, so the pitch
        // in texels equals the width.
        const Texture::Level& level = texture->level(0);
        texture_view = {level.texels.data(), static_cast<std::ptrdiff_t>(level.width), static_cast<int>(level.width),
                        static_cast<int>(level.height), texture->format() == D3DFMT_A8R8G8B8};
        call.stage0.texture = &texture_view;
    }
    call.fvf = fvf;
    call.vertices = vertices->bytes();
    call.stride = m_stride;
    call.indices = list;
    call.base_vertex = m_base_vertex;
    call.min_index = min_index;
    call.num_vertices = num_vertices;
    call.indices_in_range = true;  // by the bounds above

    raster::Target target;
    target.color = m_color.data();
    target.color_pitch = m_setup.width;
    // Without a depth buffer m_depth is empty, so the target's depth fields are left at their
    // defaults.
    if (m_setup.depth) {
        target.depth = m_depth.data();
        target.depth_pitch = m_setup.width;
    }
    target.width = static_cast<int>(m_setup.width);
    target.height = static_cast<int>(m_setup.height);
    target.tops_set = m_tops_set;
    // A postponed clear is handed over rather than settled here. While it is set, the colour
    // buffer still holds old pixels that the recorded colour is due to replace.
    target.pending_clear = &m_pending_clear;
    return raster::draw_indexed_triangles(call, target) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                        const RGNDATA* pDirtyRegion) {
    // Only the whole back buffer to the whole client area; the window layer stretches when they differ.
    if (pSourceRect || pDestRect || pDirtyRegion) return D3DERR_INVALIDCALL;
    // A picture can be shown only after EndScene.
    if (m_in_scene) return D3DERR_INVALIDCALL;
    const HWND window = hDestWindowOverride ? hDestWindowOverride : m_setup.window;
    // Both ways of presenting take the pixels straight from m_color, so a postponed clear has to
    // be written first.
    settle_clear();
    // A flip rather than a copy where the window can keep the buffer itself: what comes back is the
    // storage of the picture presented before, whose top bytes the window vouches for when it can.
    bool tops_set = m_tops_set;
    // The flag goes in through a local copy, so a failed exchange leaves m_tops_set as it was and
    // the copying path below takes over. A successful exchange returns before the flip chain is
    // rotated.
    if (m_setup.back_buffer_handed_over &&
        win32::present_exchange(window, m_color, static_cast<int>(m_setup.width), static_cast<int>(m_setup.height),
                                tops_set)) {
        m_tops_set = tops_set;
        return D3D_OK;
    }
    // The window's copy of the picture is allocated as it is presented, at the client area's size.
    try {
        if (!win32::present(window, m_color.data(), static_cast<int>(m_setup.width),
                            static_cast<int>(m_setup.height), m_setup.width))
            return D3DERR_INVALIDCALL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {  // a client area too large for any allocation
        return E_OUTOFMEMORY;
    }
    if (!m_flipped.empty()) {
        // The oldest picture becomes the back buffer, the one just presented the newest.
        std::swap(m_color, m_flipped.front());
        // The swapped-in buffer holds an earlier picture whose top bytes were not tracked, so the
        // flag cannot carry over.
        m_tops_set = false;
        // With C just presented and a chain of [A, B], the swap makes A the back buffer and leaves
        // [C, B]; rotating gives [B, C], so B comes next.
        std::rotate(m_flipped.begin(), m_flipped.begin() + 1, m_flipped.end());
    }
    return D3D_OK;
}

TargetView Device::back_buffer() {
    // Whoever takes the view may write anything.
    TargetView view = back_buffer_keeping_tops();
    // Dropping the flag also stops Clear from postponing until an opaque clear has filled the
    // whole target again.
    m_tops_set = false;
    return view;
}

// For writers that leave top bytes alone, so m_tops_set stays valid. The view points at the
// current storage of m_color, which Present may exchange, so a fresh view is needed after
// presenting.
TargetView Device::back_buffer_keeping_tops() {
    settle_clear();
    return {m_color.data(), static_cast<int>(m_setup.width), static_cast<int>(m_setup.height),
            static_cast<std::ptrdiff_t>(m_setup.width)};
}

// Writes a postponed clear into the pixels, and does nothing when there is none. The whole target
// is filled whatever the viewport is now, because only clears that covered all of it are
// postponed.
void Device::settle_clear() {
    if (!m_pending_clear) return;
    const std::uint32_t colour = *m_pending_clear;
    m_pending_clear.reset();
    for (std::size_t y = 0; y < m_setup.height; ++y)
        fill_row(m_color.data() + y * m_setup.width, m_setup.width, colour);
}

// Nothing has to be settled first, because depth clears are always written at once.
std::optional<DepthView> Device::depth_buffer() {
    if (!m_setup.depth) return std::nullopt;
    return DepthView{m_depth.data(), static_cast<int>(m_setup.width), static_cast<int>(m_setup.height),
                     static_cast<std::ptrdiff_t>(m_setup.width)};
}

}  // namespace d3d8
