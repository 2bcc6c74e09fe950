// Scenes, clearing colour and depth, the views of the back buffer, and presenting into the window.
#include "device_fixture.h"

#include "d3d8/d3d8_target.h"
#include "support/recording_device.h"
#include "win32/win32_control.h"
#include "win32/window_surface.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using d3d8test::DeviceTest;
using d3d8test::release;

// The pitch here counts pixels, not bytes as in D3DLOCKED_RECT. The coordinates are not checked,
// so callers must keep them within the view's width and height.
std::uint32_t pixel(const d3d8::TargetView& view, int x, int y) { return view.pixels[y * view.pitch + x]; }

TEST_F(DeviceTest, SceneNesting) {
    enum Op { Begin, End };
    struct Step {
        Op op;
        HRESULT expected;
    };
    // The device starts outside a scene. The second Begin is refused and adds no nesting: the
    // single End after it closes the scene, and the End after that is refused again. The last pair
    // shows that a new scene can start after all these refusals.
    const Step steps[] = {{End, D3DERR_INVALIDCALL}, {Begin, D3D_OK}, {Begin, D3DERR_INVALIDCALL},
                          {End, D3D_OK},             {End, D3DERR_INVALIDCALL}, {Begin, D3D_OK},
                          {End, D3D_OK}};
    int n = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(s.op == Begin ? device->BeginScene() : device->EndScene(), s.expected) << "step " << n++;
    }
}

TEST_F(DeviceTest, SceneTargetOnlyInsideAScene) {
    // Outside a scene the back buffer can be viewed, but there is no scene target; the two
    // accessors differ only in that condition.
    EXPECT_FALSE(d3d8::scene_target(device).has_value());
    ASSERT_TRUE(d3d8::back_buffer(device).has_value());
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    const auto inside = d3d8::scene_target(device);
    ASSERT_TRUE(inside.has_value());
    // The scene target is the back buffer's own memory, not a copy, so what is drawn through it is
    // what Present shows.
    EXPECT_EQ(inside->pixels, d3d8::back_buffer(device)->pixels);
    EXPECT_EQ(inside->width, static_cast<int>(params.BackBufferWidth));
    EXPECT_EQ(inside->height, static_cast<int>(params.BackBufferHeight));
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_FALSE(d3d8::scene_target(device).has_value());

    // Another implementation of the device interface. The accessors have to recognise that it is
    // not theirs and answer with nothing; the same goes for a null device.
    testsupport::RecordingDevice other;
    EXPECT_FALSE(d3d8::back_buffer(&other).has_value());
    EXPECT_FALSE(d3d8::scene_target(&other).has_value());
    EXPECT_FALSE(d3d8::back_buffer(nullptr).has_value());
    EXPECT_FALSE(d3d8::testing::depth_buffer(&other).has_value());
}

// The stored depth is round(clamp(z, 0, 1) * 65535).
TEST_F(DeviceTest, ClearFillsColourAndDepth) {
    struct Case {
        D3DCOLOR colour;
        float z;
        std::uint16_t depth;
    };
    // Halves round up: 0.5 gives 32767.5, stored as 32768. 0.25 gives 16383.75, stored as 16384,
    // and 0.75 gives 49151.25, stored as 49151. Values outside 0 to 1 are clamped first. NaN has
    // no place in that range and must be stored as 0; its row stays last because the checks after
    // the loop start from the depth it leaves.
    const Case cases[] = {
        {0xFF0000FF, 1.0f, 65535},   {0x00336699, 0.0f, 0},       {0xFFFFFFFF, 0.5f, 32768},
        {0x80102030, 0.25f, 16384},  {0xFF00FF00, 0.75f, 49151},  {0xFF123456, -3.0f, 0},
        {0xFF654321, 7.0f, 65535},   {0xFFABCDEF, 1.0f / 65535.0f, 1},
        {0xFF000000, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.colour, c.z, 0), D3D_OK);
        const auto colour = d3d8::back_buffer(device);
        const auto depth = d3d8::testing::depth_buffer(device);
        ASSERT_TRUE(colour && depth);
        // Mismatches are counted and checked once per case, so a wrong clear gives one message
        // rather than one for each pixel.
        int wrong_colour = 0, wrong_depth = 0;
        for (int y = 0; y < colour->height; ++y)
            for (int x = 0; x < colour->width; ++x) {
                wrong_colour += pixel(*colour, x, y) != c.colour;
                // The depth view has a pitch of its own, counted in values, so the colour view's
                // must not be used for it.
                wrong_depth += depth->values[y * depth->pitch + x] != c.depth;
            }
        EXPECT_EQ(wrong_colour, 0) << std::hex << c.colour;
        EXPECT_EQ(wrong_depth, 0) << "z " << c.z;
    }

    // Each flag clears only its own buffer.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF111111, 0.5f, 0), D3D_OK);
    // Had the colour-only clear touched the depth as well, its z of 0.5 would have left 32768
    // here.
    EXPECT_EQ(d3d8::testing::depth_buffer(device)->values[0], 0) << "left as the NaN case cleared it";
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF222222, 1.0f, 0), D3D_OK);
    // The colour passed with the depth-only clear, 0xFF222222, must not have reached the back
    // buffer.
    EXPECT_EQ(pixel(*d3d8::back_buffer(device), 0, 0), 0xFF111111u);
    EXPECT_EQ(d3d8::testing::depth_buffer(device)->values[0], 65535);
}

