// Running out of memory in the device's calls that allocate: an error code, nothing half done, and the
// device still usable afterwards.
#include "device_fixture.h"
#include "support/failing_allocation.h"

#include "d3d8/d3d8_target.h"
#include "win32/win32_control.h"

#include <climits>
#include <cstring>
#include <vector>

namespace d3d8test {
namespace {

using testsupport::FailingAllocations;

void pump() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// A client area larger than the one the device was made for: the window's copy of the next picture is
// made anew. Each of its allocations refused in turn, the window keeps the picture before, whole.
TEST_F(DeviceTest, PresentReportsOutOfMemoryAndTheWindowKeepsItsLastPicture) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto before = win32::last_presented_frame(window.hwnd());
    ASSERT_TRUE(before.has_value());
    win32::testing::push_resize(window.hwnd(), 900, 800);
    pump();
    for (std::size_t allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 1000u) << "the present never stopped allocating";
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF406080, 1.0f, 0), D3D_OK);
        HRESULT hr = E_FAIL;
        std::size_t refused = 0;
        {
            const auto refuse = FailingAllocations::after(allowed);
            hr = device->Present(nullptr, nullptr, nullptr, nullptr);
            refused = refuse.refused();
        }
        if (refused == 0) {
            ASSERT_EQ(hr, D3D_OK);
            break;
        }
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "with allocation " << allowed << " refused";
        const auto kept = win32::last_presented_frame(window.hwnd());
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->width, before->width);
        EXPECT_EQ(kept->height, before->height);
        EXPECT_TRUE(kept->pixels == before->pixels) << "with allocation " << allowed << " refused";
        if (HasFailure()) return;
    }
    const auto frame = win32::last_presented_frame(window.hwnd());
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->width, 900);
    ASSERT_EQ(frame->height, 800);
    EXPECT_EQ(frame->pixels[450 * 900 + 400] & 0xFFFFFFu, 0x406080u);
}

// A client area too large for any frame: the present fails with an error, and the next one, at a
// sensible size, goes through.
TEST_F(DeviceTest, PresentReportsAClientAreaTooLargeToHold) {
    win32::testing::push_resize(window.hwnd(), INT_MAX, INT_MAX);
    pump();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), E_OUTOFMEMORY);
    win32::testing::push_resize(window.hwnd(), 300, 200);
    pump();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// 32-bit indices are narrowed into storage the device keeps, empty in a new device: the first
// allocation of its first draw. (The pipeline's scratch grows under the same guard.)
TEST_F(DeviceTest, DrawReportsOutOfMemoryAndDrawsNothing) {
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    constexpr DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    constexpr UINT count = 3;
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(count * sizeof(Vertex), 0, fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(3 * sizeof(DWORD), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memset(data, 0, count * sizeof(Vertex));
    const Vertex corners[3] = {{-0.5f, -0.5f, 0.5f, 0, 0, 1, 0, 0},
                               {0.0f, 0.5f, 0.5f, 0, 0, 1, 0, 0},
                               {0.5f, -0.5f, 0.5f, 0, 0, 1, 0, 0}};
    std::memcpy(data, corners, sizeof(corners));
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const DWORD indices[3] = {0, 1, 2};
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetVertexShader(fvf);
    device->SetStreamSource(0, vb, sizeof(Vertex));
    device->SetIndices(ib, 0);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const auto lit = [&] {
        const auto view = *d3d8::back_buffer(device);
        int n = 0;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x) n += (view.pixels[y * view.pitch + x] & 0xFFFFFFu) != 0;
        return n;
    };
    {
        const auto refuse = FailingAllocations::after(0);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, count, 0, 1), E_OUTOFMEMORY);
        EXPECT_GT(refuse.refused(), 0u);
    }
    EXPECT_EQ(lit(), 0);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, count, 0, 1), D3D_OK);
    EXPECT_GT(lit(), 0);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    release(ib);
    release(vb);
}

}  // namespace
}  // namespace d3d8test
