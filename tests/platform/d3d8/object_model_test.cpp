// The Direct3D object, the adapter, device creation and the reference counts that tie the objects together.
#include "device_fixture.h"

#include "d3d8/d3d8_target.h"
#include "support/recording_device.h"
#include "win32/window_surface.h"

#include <functional>

namespace {

using d3d8test::DeviceTest;
using d3d8test::ref_count;
using d3d8test::release;

// 220 is the value of D3D_SDK_VERSION in the Direct3D 8 headers. Its neighbours 219 and 221 show
// that the match is exact, not a minimum or a maximum, and 0 and 0xFFFFFFFF cover the ends of the
// range.
TEST(Direct3DCreate, OnlyTheSdkVersionMakesAnObject) {
    struct Case {
        UINT version;
        bool made;
    };
    for (const Case& c : {Case{220, true}, Case{219, false}, Case{221, false}, Case{0, false}, Case{0xFFFFFFFF, false}}) {
        IDirect3D8* d3d = Direct3DCreate8(c.version);
        EXPECT_EQ(d3d != nullptr, c.made) << "version " << c.version;
        // A refused version must leave the count at 0. This also catches an object that was built
        // and then lost behind a null return.
        EXPECT_EQ(d3d8::live_objects(), c.made ? 1u : 0u);
        // For the four refused versions this passes null, so the helper has to accept a null
        // pointer.
        release(d3d);
    }
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST(Direct3DCreate, ForcedFailureReturnsNullUntilCleared) {
    // The switch outlives the call it makes fail, so it has to be cleared before the test ends or
    // later tests could not create anything. The check that follows is an EXPECT, which carries on
    // after a failure, so the clearing is still reached.
    d3d8::testing::fail_direct3d_create(true);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
    d3d8::testing::fail_direct3d_create(false);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    EXPECT_NE(d3d, nullptr);
    release(d3d);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

// Creation itself hands out the first reference, so the first AddRef returns 2. The two AddRef
// calls and three Release calls then walk the count through 2, 3, 2, 1, 0, and the object must
// still be live at 1.
TEST(Direct3DObject, CountsReferencesAndGoesAtZero) {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->AddRef(), 2u);
    EXPECT_EQ(d3d->AddRef(), 3u);
    EXPECT_EQ(d3d->Release(), 2u);
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(d3d8::live_objects(), 1u);
    // The last reference goes here, so the pointer must not be used afterwards; the next check
    // asks the library's count instead of the object.
    EXPECT_EQ(d3d->Release(), 0u);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST(Adapter, OneAdapterWithAnX8R8G8B8Desktop) {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_GT(mode.RefreshRate, 0u);

    // Set to a real format that is neither the desktop's nor unknown, so the check for
    // D3DFMT_UNKNOWN can pass only if the refused call wrote to the structure.
    mode.Format = D3DFMT_R5G6B5;
    // With an adapter count of 1 the only valid ordinal is 0, so 1 is the first one out of range.
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(mode.Format, D3DFMT_UNKNOWN) << "a refused call clears its result";
    EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, nullptr), D3DERR_INVALIDCALL);
    release(d3d);
}

TEST(Adapter, CapsForEveryDeviceTypeAndNoneForOthers) {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_SW}) {
        D3DCAPS8 caps{};
        ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, type, &caps), D3D_OK);
        // The type asked for comes back in the caps, so the three loop passes cannot all be
        // answered with one fixed structure.
        EXPECT_EQ(caps.DeviceType, type);
        EXPECT_EQ(caps.AdapterOrdinal, 0u);
        EXPECT_EQ(caps.MaxTextureWidth, 4096u);
        EXPECT_EQ(caps.MaxTextureHeight, 4096u);
        // 0xFFFF is 65535, the largest value a 16-bit index can hold.
        EXPECT_EQ(caps.MaxVertexIndex, 0xFFFFu);
        // One stream means that stream 0 is the only valid number; the binding tests further down
        // expect stream 1 to be refused.
        EXPECT_EQ(caps.MaxStreams, 1u);
        // The program draws 9600 triangles from 32-byte vertices in one call.
        EXPECT_GE(caps.MaxPrimitiveCount, 9600u);
        EXPECT_GE(caps.MaxStreamStride, 32u);
    }
    D3DCAPS8 caps{};
    EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    // The enumeration runs from 1 (HAL) through 2 (REF) to 3 (SW), so 0 and 4 are the values just
    // outside it. The casts are needed because no enumerator has those values.
    EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, static_cast<D3DDEVTYPE>(0), &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, static_cast<D3DDEVTYPE>(4), &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
    release(d3d);
}