// Rectangles are cut to the viewport; pixels outside them keep their values.
TEST_F(DeviceTest, ClearRectanglesAndViewport) {
    // A known background, black at the farthest depth, is laid down while the viewport is still
    // the fixture's, so each pixel left alone below has a definite expected value.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    const D3DVIEWPORT8 vp{8, 4, 40, 30, 0, 1};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    // The viewport covers x 8 to 47 and y 4 to 33. The first rectangle is cut to x 8 to 19, y 4 to
    // 9, the second to x 30 to 47, y 20 to 33, and the third lies wholly outside and clears
    // nothing.
    const D3DRECT rects[] = {{0, 0, 20, 10}, {30, 20, 100, 100}, {60, 60, 70, 70}};
    ASSERT_EQ(device->Clear(3, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF8000, 0.0f, 0), D3D_OK);

    // These views are read again after the next Clear without being fetched anew, which works
    // because Clear writes into the same storage.
    const auto colour = *d3d8::back_buffer(device);
    const auto depth = *d3d8::testing::depth_buffer(device);
    auto inside = [](int x, int y, LONG x1, LONG y1, LONG x2, LONG y2) { return x >= x1 && x < x2 && y >= y1 && y < y2; };
    int wrong = 0;
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            bool cleared = false;
            // The expected result is worked out per pixel: inside at least one rectangle, and then
            // also inside the viewport. Right and bottom edges are exclusive in both.
            for (const D3DRECT& r : rects) cleared |= inside(x, y, r.x1, r.y1, r.x2, r.y2);
            cleared &= inside(x, y, 8, 4, 48, 34);
            wrong += pixel(colour, x, y) != (cleared ? 0xFFFF8000u : 0xFF000000u);
            wrong += depth.values[y * depth.pitch + x] != (cleared ? 0 : 65535);
        }
    EXPECT_EQ(wrong, 0);

    // With no rectangles the whole viewport clears, nothing outside it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 0, 0), D3D_OK);
    // The first two checks are the viewport's first and last pixels, (8, 4) and (47, 33). The
    // other three lie one step beyond its left, right and bottom edges and must still have the
    // background.
    EXPECT_EQ(pixel(colour, 8, 4), 0xFF0000FFu);
    EXPECT_EQ(pixel(colour, 47, 33), 0xFF0000FFu);
    EXPECT_EQ(pixel(colour, 7, 4), 0xFF000000u);
    EXPECT_EQ(pixel(colour, 48, 33), 0xFF000000u);
    EXPECT_EQ(pixel(colour, 47, 34), 0xFF000000u);
}

