// The state block: defaults, read-back of every kind of state, and the numbers that do not exist.
#include "device_fixture.h"

#include "d3d8/device_state.h"
#include "d3d8/implemented_states.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using d3d8test::DeviceTest;
using d3d8test::release;

// The comparison is of raw bytes, so it is exact: no rounding is forgiven, and 0.0 and -0.0 count
// as different. That suits matrices that must come back as they went in.
bool same(const D3DMATRIX& a, const D3DMATRIX& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Fills row by row, so numbered(1) holds 1, 2, 3, 4 in its first row and 16 in its last cell. All
// sixteen values differ, so a transposed or shifted matrix cannot pass for the right one, and
// whole numbers this small are exact in a float, as same() needs.
D3DMATRIX numbered(float start) {
    D3DMATRIX m{};
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = start + static_cast<float>(i);
    return m;
}

TEST_F(DeviceTest, RenderStateDefaults) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD expected;
    };
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},  // made with an auto depth buffer
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_COLORWRITEENABLE, 0xF},
    };
    for (const Case& c : cases) {
        // The junk value is there so that a Get which reports success without writing anything
        // fails the comparison below. It is set anew for each state, or the answer for the
        // previous one could stand in.
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device->GetRenderState(c.state, &value), D3D_OK) << c.state;
        EXPECT_EQ(value, c.expected) << "render state " << c.state;
    }
}

// The fixture's device is made with an auto depth buffer, so this test uses plain TEST and builds
// a window, an interface and a device of its own. It is the counterpart of the D3DZB_TRUE row in
// RenderStateDefaults.
TEST(DeviceState, DepthIsOffWithoutAnAutoDepthBuffer) {
    testsupport::HeadlessWindow window;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
    pp.EnableAutoDepthStencil = FALSE;
    pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN;  // ignored without a depth buffer
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    DWORD z = 0xDEADBEEF;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &z), D3D_OK);
    EXPECT_EQ(z, DWORD{D3DZB_FALSE});
    // Both objects must be gone before the count on the last line is taken. That check covers the
    // whole life of a device made without a depth buffer: nothing it created may outlive it.
    release(device);
    release(d3d);
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST_F(DeviceTest, StageStateDefaults) {
    for (DWORD stage = 0; stage < 8; ++stage) {
        struct Case {
            D3DTEXTURESTAGESTATETYPE type;
            DWORD expected;
        };
        // The table is rebuilt for each stage because three defaults depend on it: only stage 0
        // starts with its colour and alpha operations on, and each stage reads the texture
        // coordinate set of its own number, so stage 3 expects 3.
        const Case cases[] = {
            {D3DTSS_COLOROP, stage == 0 ? DWORD{D3DTOP_MODULATE} : DWORD{D3DTOP_DISABLE}},
            {D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {D3DTSS_COLORARG2, D3DTA_CURRENT},
            {D3DTSS_ALPHAOP, stage == 0 ? DWORD{D3DTOP_SELECTARG1} : DWORD{D3DTOP_DISABLE}},
            {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
            {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
            {D3DTSS_TEXCOORDINDEX, stage},
            {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
            {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
            {D3DTSS_ADDRESSW, D3DTADDRESS_WRAP},
            {D3DTSS_MAGFILTER, D3DTEXF_POINT},
            {D3DTSS_MINFILTER, D3DTEXF_POINT},
            {D3DTSS_MIPFILTER, D3DTEXF_NONE},
            {D3DTSS_MAXANISOTROPY, 1},
            {D3DTSS_TEXTURETRANSFORMFLAGS, 0},
        };
        for (const Case& c : cases) {
            DWORD value = 0xDEADBEEF;
            EXPECT_EQ(device->GetTextureStageState(stage, c.type, &value), D3D_OK);
            EXPECT_EQ(value, c.expected) << "stage " << stage << " state " << c.type;
        }
    }
}

// States the pipeline ignores are still kept: what was set is what is read, stage by stage.
TEST_F(DeviceTest, UnimplementedStatesReadBack) {
    const D3DRENDERSTATETYPE render[] = {D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_AMBIENT,
                                         D3DRS_CLIPPING,  D3DRS_ZBIAS,            D3DRS_BLENDOP,
                                         static_cast<D3DRENDERSTATETYPE>(154)};  // point size
    // The increment comes before each Set, so the states get 0x1001, 0x1002 and so on up to
    // 0x1008. Such numbers mean nothing to a switch like D3DRS_FOGENABLE, which shows that Set
    // keeps the value without checking or clamping it.
    DWORD value = 0x1000;
    for (D3DRENDERSTATETYPE state : render) {
        ASSERT_EQ(device->SetRenderState(state, ++value), D3D_OK) << state;
        DWORD read = 0;
        ASSERT_EQ(device->GetRenderState(state, &read), D3D_OK);
        EXPECT_EQ(read, value) << "render state " << state;
    }
    // All eight stages are written before any is read. If two stages shared a slot, the later
    // write would show up when the earlier stage is read in the next loop; reading straight after
    // each write would miss that.
    for (DWORD stage = 0; stage < 8; ++stage) {
        // The values run from 2 at stage 0 to 9 at stage 7, past the last filter the enumeration
        // names, so this too relies on Set storing what it is given.
        ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR + stage), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_BORDERCOLOR, 0xFF000000 | stage), D3D_OK);
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        DWORD read = 0;
        ASSERT_EQ(device->GetTextureStageState(stage, D3DTSS_MINFILTER, &read), D3D_OK);
        EXPECT_EQ(read, D3DTEXF_LINEAR + stage);
        ASSERT_EQ(device->GetTextureStageState(stage, D3DTSS_BORDERCOLOR, &read), D3D_OK);
        EXPECT_EQ(read, 0xFF000000 | stage);
    }
}

TEST_F(DeviceTest, UnknownStateNumbersAreRefused) {
    // The list takes in zero, gaps between numbers in use (11 and 12 lie between
    // D3DRS_LINEPATTERN, 10, and D3DRS_ZWRITEENABLE, 14), the first number past the last state,
    // and values far beyond it. A check of the upper bound alone would let the gaps through.
    for (DWORD state : {0u, 1u, 6u, 11u, 12u, 174u, 255u, 256u, 0x7FFFFFFFu}) {
        const auto type = static_cast<D3DRENDERSTATETYPE>(state);
        EXPECT_EQ(device->SetRenderState(type, 1), D3DERR_INVALIDCALL) << state;
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device->GetRenderState(type, &value), D3DERR_INVALIDCALL) << state;
        EXPECT_EQ(value, 0u) << "a refused Get clears its result";
    }
    // The same idea for stage states: 12 is a gap between D3DTSS_TEXCOORDINDEX and
    // D3DTSS_ADDRESSU, and 29 is the first number past the end. Stage 0 is valid, so only the type
    // can cause the refusal.
    for (DWORD type : {0u, 12u, 29u, 32u, 1000u}) {
        const auto t = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
        EXPECT_EQ(device->SetTextureStageState(0, t, 1), D3DERR_INVALIDCALL) << type;
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(device->GetTextureStageState(0, t, &value), D3DERR_INVALIDCALL) << type;
        EXPECT_EQ(value, 0u);
    }
    // Stages run from 0 to 7, so 8 is the first one out of range. The state is a valid one here,
    // which leaves the stage as the only reason to refuse.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);
    DWORD value = 0;
    EXPECT_EQ(device->GetTextureStageState(8, D3DTSS_COLOROP, &value), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, nullptr), D3DERR_INVALIDCALL);
}