// Every way CreateDevice refuses; each case changes one thing in an otherwise good call.
TEST(CreateDevice, RefusesBadRequestsAndLeavesNothingBehind) {
    testsupport::HeadlessWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    testsupport::HeadlessWindow gone;
    // The handle is copied before the window is destroyed, which gives a value that is not null
    // but no longer names a window. A null check alone would not catch it.
    const HWND gone_hwnd = gone.hwnd();
    DestroyWindow(gone_hwnd);

    // Holds the arguments of CreateDevice other than the presentation parameters. The defaults
    // form an acceptable call, with a null focus window because the parameters name the device
    // window. The two flags make the call pass null in place of a real address.
    struct Call {
        UINT adapter = D3DADAPTER_DEFAULT;
        D3DDEVTYPE type = D3DDEVTYPE_HAL;
        HWND focus = nullptr;
        DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        bool null_params = false;
        bool null_out = false;
    };
    // One refusal: change edits the good call or its parameters in place, expected is the exact
    // error code, and name goes into each failure message, since all the cases share the same
    // checks.
    struct Case {
        const char* name;
        std::function<void(Call&, D3DPRESENT_PARAMETERS&)> change;
        HRESULT expected;
    };
    const Case cases[] = {
        {"adapter 1", [](Call& c, auto&) { c.adapter = 1; }, D3DERR_INVALIDCALL},
        {"device type 0", [](Call& c, auto&) { c.type = static_cast<D3DDEVTYPE>(0); }, D3DERR_INVALIDCALL},
        {"device type 4", [](Call& c, auto&) { c.type = static_cast<D3DDEVTYPE>(4); }, D3DERR_INVALIDCALL},
        {"no parameters", [](Call& c, auto&) { c.null_params = true; }, D3DERR_INVALIDCALL},
        {"no out pointer", [](Call& c, auto&) { c.null_out = true; }, D3DERR_INVALIDCALL},
        {"no vertex processing", [](Call& c, auto&) { c.flags = 0; }, D3DERR_INVALIDCALL},
        {"two vertex processings",
         [](Call& c, auto&) { c.flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING; },
         D3DERR_INVALIDCALL},
        {"full screen", [](Call&, auto& pp) { pp.Windowed = FALSE; }, D3DERR_NOTAVAILABLE},
        {"16-bit back buffer", [](Call&, auto& pp) { pp.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_INVALIDCALL},
        {"windowed back buffer not the desktop's format",
         [](Call&, auto& pp) { pp.BackBufferFormat = D3DFMT_A8R8G8B8; }, D3DERR_INVALIDCALL},
        {"windowed refresh rate", [](Call&, auto& pp) { pp.FullScreen_RefreshRateInHz = 60; }, D3DERR_INVALIDCALL},
        {"windowed presentation interval",
         [](Call&, auto& pp) { pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE; }, D3DERR_INVALIDCALL},
        {"depth format D24S8", [](Call&, auto& pp) { pp.AutoDepthStencilFormat = D3DFMT_D24S8; }, D3DERR_INVALIDCALL},
        {"depth format unknown", [](Call&, auto& pp) { pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN; },
         D3DERR_INVALIDCALL},
        {"four back buffers", [](Call&, auto& pp) { pp.BackBufferCount = 4; }, D3DERR_INVALIDCALL},
        {"copy with two back buffers",
         [](Call&, auto& pp) {
             // Copy works with a single back buffer, so it is the pairing with a count of 2 that
             // is refused here.
             pp.SwapEffect = D3DSWAPEFFECT_COPY;
             pp.BackBufferCount = 2;
         },
         D3DERR_INVALIDCALL},
        {"swap effect 0", [](Call&, auto& pp) { pp.SwapEffect = static_cast<D3DSWAPEFFECT>(0); }, D3DERR_INVALIDCALL},
        {"multisampling", [](Call&, auto& pp) { pp.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(2); },
         D3DERR_INVALIDCALL},
        {"no window at all", [](Call&, auto& pp) { pp.hDeviceWindow = nullptr; }, D3DERR_INVALIDCALL},
        // With the size given, so that the window is refused for being gone, not for having no client area.
        {"a destroyed window",
         [&](Call&, auto& pp) {
             pp.hDeviceWindow = gone_hwnd;
             pp.BackBufferWidth = pp.BackBufferHeight = 64;
         },
         D3DERR_INVALIDCALL},
        {"a destroyed focus window",
         [&](Call& c, auto& pp) {
             // With no device window the focus window takes its place, so the dead handle is
             // reached by the second route. Leaving the device window set would hide it.
             pp.hDeviceWindow = nullptr;
             c.focus = gone_hwnd;
             pp.BackBufferWidth = pp.BackBufferHeight = 64;
         },
         D3DERR_INVALIDCALL},
        {"back buffer too wide", [](Call&, auto& pp) { pp.BackBufferWidth = 100000; }, D3DERR_INVALIDCALL},
        {"more memory than the card has",
         [](Call&, auto& pp) {
             // At 4 bytes a pixel, one 16384 by 16384 buffer takes 1 GiB, so three take 3 GiB. The
             // size must pass the dimension check that 100000 fails, or the error would be
             // INVALIDCALL instead of OUTOFVIDEOMEMORY.
             pp.BackBufferWidth = pp.BackBufferHeight = 16384;
             // Copy would be refused for having more than one back buffer before memory came into
             // it, so the case sets flip.
             pp.SwapEffect = D3DSWAPEFFECT_FLIP;
             pp.BackBufferCount = 3;
         },
         D3DERR_OUTOFVIDEOMEMORY},
        {"a back buffer and depth buffer past the card's memory",
         [](Call&, auto& pp) {
             // 12000 by 8000 is 96,000,000 pixels: 384,000,000 bytes of colour at 4 bytes each and
             // 192,000,000 of D16 depth at 2 bytes each, 576,000,000 together. The depth buffer
             // has to be counted along with the back buffer.
             pp.BackBufferWidth = 12000;
             pp.BackBufferHeight = 8000;
             pp.EnableAutoDepthStencil = TRUE;
             pp.AutoDepthStencilFormat = D3DFMT_D16;
         },
         D3DERR_OUTOFVIDEOMEMORY},
    };
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    for (const Case& c : cases) {
        // The call and the parameters are built afresh for each case, so one case's change cannot
        // carry over into the next.
        Call call;
        D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
        c.change(call, pp);
        // Copied after the change has been applied, so the later comparison is with what
        // CreateDevice was really given, not with the unchanged defaults.
        const D3DPRESENT_PARAMETERS before = pp;
        // Any address that is not null will do as a marker; it is compared but never dereferenced.
        // Starting from null would not show whether the refused call cleared the pointer or left
        // it alone.
        auto* marker = reinterpret_cast<IDirect3DDevice8*>(&call);
        IDirect3DDevice8* out = marker;
        const HRESULT hr = d3d->CreateDevice(call.adapter, call.type, call.focus, call.flags,
                                             call.null_params ? nullptr : &pp, call.null_out ? nullptr : &out);
        EXPECT_EQ(hr, c.expected) << c.name;
        // In the null_out case the function never receives the address of out, so the marker
        // rightly stays in it.
        if (!call.null_out) {
            EXPECT_EQ(out, nullptr) << c.name << ": the out pointer is cleared";
        }
        // A successful call writes the settled size and count back into the structure. A refused
        // one must not, even if it fails late, as the memory cases may.
        EXPECT_EQ(pp.BackBufferWidth, before.BackBufferWidth) << c.name << ": the parameters are left alone";
        EXPECT_EQ(pp.BackBufferCount, before.BackBufferCount) << c.name;
        // The one live object is the Direct3D object itself, so a device left half built would
        // make this 2.
        EXPECT_EQ(d3d8::live_objects(), 1u) << c.name;
        // A device holds a reference to its Direct3D object. A count of 2 here would mean that a
        // failed creation had taken that reference and not given it back.
        EXPECT_EQ(ref_count(d3d), 1u) << c.name;
    }
    release(d3d);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST(CreateDevice, ForcedFailureReportsNotAvailable) {
    testsupport::HeadlessWindow window;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
    IDirect3DDevice8* device = nullptr;
    // Set only after the ASSERT on the Direct3D object, because a failed ASSERT leaves the test at
    // once and would skip the clearing below.
    d3d8::testing::fail_create_device(true);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    d3d8::testing::fail_create_device(false);
    // The arguments are the same as in the refused call, so the switch alone accounts for the
    // different result. It also shows that the parameters are still usable after the failure.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    release(device);
    release(d3d);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

// What the runtime fills in: the client size for a zero size, one back buffer, the desktop's format.
TEST(CreateDevice, SettlesTheBackBufferFromTheWindow) {
    testsupport::HeadlessWindow window;
    int client_width = 0, client_height = 0;
    ASSERT_TRUE(win32::client_size(window.hwnd(), client_width, client_height));
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);

    // The first four fields are the request and the last two the size expected back. With
    // focus_only the device window is null, so the size has to come from the focus window.
    struct Case {
        UINT width, height;
        D3DFORMAT format;
        bool focus_only;
        UINT expected_width, expected_height;
    };
    // Converted once here because an int variable in the braced UINT fields below would be a
    // narrowing conversion, which C++ does not allow there.
    const UINT cw = static_cast<UINT>(client_width), ch = static_cast<UINT>(client_height);
    const Case cases[] = {
        {0, 0, D3DFMT_X8R8G8B8, false, cw, ch},
        {0, 0, D3DFMT_UNKNOWN, true, cw, ch},
        {320, 200, D3DFMT_X8R8G8B8, false, 320, 200},
        {0, 50, D3DFMT_X8R8G8B8, false, cw, 50},
        {70, 0, D3DFMT_X8R8G8B8, false, 70, ch},
    };
    // Width and height are settled separately: a request of 0 by 50 becomes the client width by
    // 50, and 70 by 0 becomes 70 by the client height.
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
        pp.BackBufferWidth = c.width;
        pp.BackBufferHeight = c.height;
        pp.BackBufferFormat = c.format;
        if (c.focus_only) pp.hDeviceWindow = nullptr;
        IDirect3DDevice8* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.hwnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                    &device),
                  D3D_OK);
        // The caller's own structure is updated, so an application can read the settled size from
        // it after the call.
        EXPECT_EQ(pp.BackBufferWidth, c.expected_width);
        EXPECT_EQ(pp.BackBufferHeight, c.expected_height);
        EXPECT_EQ(pp.BackBufferCount, 1u);
        EXPECT_EQ(pp.BackBufferFormat, c.format == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : c.format);
        // The parameters only report a size; this looks at the surface the device really made,
        // which must agree with them.
        const auto target = d3d8::back_buffer(device);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(target->width, static_cast<int>(c.expected_width));
        EXPECT_EQ(target->height, static_cast<int>(c.expected_height));
        // A row may be stored wider than it is shown but never narrower, so code that steps from
        // row to row must use the pitch and not the width.
        EXPECT_GE(target->pitch, target->width);
        // No viewport has been set, so this reads the initial one, which must cover the whole back
        // buffer.
        D3DVIEWPORT8 vp{};
        ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
        EXPECT_EQ(vp.Width, c.expected_width);
        EXPECT_EQ(vp.Height, c.expected_height);
        release(device);
    }
    release(d3d);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST_F(DeviceTest, DeviceHoldsItsDirect3DObject) {
    // The fixture starts each of its tests with two live objects, the Direct3D object and the
    // device; the totals in the tests below build on that.
    EXPECT_EQ(d3d8::live_objects(), 2u);
    EXPECT_EQ(ref_count(d3d), 2u) << "the application's reference and the device's";
    EXPECT_EQ(d3d->Release(), 1u);
    // The member no longer owns a reference, so it must not keep the address.
    d3d = nullptr;
    EXPECT_EQ(d3d8::live_objects(), 2u);

    IDirect3D8* again = nullptr;
    ASSERT_EQ(device->GetDirect3D(&again), D3D_OK);
    EXPECT_NE(again, nullptr);
    // The two references are the device's and the one just handed out, since the application's own
    // is already gone.
    EXPECT_EQ(ref_count(again), 2u) << "GetDirect3D hands out a reference";
    again->Release();

    // Ending the device gives up the last reference to the Direct3D object as well, so one Release
    // takes the live count from 2 to 0.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST_F(DeviceTest, DeviceCapsMatchTheAdapter) {
    D3DCAPS8 from_device{}, from_adapter{};
    ASSERT_EQ(device->GetDeviceCaps(&from_device), D3D_OK);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &from_adapter), D3D_OK);
    EXPECT_EQ(from_device.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(from_device.MaxTextureWidth, from_adapter.MaxTextureWidth);
    EXPECT_EQ(from_device.MaxPrimitiveCount, from_adapter.MaxPrimitiveCount);
    EXPECT_EQ(device->GetDeviceCaps(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ResourceKeepsItsDeviceAlive) {
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    EXPECT_EQ(d3d8::live_objects(), 3u);
    // The fixture's reference goes, but the buffer holds one of its own on the device, so the
    // device lives on without the application holding it directly.
    EXPECT_EQ(device->Release(), 1u) << "the buffer's reference remains";
    device = nullptr;
    EXPECT_EQ(d3d8::live_objects(), 3u);

    IDirect3DDevice8* owner = nullptr;
    ASSERT_EQ(vb->GetDevice(&owner), D3D_OK);
    // GetDevice raised the device's count from 1 to 2, so this Release returns 1 and leaves the
    // buffer's reference untouched.
    EXPECT_EQ(owner->Release(), 1u) << "GetDevice handed out a reference of its own";
    EXPECT_EQ(vb->GetType(), D3DRTYPE_VERTEXBUFFER);

    // The chain runs from the buffer to the device: the buffer's end drops the last device
    // reference, and the device then drops its hold on the Direct3D object, which stays because
    // the fixture still holds it.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(d3d8::live_objects(), 1u) << "the device went with its last resource";
}

// Each kind of binding: the device's reference shows in the count, and dies with the device.
TEST_F(DeviceTest, BindingsHoldResourcesUntilReplacedOrTheDeviceGoes) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 32), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTexture(5, texture), D3D_OK);
    EXPECT_EQ(ref_count(vb), 2u);
    EXPECT_EQ(ref_count(ib), 2u);
    // One reference is the application's and one belongs to each of stages 0 and 5, so a texture
    // bound twice is counted twice.
    EXPECT_EQ(ref_count(texture), 3u) << "bound at two stages";

    // The program's shut-down order: resources first, still bound, then the device, then Direct3D.
    EXPECT_EQ(vb->Release(), 1u);
    EXPECT_EQ(ib->Release(), 1u);
    EXPECT_EQ(texture->Release(), 2u);
    // One release too many, of what only the device holds now, takes nothing from the device's hold.
    EXPECT_EQ(vb->Release(), 1u);
    // The five are the Direct3D object, the device, the vertex buffer, the index buffer and the
    // texture.
    EXPECT_EQ(d3d8::live_objects(), 5u) << "bound resources stay while the device holds them";
    // A device and a bound resource that each held the other would never be freed. The resource
    // therefore gives up its hold on the device when its last outside reference goes, which leaves
    // only the application's 1.
    EXPECT_EQ(ref_count(device), 1u) << "a resource only the device holds does not hold the device";
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(d3d8::live_objects(), 1u);
}