TEST_F(DeviceTest, ClearRefusals) {
    const D3DRECT rect{0, 0, 4, 4};
    struct Case {
        const char* name;
        DWORD count;
        const D3DRECT* rects;
        DWORD flags;
    };
    // An invalid flag refuses the whole call, even next to a valid one: colour with stencil must
    // not clear the colour and skip the rest.
    const Case cases[] = {
        {"no flags", 0, nullptr, 0},
        {"stencil on D16", 0, nullptr, D3DCLEAR_STENCIL},
        {"stencil with colour", 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL},
        {"unknown flag", 0, nullptr, D3DCLEAR_TARGET | 0x10},
        {"a count without rectangles", 1, nullptr, D3DCLEAR_TARGET},
    };
    // An accepted clear marks the pixel checked below. The refused calls use another colour,
    // white, so even a partial clear would show.
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF010203, 0, 0), D3D_OK);
    for (const Case& c : cases) {
        EXPECT_EQ(device->Clear(c.count, c.rects, c.flags, 0xFFFFFFFF, 0, 0), D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(pixel(*d3d8::back_buffer(device), 0, 0), 0xFF010203u) << c.name << ": nothing cleared";
    }
}

// This makes its own device, because it needs presentation parameters without a depth buffer.
TEST(Clear, DepthNeedsADepthBuffer) {
    testsupport::HeadlessWindow window;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
    pp.EnableAutoDepthStencil = FALSE;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Asking for colour and depth together is refused as a whole, while colour alone, next,
    // succeeds on the same device.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_FALSE(d3d8::testing::depth_buffer(device).has_value());
    release(device);
    release(d3d);
    // Nothing but this test's own two objects existed, so after both releases none may remain.
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST_F(DeviceTest, PresentPutsTheBackBufferIntoTheWindow) {
    // A picture with structure, so that a transposed or shifted copy cannot pass. The expected picture is
    // worked out again rather than read from the back buffer, whose storage Present may hand over.
    const auto expected = [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x << 12 | y); };
    // The picture is written straight through the view, without Clear or a draw call. After
    // Present only the view's width and height are used, not its pixels.
    const auto view = *d3d8::back_buffer(device);
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) view.pixels[y * view.pitch + x] = expected(x, y);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const auto frame = win32::last_presented_frame(window.hwnd());
    ASSERT_TRUE(frame.has_value());
    // With equal sizes there is no stretching, so the pixels can be compared one to one.
    ASSERT_EQ(frame->width, view.width) << "the client area has the back buffer's size";
    ASSERT_EQ(frame->height, view.height);
    int wrong = 0;
    // A frame's rows are packed without a pitch, so the width steps from row to row. The top byte
    // is masked off: only the colour has to arrive.
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            wrong += (frame->pixels[std::size_t(y) * frame->width + x] & 0xFFFFFF) != (expected(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
}

// What the back buffer holds after Present. DISCARD into a headless window of its size hands the buffer
// to the window and takes back the one the window held (nothing promised: here the picture before). FLIP
// promises the picture presented as many Presents before as it has back buffers (black at first), also
// when the window's size differs. COPY keeps the back buffer as it was. The window shows each picture.
TEST(Present, TheBackBufferAfterwardsFollowsTheSwapEffect) {
    const struct {
        D3DSWAPEFFECT effect;
        UINT back_buffers;
        bool resized;
        int lag;  // Presents back; 0: the picture just presented
    } cases[] = {{D3DSWAPEFFECT_DISCARD, 1, false, 1}, {D3DSWAPEFFECT_FLIP, 1, false, 1},
                 {D3DSWAPEFFECT_FLIP, 1, true, 1},     {D3DSWAPEFFECT_FLIP, 3, false, 3},
                 {D3DSWAPEFFECT_COPY, 1, false, 0},    {D3DSWAPEFFECT_COPY_VSYNC, 1, false, 0}};
    // Each case gets its own window and device, so no buffer or picture from an earlier case can
    // turn up in the back buffer.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "swap effect " << c.effect << ", " << c.back_buffers
                                          << " back buffers" << (c.resized ? ", window resized" : ""));
        testsupport::HeadlessWindow window;
        IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
        pp.SwapEffect = c.effect;
        pp.BackBufferCount = c.back_buffers;
        IDirect3DDevice8* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        if (c.resized) {
            win32::testing::push_resize(window.hwnd(), 300, 200);
            // The resize is delivered through the message queue, which has to be emptied before
            // the first Present for the sizes to differ.
            MSG msg{};
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        // Five distinct pictures outlast the longest lag of 3, so even with three back buffers two
        // earlier pictures are seen to return.
        const std::uint32_t pictures[5] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u, 0xFFD0E0F0u};
        for (int n = 0; n < 5; ++n) {
            ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, pictures[n], 1.0f, 0), D3D_OK);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            const auto frame = win32::last_presented_frame(window.hwnd());
            ASSERT_TRUE(frame.has_value());
            // The first and last pixels show that the picture covers the whole client area. A
            // single colour stays the same under stretching, so this holds for the resized window
            // too.
            EXPECT_EQ(frame->pixels.front(), pictures[n]) << "picture " << n;
            EXPECT_EQ(frame->pixels.back(), pictures[n]) << "picture " << n;
            // The view is fetched anew after each Present, since the swap may have put other
            // storage behind the back buffer and an older view would then read the wrong picture.
            const auto view = *d3d8::back_buffer(device);
            // With lag 3, pictures 0 to 2 leave the initial 0, picture 3 brings back picture 0,
            // and picture 4 brings back picture 1. With lag 1 only the first Present finds 0. With
            // lag 0 the back buffer still has the picture just shown.
            const std::uint32_t back = c.lag == 0 ? pictures[n] : (n >= c.lag ? pictures[n - c.lag] : 0u);
            EXPECT_EQ(pixel(view, 0, 0), back) << "picture " << n;
            EXPECT_EQ(pixel(view, view.width - 1, view.height - 1), back) << "picture " << n;
        }
        release(device);
        release(d3d);
    }
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