// The table of implemented states may only name states that exist, or the draw path would read a
// slot no Set can reach.
TEST(ImplementedStates, NameOnlyExistingStates) {
    for (const auto& entry : d3d8::k_implemented_render_states) EXPECT_TRUE(d3d8::is_render_state(entry.state)) << entry.state;
    for (const auto& entry : d3d8::k_implemented_stage_states) EXPECT_TRUE(d3d8::is_stage_state(entry.type)) << entry.type;
}

TEST_F(DeviceTest, TransformsStartAsIdentityAndReadBack) {
    const D3DTRANSFORMSTATETYPE valid[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE7,
                                           D3DTS_WORLDMATRIX(1), D3DTS_WORLDMATRIX(255)};
    // Each matrix starts 100 higher than the one before: the first holds 1 to 16, the second 101
    // to 116. No two share a value, so a mix-up between transforms shows in every cell.
    float start = 1.0f;
    for (D3DTRANSFORMSTATETYPE state : valid) {
        // The matrix is filled with something other than the identity first, so the identity can
        // only have come from GetTransform. As earlier transforms have already been changed by
        // then, this also shows that setting one leaves the untouched ones alone.
        D3DMATRIX m = numbered(0);
        ASSERT_EQ(device->GetTransform(state, &m), D3D_OK) << state;
        EXPECT_TRUE(same(m, identity())) << "transform " << state;
        ASSERT_EQ(device->SetTransform(state, &(m = numbered(start))), D3D_OK);
        start += 100.0f;
    }
    // Counting starts over so that the second pass expects the same matrices in the same order. It
    // has to follow the first loop, since only then could a later Set have overwritten an earlier
    // one.
    start = 1.0f;
    for (D3DTRANSFORMSTATETYPE state : valid) {
        D3DMATRIX m{};
        ASSERT_EQ(device->GetTransform(state, &m), D3D_OK);
        EXPECT_TRUE(same(m, numbered(start))) << "each transform is kept apart: " << state;
        start += 100.0f;
    }
    // Most of these sit right beside a valid range: 1 before D3DTS_VIEW, 4 after D3DTS_PROJECTION,
    // 15 and 24 on either side of the eight texture transforms, 255 and 512 on either side of the
    // 256 world matrices.
    for (DWORD state : {0u, 1u, 4u, 15u, 24u, 255u, 512u, 0xFFFFFFFFu}) {
        D3DMATRIX m = numbered(0);
        EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), &m), D3DERR_INVALIDCALL) << state;
        EXPECT_EQ(device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), &m), D3DERR_INVALIDCALL) << state;
    }
    EXPECT_EQ(device->SetTransform(D3DTS_WORLD, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetTransform(D3DTS_WORLD, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, ViewportDefaultsToTheBackBufferAndIsChecked) {
    D3DVIEWPORT8 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, params.BackBufferWidth);
    EXPECT_EQ(vp.Height, params.BackBufferHeight);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);

    const DWORD w = params.BackBufferWidth, h = params.BackBufferHeight;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        D3DVIEWPORT8 vp;
        bool ok;
    };
    // The first row ends exactly on the right and bottom edges, and the second has equal depths;
    // both are allowed. In the row starting at 0xFFFFFFFF, X plus Width wraps to 1 in 32 bits, so
    // a check that simply adds them would accept it. The NaN row fails only if the depth test is
    // written so that a false comparison means refusal.
    const Case cases[] = {
        {{10, 20, w - 10, h - 20, 0.25f, 0.75f}, true},
        {{0, 0, 1, 1, 0.5f, 0.5f}, true},
        {{0, 0, w + 1, h, 0, 1}, false},
        {{1, 0, w, h, 0, 1}, false},
        {{0, h, w, 1, 0, 1}, false},
        {{0, 0, 0, h, 0, 1}, false},
        {{0, 0, w, 0, 0, 1}, false},
        {{0xFFFFFFFF, 0, 2, 2, 0, 1}, false},
        {{0, 0, w, h, -0.1f, 1}, false},
        {{0, 0, w, h, 0, 1.5f}, false},
        {{0, 0, w, h, nan, 1}, false},
    };
    for (const Case& c : cases) {
        // The viewport is read again before each case, because a refused Set must leave whatever
        // was there. The first refused row, for instance, must still read back the 1x1 viewport
        // set by the row above it.
        const D3DVIEWPORT8 before = [&] { D3DVIEWPORT8 v{}; device->GetViewport(&v); return v; }();
        EXPECT_EQ(device->SetViewport(&c.vp), c.ok ? D3D_OK : D3DERR_INVALIDCALL)
            << c.vp.X << "," << c.vp.Y << " " << c.vp.Width << "x" << c.vp.Height;
        D3DVIEWPORT8 after{};
        ASSERT_EQ(device->GetViewport(&after), D3D_OK);
        const D3DVIEWPORT8& expected = c.ok ? c.vp : before;
        EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
    }
    EXPECT_EQ(device->SetViewport(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetViewport(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, VertexShaderHoldsAFormatCode) {
    DWORD handle = 0xDEADBEEF;
    ASSERT_EQ(device->GetVertexShader(&handle), D3D_OK);
    // Zero stands for no format chosen yet; the junk put in the handle beforehand shows that the
    // device wrote it.
    EXPECT_EQ(handle, 0u);
    for (DWORD fvf : {DWORD{0x112}, DWORD{D3DFVF_XYZ | D3DFVF_DIFFUSE}, DWORD{D3DFVF_XYZRHW | D3DFVF_TEX2}}) {
        ASSERT_EQ(device->SetVertexShader(fvf), D3D_OK);
        ASSERT_EQ(device->GetVertexShader(&handle), D3D_OK);
        EXPECT_EQ(handle, fvf);
    }
    // Odd numbers are shader handles, and there are no shaders; a format needs a position.
    EXPECT_EQ(device->SetVertexShader(0x113), D3DERR_INVALIDCALL);
    // This code is even, so it passes as a format, but it holds no position bits. Both refused
    // calls must leave the last accepted format in place, which the read below checks.
    EXPECT_EQ(device->SetVertexShader(D3DFVF_NORMAL | D3DFVF_TEX1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->GetVertexShader(&handle), D3D_OK);
    EXPECT_EQ(handle, DWORD{D3DFVF_XYZRHW | D3DFVF_TEX2});
    EXPECT_EQ(device->GetVertexShader(nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