// The device released while a bound buffer is still held: releasing the buffer ends the device, which
// ends the buffer through its binding; the count says so.
TEST_F(DeviceTest, ReleaseThatEndsTheDeviceAndItselfReturnsZero) {
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
    EXPECT_EQ(device->Release(), 1u) << "the buffer's reference remains";
    device = nullptr;
    // In the test above, releasing a bound buffer returned 1 for the binding that remained. Here
    // the same step also drops the last device reference, the binding goes with the device, and
    // the buffer is destroyed inside its own Release, so the result must not be read from the
    // freed object.
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(d3d8::live_objects(), 1u) << "only Direct3D is left";
}

TEST_F(DeviceTest, SettingAnotherDropsThePrevious) {
    IDirect3DVertexBuffer8 *first = nullptr, *second = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &first), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &second), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, first, 32), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, first, 32), D3D_OK);
    EXPECT_EQ(ref_count(first), 2u) << "binding the same buffer again takes no second reference";
    // After this only the binding keeps the first buffer alive, so replacing it must destroy it:
    // the live count goes from 4 to 3.
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(d3d8::live_objects(), 4u);
    ASSERT_EQ(device->SetStreamSource(0, second, 32), D3D_OK);
    EXPECT_EQ(d3d8::live_objects(), 3u) << "the first buffer went when it was unbound";
    // Binding null is how a stream is emptied; it gives back the device's reference and leaves the
    // application's.
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0), D3D_OK);
    EXPECT_EQ(ref_count(second), 1u);
    release(second);

    IDirect3DTexture8 *a = nullptr, *b = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &b), D3D_OK);
    // Stage 7 is the last valid one, as stage 8 is refused in the tests below.
    ASSERT_EQ(device->SetTexture(7, a), D3D_OK);
    // Released while bound, so that the next SetTexture drops the last reference and the live
    // count shows whether the old texture really went.
    release(a);
    ASSERT_EQ(device->SetTexture(7, b), D3D_OK);
    EXPECT_EQ(d3d8::live_objects(), 3u);
    ASSERT_EQ(device->SetTexture(7, nullptr), D3D_OK);
    EXPECT_EQ(ref_count(b), 1u);
    release(b);

    IDirect3DIndexBuffer8 *i1 = nullptr, *i2 = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &i1), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &i2), D3D_OK);
    ASSERT_EQ(device->SetIndices(i1, 0), D3D_OK);
    release(i1);
    ASSERT_EQ(device->SetIndices(i2, 0), D3D_OK);
    EXPECT_EQ(d3d8::live_objects(), 3u);
    // Left bound on purpose: the buffer stays live on the binding alone and goes when the device
    // does.
    release(i2);
    EXPECT_EQ(d3d8::live_objects(), 3u) << "still bound";
}

