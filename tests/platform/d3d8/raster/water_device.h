// The water scene drawn through a real IDirect3DDevice8 on a headless window, as the program draws it.
#pragma once

#include "support/headless_window.h"
#include "water_scene.h"

#include "d3d8/d3d8_control.h"
#include "d3d8/d3d8_target.h"

#include <d3d8.h>

#include <cstring>
#include <stdexcept>

namespace raster_test {

// Owns a window, a device and the buffers and texture for one water grid, and draws that grid on
// request. The constructor creates everything, fills the indices and the texture once and ends
// with animate, so frame can be called straight away. Later calls to animate move the heights in
// the scene's own vertices and copy them all to the vertex buffer; frame sets its states again
// each time and draws whatever was copied last. The accessors lend the device, window and scene,
// and ownership stays here.
class WaterDevice {
public:
    static constexpr int k_texture_size = 512;  // the size of the program's own texture

    WaterDevice() {
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!m_d3d) throw std::runtime_error("no Direct3D object");
        // The zeroed back buffer width and height make a windowed device take the window's client
        // size.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = m_window.hwnd();
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        if (m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window.hwnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_device) != D3D_OK)
            throw std::runtime_error("no device");
        const UINT vb_size = static_cast<UINT>(m_scene.vertices.size() * sizeof(Vertex));
        // 4800 cells of six indices give 28800 entries, 57600 bytes; the element type must stay in
        // step with D3DFMT_INDEX16 below.
        const UINT ib_size = static_cast<UINT>(m_scene.indices.size() * sizeof(std::uint16_t));
        if (m_device->CreateVertexBuffer(vb_size, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_vb) != D3D_OK ||
            m_device->CreateIndexBuffer(ib_size, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &m_ib) != D3D_OK ||
            m_device->CreateTexture(k_texture_size, k_texture_size, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &m_texture) != D3D_OK)
            throw std::runtime_error("no resources");
        BYTE* data = nullptr;
        // One fill is enough, since animate changes heights and leaves the topology alone.
        m_ib->Lock(0, 0, &data, 0);
        std::memcpy(data, m_scene.indices.data(), ib_size);
        m_ib->Unlock();
        D3DLOCKED_RECT rect{};
        m_texture->LockRect(0, &rect, nullptr, 0);
        for (int y = 0; y < k_texture_size; ++y) {
            // Pitch counts bytes and may exceed 512 * 4, so the row is found in bytes before the
            // cast to texels.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(rect.pBits) + y * rect.Pitch);
            for (int x = 0; x < k_texture_size; ++x) row[x] = texel(x, y);
        }
        m_texture->UnlockRect(0);
        // Gives the vertex buffer its first contents, so it has to come after m_vb exists.
        animate(1.06f);
    }

    ~WaterDevice() {
        // Resources go before the device and the device before the Direct3D object; the window, a
        // member, outlives them all because members are destroyed after this body.
        for (IUnknown* o : {static_cast<IUnknown*>(m_texture), static_cast<IUnknown*>(m_ib), static_cast<IUnknown*>(m_vb),
                            static_cast<IUnknown*>(m_device), static_cast<IUnknown*>(m_d3d)}) {
            if (o) o->Release();
        }
    }
    // A copy would hold the same raw interface pointers and release them a second time.
    WaterDevice(const WaterDevice&) = delete;
    WaterDevice& operator=(const WaterDevice&) = delete;

    // A blue-green pattern with a grid every 32 texels, so that a wrong texel shows.
    static std::uint32_t texel(int x, int y) {
        const bool line = x % 32 == 0 || y % 32 == 0;
        // Off the grid lines red stays within 0..127 and green within 96..159, so neither spills
        // into its neighbour's byte: texel (100, 80) has r = 25 and g = 106, giving 0xFF196AC8.
        const std::uint32_t r = line ? 255u : static_cast<std::uint32_t>(x / 4), g = line ? 255u : 96u + static_cast<std::uint32_t>(y / 8);
        return 0xFF000000u | (r << 16) | (g << 8) | 200u;
    }

    void animate(float t) {
        m_scene.animate(t);
        BYTE* data = nullptr;
        m_vb->Lock(0, 0, &data, 0);
        std::memcpy(data, m_scene.vertices.data(), m_scene.vertices.size() * sizeof(Vertex));
        m_vb->Unlock();
    }

    // One frame: clear, the surface's states and its one draw, present. Returns the draw's result.
    HRESULT frame(bool wireframe) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        const D3DMATRIX world = identity();
        m_device->SetTransform(D3DTS_WORLD, &world);
        m_device->SetTransform(D3DTS_VIEW, &m_scene.view);
        m_device->SetTransform(D3DTS_PROJECTION, &m_scene.projection);
        m_device->SetTexture(0, m_texture);
        // Takes the texel as it is, with no vertex colour mixed in.
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_device->SetRenderState(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        m_device->SetVertexShader(k_fvf);
        m_device->SetStreamSource(0, m_vb, sizeof(Vertex));
        m_device->SetIndices(m_ib, 0);
        const HRESULT hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m_scene.vertices.size()), 0,
                                                          static_cast<UINT>(m_scene.indices.size() / 3));
        // The draw's result is held back so that the scene is closed and presented even after a
        // failed draw.
        m_device->EndScene();
        m_device->Present(nullptr, nullptr, nullptr, nullptr);
        return hr;
    }

    IDirect3DDevice8* device() const { return m_device; }
    HWND window() const { return m_window.hwnd(); }
    const WaterScene& scene() const { return m_scene; }

private:
    testsupport::HeadlessWindow m_window;
    WaterScene m_scene;
    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    IDirect3DVertexBuffer8* m_vb = nullptr;
    IDirect3DIndexBuffer8* m_ib = nullptr;
    IDirect3DTexture8* m_texture = nullptr;
};

}  // namespace raster_test