// A back buffer smaller than the client area still fills it: the window layer stretches, the device
// passes its buffer as it is. Quadrant centres are the same under any reasonable filter.
TEST(Present, SmallerBackBufferFillsTheClientArea) {
    testsupport::HeadlessWindow window;
    // The client area's size is asked for rather than assumed, as the frame must match it and not
    // the 100 x 60 back buffer.
    int client_width = 0, client_height = 0;
    ASSERT_TRUE(win32::client_size(window.hwnd(), client_width, client_height));
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
    pp.BackBufferWidth = 100;
    pp.BackBufferHeight = 60;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);

    const std::uint32_t colours[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFF00}};
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            // Each quadrant is 50 x 30; for qx = 1, qy = 1 the rectangle is (50, 30) to (100, 60).
            // Four different colours reveal a mirrored or transposed stretch.
            const D3DRECT quadrant{qx * 50, qy * 30, qx * 50 + 50, qy * 30 + 30};
            ASSERT_EQ(device->Clear(1, &quadrant, D3DCLEAR_TARGET, colours[qy][qx], 1.0f, 0), D3D_OK);
        }
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const auto frame = win32::last_presented_frame(window.hwnd());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, client_width);
    EXPECT_EQ(frame->height, client_height);
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            // The centres lie at one and three quarters of each side: a width of 600 gives x = 150
            // and 450. They are farthest from the colour borders, where a filter may blend.
            const int x = (2 * qx + 1) * frame->width / 4, y = (2 * qy + 1) * frame->height / 4;
            EXPECT_EQ(frame->pixels[std::size_t(y) * frame->width + x] & 0xFFFFFF, colours[qy][qx] & 0xFFFFFF)
                << "quadrant " << qx << "," << qy;
        }
    release(device);
    release(d3d);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

// Resizing the window after the device was made resets nothing: the back buffer and viewport keep their
// size, and Present still fills the new client area with the whole back buffer.
TEST_F(DeviceTest, ResizedWindowKeepsTheBackBuffer) {
    const auto before = *d3d8::back_buffer(device);
    win32::testing::push_resize(window.hwnd(), 300, 200);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    int width = 0, height = 0;
    ASSERT_TRUE(win32::client_size(window.hwnd(), width, height));
    // Without these two checks a resize that never arrived would let the rest of the test pass for
    // the wrong reason.
    ASSERT_EQ(width, 300);
    ASSERT_EQ(height, 200);

    // The halves are measured in the back buffer's old size. If Present showed only a 300 x 200
    // part of a larger buffer, the colour border would not fall in the middle of the window.
    const D3DRECT left{0, 0, before.width / 2, before.height};
    const D3DRECT right{before.width / 2, 0, before.width, before.height};
    ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    const auto after = *d3d8::back_buffer(device);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    D3DVIEWPORT8 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    // The viewport is still the full back buffer, not the window's new client area.
    EXPECT_EQ(vp.Width, params.BackBufferWidth);
    EXPECT_EQ(vp.Height, params.BackBufferHeight);

    const auto frame = win32::last_presented_frame(window.hwnd());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width, 300);
    EXPECT_EQ(frame->height, 200);
    // Row 100 is the middle of 200, and columns 75 and 225 are the middles of the left and right
    // halves of 300, away from the border between the colours.
    EXPECT_EQ(frame->pixels[100 * 300 + 75] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(frame->pixels[100 * 300 + 225] & 0xFFFFFF, 0x0000FFu);
}