TEST_F(DeviceTest, GetMethodsHandOutWhatIsBound) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &ib), D3D_OK);
    // A level count of 0 asks for the full mipmap chain, which for 8 by 8 is four levels: 8, 4, 2
    // and 1.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);

    // The outputs start with values that an empty binding must overwrite. Nothing bound is a
    // success that yields null and 0, not an error.
    IDirect3DVertexBuffer8* got_vb = vb;
    UINT stride = 99;
    ASSERT_EQ(device->GetStreamSource(0, &got_vb, &stride), D3D_OK);
    EXPECT_EQ(got_vb, nullptr);
    EXPECT_EQ(stride, 0u);
    IDirect3DBaseTexture8* got_texture = texture;
    ASSERT_EQ(device->GetTexture(2, &got_texture), D3D_OK);
    EXPECT_EQ(got_texture, nullptr);

    ASSERT_EQ(device->SetStreamSource(0, vb, 24), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 7), D3D_OK);
    ASSERT_EQ(device->SetTexture(2, texture), D3D_OK);

    ASSERT_EQ(device->GetStreamSource(0, &got_vb, &stride), D3D_OK);
    EXPECT_EQ(got_vb, vb);
    EXPECT_EQ(stride, 24u);
    // The count was 3 with the application's reference, the binding's and the one just handed out.
    // Each Get call has to be matched by a Release like this one.
    EXPECT_EQ(got_vb->Release(), 2u);
    IDirect3DIndexBuffer8* got_ib = nullptr;
    UINT base = 0;
    ASSERT_EQ(device->GetIndices(&got_ib, &base), D3D_OK);
    EXPECT_EQ(got_ib, ib);
    EXPECT_EQ(base, 7u);
    EXPECT_EQ(got_ib->Release(), 2u);
    ASSERT_EQ(device->GetTexture(2, &got_texture), D3D_OK);
    EXPECT_EQ(got_texture, static_cast<IDirect3DBaseTexture8*>(texture));
    EXPECT_EQ(got_texture->Release(), 2u);

    // A resource only the device holds, handed out again, holds the device again.
    release(vb);
    ASSERT_EQ(device->GetStreamSource(0, &got_vb, &stride), D3D_OK);
    // Read while got_vb is the only outside reference to the buffer. Releasing it must lower the
    // device's count by exactly one, which shows that the buffer took hold of the device again
    // when it was handed out.
    const ULONG device_refs = ref_count(device);
    release(got_vb);
    EXPECT_EQ(ref_count(device), device_refs - 1);

    EXPECT_EQ(device->GetStreamSource(1, &got_vb, &stride), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetStreamSource(0, nullptr, &stride), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetIndices(nullptr, &base), D3DERR_INVALIDCALL);
    // A refused call still clears the out-parameter it was given, so no stale pointer is released later.
    got_vb = vb;
    EXPECT_EQ(device->GetStreamSource(0, &got_vb, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(got_vb, nullptr);
    got_ib = ib;
    EXPECT_EQ(device->GetIndices(&got_ib, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(got_ib, nullptr);
    // The stages run from 0 to 7, so 8 is the first one out of range.
    EXPECT_EQ(device->GetTexture(8, &got_texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetTexture(0, nullptr), D3DERR_INVALIDCALL);
    release(ib);
    release(texture);
}

TEST_F(DeviceTest, RefusesToBindWhatIsNotItsOwn) {
    D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
    IDirect3DDevice8* other = nullptr;
    // The second device shares the Direct3D object and the window with the fixture's, so only the
    // owner differs in the refusals below.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &other), D3D_OK);
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(other->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(other->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    ASSERT_EQ(other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(device->SetStreamSource(0, vb, 32), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetIndices(ib, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(0, texture), D3DERR_INVALIDCALL);
    // A refused call must not take a reference, or the buffer would outlive its last Release.
    EXPECT_EQ(ref_count(vb), 1u);

    // This buffer comes from another implementation of the device interface, so the device has to
    // find out whose it is without assuming that the pointer leads to one of its own objects.
    testsupport::RecordingDevice recording;
    IDirect3DVertexBuffer8* foreign = nullptr;
    ASSERT_EQ(recording.CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &foreign), D3D_OK);
    EXPECT_EQ(device->SetStreamSource(0, foreign, 32), D3DERR_INVALIDCALL);
    release(foreign);

    // Stream numbers and strides beyond the caps.
    IDirect3DVertexBuffer8* own = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &own), D3D_OK);
    EXPECT_EQ(device->SetStreamSource(1, own, 32), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSource(0, own, 256), D3DERR_INVALIDCALL);
    // The stage is checked even when the texture is null, so unbinding is no exception to the
    // range.
    EXPECT_EQ(device->SetTexture(8, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(ref_count(own), 1u);
    release(own);

    release(vb);
    release(ib);
    release(texture);
    release(other);
}

}  // namespace