// hDestWindowOverride: the back buffer goes into that window's client area, stretched to it, for that
// Present alone; the device's own window keeps what it showed. One window of the back buffer's size (which
// may take the buffer over), one smaller.
TEST_F(DeviceTest, PresentIntoAnOverrideWindowFillsThatWindowInstead) {
    // This returns a copy of the pixels, so a later Present cannot change what was saved. A window
    // that has shown nothing yet gives an empty vector, which lets the comparison below also cover
    // that state.
    const auto frame_pixels = [](HWND hwnd) {
        const auto frame = win32::last_presented_frame(hwnd);
        return frame ? frame->pixels : std::vector<std::uint32_t>{};
    };
    const auto at = [](const win32::Frame& frame, int x, int y) {
        return frame.pixels[std::size_t(y) * frame.width + x] & 0xFFFFFF;
    };
    // The fixture's back buffer is 600 x 600, as the rectangles below assume. The first size
    // matches it and needs no stretching; the second changes the proportions as well as the size.
    const struct {
        int width, height;
    } sizes[] = {{600, 600}, {200, 100}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << "override " << size.width << " x " << size.height);
        testsupport::HeadlessWindow other(size.width, size.height);
        ASSERT_NE(other.hwnd(), nullptr);
        // The window's picture has to be saved before the override Present, as it is what the
        // comparison afterwards goes by.
        const auto own_before = frame_pixels(window.hwnd());
        const D3DRECT left{0, 0, 300, 600}, right{300, 0, 600, 600};
        ASSERT_EQ(device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, other.hwnd(), nullptr), D3D_OK);

        const auto frame = win32::last_presented_frame(other.hwnd());
        ASSERT_TRUE(frame.has_value()) << "nothing reached the override window";
        ASSERT_EQ(frame->width, size.width);
        ASSERT_EQ(frame->height, size.height);
        // A quarter and three quarters across fall into the middle of each half: x = 150 and 450
        // in the first window, 50 and 150 in the second.
        EXPECT_EQ(at(*frame, size.width / 4, size.height / 2), 0xFF0000u);
        EXPECT_EQ(at(*frame, size.width * 3 / 4, size.height / 2), 0x0000FFu);
        EXPECT_TRUE(frame_pixels(window.hwnd()) == own_before) << "the device's window changed";

        // Green appears in neither half of the previous picture, so finding it in the device's
        // window proves that this Present went there.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const auto own = win32::last_presented_frame(window.hwnd());
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(at(*own, 300, 300), 0x00FF00u) << "without the override, the device's window again";
        // The override window still shows red after the back buffer was cleared and presented
        // again. If that window took the buffer over, the device must have gone on drawing into
        // another one.
        EXPECT_EQ(at(*win32::last_presented_frame(other.hwnd()), size.width / 4, size.height / 2), 0xFF0000u);
    }
}

TEST_F(DeviceTest, PresentRefusals) {
    const RECT rect{0, 0, 10, 10};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "inside a scene";
    // The scene has to be closed first, or the following calls would be refused for the open scene
    // and not for their rectangles.
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // A source or destination rectangle is refused even when it lies within the back buffer, as
    // this one does.
    EXPECT_EQ(device->Present(&rect, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, &rect, nullptr, nullptr), D3DERR_INVALIDCALL);
    // The same device accepts a plain Present, so the refusals above came from the scene and the
    // rectangles and left the device usable.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // This step comes last because it takes away the window that the earlier calls depend on. The
    // device outlives its window and must report an error when there is nowhere to present.
    DestroyWindow(window.hwnd());
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "the window is gone";
}

}  // namespace
