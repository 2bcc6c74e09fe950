// Indexed drawing: what is refused before the pipeline sees it, and the state a good call carries.
#include "device_fixture.h"

#include "d3d8/d3d8_target.h"
#include "d3d8/vertex_format.h"
#include "recording_pipeline.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using d3d8test::recorded_draws;
using d3d8test::release;

// The position, normal and one texture coordinate pair take 12 + 12 + 8 = 32 bytes, which is
// k_stride. Change the format and the stride together: a stride of 28 or 36 for this format is
// among the calls expected to be refused.
constexpr DWORD k_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr UINT k_stride = 32;
constexpr UINT k_vertices = 8;
// Two separate quads of two triangles each: the first six entries use only vertices 0 to 3, the
// last six only 4 to 7. The limit cases depend on that split, since a draw starting at entry 6 or
// 9 can then declare the tight range of four vertices from 4.
const std::vector<WORD> k_indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};

// The defaults make a call that must succeed with the fixture's bindings: 4 triangles read 12
// indices, exactly the length of k_indices, and their values 0 to 7 fill the range of 8 vertices.
// A test changes only the fields it is about. The field order matters, because the limit cases
// fill this struct by position.
struct DrawArgs {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT min_index = 0;
    UINT num_vertices = k_vertices;
    UINT start_index = 0;
    UINT primitive_count = 4;
};

// Eight vertices and four triangles bound and ready, inside a scene.
class DrawTest : public d3d8test::DeviceTest {
protected:
    // Builds the good state that a default DrawArgs draws from. The buffers are made before they
    // are bound, and the scene is opened last, so a test body begins ready to draw.
    void SetUp() override {
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the lines below would go on to use a device that may be null.
        if (HasFatalFailure()) return;
        // The recorded draws and the accept switch are reached through free functions, not held by
        // the fixture, so both are set to a known state before each test.
        recorded_draws().clear();
        d3d8test::pipeline_accepts(true);
        // The vertices are never filled in. The tests look at the size of the vertex data and at
        // the indices, not at vertex contents.
        ASSERT_EQ(device->CreateVertexBuffer(k_vertices * k_stride, D3DUSAGE_WRITEONLY, k_fvf, D3DPOOL_DEFAULT, &vb),
                  D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(UINT(k_indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_DEFAULT, &ib),
                  D3D_OK);
        write_indices(k_indices);
        ASSERT_EQ(device->SetStreamSource(0, vb, k_stride), D3D_OK);
        ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
        // In Direct3D 8 a format code passed here selects fixed-function vertex processing with
        // that layout, so no shader object has to be made.
        ASSERT_EQ(device->SetVertexShader(k_fvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
    }

    // The buffers go before the base class releases the device and expects no live objects. The
    // release helper accepts null, so this also works after a SetUp that stopped early.
    void TearDown() override {
        release(vb);
        release(ib);
        DeviceTest::TearDown();
    }

public:
    // Overwrites the fixture's 16-bit index buffer from its start. The buffer has room for the 12
    // entries of k_indices, so a replacement list should have no more than that. It is public,
    // like the members below, because the case lambdas reach them through a DrawTest reference,
    // which protected access would not allow from a derived test class.
    void write_indices(const std::vector<WORD>& indices) {
        BYTE* data = nullptr;
        ASSERT_EQ(ib->Lock(0, UINT(indices.size() * 2), &data, 0), D3D_OK);
        std::memcpy(data, indices.data(), indices.size() * 2);
        ASSERT_EQ(ib->Unlock(), D3D_OK);
    }

    // Hands back the raw result, so the same helper serves tests that expect success and tests
    // that expect a refusal.
    HRESULT draw(const DrawArgs& a) {
        return device->DrawIndexedPrimitive(a.type, a.min_index, a.num_vertices, a.start_index, a.primitive_count);
    }

    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
};

// Each case spoils one aspect of a call that would otherwise draw, either in the arguments or in
// the device's state. The loop then expects an invalid-call result with nothing recorded, repairs
// the fixture and proves the repair with a good draw before going on.
TEST_F(DrawTest, RefusedCallsNeverReachThePipeline) {
    struct Case {
        // More than a label for the trace: the loop compares it with the text of the last case to
        // know which refusal may come from the pipeline itself. Renaming that case means changing
        // the comparison too.
        const char* name;
        // Receives the fixture for changes to bindings, locks or the scene, and the arguments for
        // changes to the call alone.
        std::function<void(DrawTest&, DrawArgs&)> change;
    };
    // The numbers sit just past a limit or wrap round 32 bits. Starting at 1 needs 1 + 12 = 13 of
    // 12 indices, and 5 triangles need 15. A count of 0x55555556 times 3 wraps to 2, and a start
    // of 0xFFFFFFFF plus 3 also wraps to 2, so a check done in 32 bits would let both through. A
    // base vertex of 1 with 8 vertices ends at 9 in a buffer of 8.
    const Case cases[] = {
        {"outside a scene", [](DrawTest& t, DrawArgs&) { t.device->EndScene(); }},
        {"point list", [](DrawTest&, DrawArgs& a) { a.type = D3DPT_POINTLIST; }},
        {"line list", [](DrawTest&, DrawArgs& a) { a.type = D3DPT_LINELIST; }},
        {"triangle strip", [](DrawTest&, DrawArgs& a) { a.type = D3DPT_TRIANGLESTRIP; }},
        {"triangle fan", [](DrawTest&, DrawArgs& a) { a.type = D3DPT_TRIANGLEFAN; }},
        {"primitive type 0", [](DrawTest&, DrawArgs& a) { a.type = static_cast<D3DPRIMITIVETYPE>(0); }},
        {"no stream 0", [](DrawTest& t, DrawArgs&) { t.device->SetStreamSource(0, nullptr, 0); }},
        {"no index buffer", [](DrawTest& t, DrawArgs&) { t.device->SetIndices(nullptr, 0); }},
        {"stride shorter than the format", [](DrawTest& t, DrawArgs&) { t.device->SetStreamSource(0, t.vb, 28); }},
        {"stride longer than the format", [](DrawTest& t, DrawArgs&) { t.device->SetStreamSource(0, t.vb, 36); }},
        {"a format the pipeline does not draw",
         [](DrawTest& t, DrawArgs&) { t.device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2); }},
        {"no primitives", [](DrawTest&, DrawArgs& a) { a.primitive_count = 0; }},
        {"more primitives than the caps", [](DrawTest&, DrawArgs& a) { a.primitive_count = 0x00100000; }},
        {"no vertices", [](DrawTest&, DrawArgs& a) { a.num_vertices = 0; }},
        {"indices past the end", [](DrawTest&, DrawArgs& a) { a.start_index = 1; }},
        {"one triangle too many", [](DrawTest&, DrawArgs& a) { a.primitive_count = 5; }},
        {"a start index that wraps", [](DrawTest&, DrawArgs& a) { a.start_index = 0xFFFFFFFF; a.primitive_count = 1; }},
        {"a count that wraps", [](DrawTest&, DrawArgs& a) { a.primitive_count = 0x55555556; }},
        {"an index below MinIndex", [](DrawTest&, DrawArgs& a) { a.min_index = 1; a.num_vertices = 7; }},
        {"an index at MinIndex + NumVertices", [](DrawTest&, DrawArgs& a) { a.num_vertices = 7; }},
        {"a range past the buffer", [](DrawTest&, DrawArgs& a) { a.num_vertices = 9; }},
        {"a range that wraps", [](DrawTest&, DrawArgs& a) { a.min_index = 0xFFFFFFFF; a.num_vertices = 2; }},
        {"the base vertex pushes the range out", [](DrawTest& t, DrawArgs&) { t.device->SetIndices(t.ib, 1); }},
        {"an index outside the buffer",
         [](DrawTest& t, DrawArgs& a) {
             // Index 40 lies inside the declared range of 100 vertices, so the range check on
             // indices alone would accept it. The refusal has to come from the buffer holding only
             // 8 vertices.
             t.write_indices({0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 40});
             a.num_vertices = 100;
         }},
        {"the largest index outside the buffer",
         [](DrawTest& t, DrawArgs& a) {
             // 0x10000 vertices from 0 make 0xFFFF the last index of the declared range, so here
             // too only the size of the buffer is left to refuse the call.
             t.write_indices({0, 1, 0xFFFF, 2, 1, 3, 4, 5, 6, 6, 5, 7});
             a.num_vertices = 0x10000;
         }},
        {"the vertex buffer locked",
         [](DrawTest& t, DrawArgs&) {
             // The lock is deliberately left open when the lambda returns, so the draw meets a
             // locked buffer. The loop's repair steps unlock it.
             BYTE* data = nullptr;
             t.vb->Lock(0, 0, &data, 0);
         }},
        {"the index buffer locked",
         [](DrawTest& t, DrawArgs&) {
             BYTE* data = nullptr;
             t.ib->Lock(0, 0, &data, 0);
         }},
        {"the pipeline refuses", [](DrawTest&, DrawArgs&) { d3d8test::pipeline_accepts(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New defaults for every case, so one case's arguments cannot carry into the next.
        DrawArgs args;
        c.change(*this, args);
        EXPECT_EQ(draw(args), D3DERR_INVALIDCALL);
        // Read before the list is cleared below, which would lose the answer.
        const bool reached = !recorded_draws().empty();
        // Only the pipeline's own refusal may come from a call that reached it.
        EXPECT_EQ(reached, std::strcmp(c.name, "the pipeline refuses") == 0);
        // Put the fixture back for the next case.
        recorded_draws().clear();
        d3d8test::pipeline_accepts(true);
        vb->Unlock();  // refused unless the case locked it
        ib->Unlock();
        // The result is ignored because one case has already ended the scene. Closing it here in
        // every case lets the BeginScene that follows succeed.
        device->EndScene();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // Two cases replace the index contents, so they are written again each time. This must
        // come after the unlock above, since the helper takes a lock of its own.
        write_indices(k_indices);
        ASSERT_EQ(device->SetStreamSource(0, vb, k_stride), D3D_OK);
        ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
        ASSERT_EQ(device->SetVertexShader(k_fvf), D3D_OK);
        // Without this draw a repair that missed something would make the following cases pass for
        // the wrong reason: they would be refused because of the leftover, not because of their
        // own change.
        ASSERT_EQ(draw(DrawArgs{}), D3D_OK) << "the fixture draws again";
        // Removes the good draw just recorded, or the next case would appear to have reached the
        // pipeline.
        recorded_draws().clear();
    }
}

// Draws the same triangle twice, with its last index at the limit and then one above it.
// Everything else is arranged to allow both, so the limit on index values is the only thing that
// can tell them apart.
TEST_F(DrawTest, ThirtyTwoBitIndicesPastTheLargestVertexIndexAreRefused) {
    // The caps' MaxVertexIndex is 0xFFFF: an index above it is refused even where the buffers hold it,
    // rather than cut to 16 bits or drawn past what the caps promise.
    constexpr UINT count = 0x10001;
    IDirect3DVertexBuffer8* big = nullptr;
    IDirect3DIndexBuffer8* wide = nullptr;
    // 0x10001 vertices give valid positions 0 to 0x10000, so the larger index is still inside the
    // buffer.
    ASSERT_EQ(device->CreateVertexBuffer(count * k_stride, D3DUSAGE_WRITEONLY, k_fvf, D3DPOOL_DEFAULT, &big), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(3 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &wide), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, big, k_stride), D3D_OK);
    ASSERT_EQ(device->SetIndices(wide, 0), D3D_OK);
    // 0xFFFF must draw and 0x10000 must not. Cut to 16 bits, the second would become 0, a valid
    // vertex, and the wrong triangle would be drawn without an error.
    for (const std::uint32_t last : {0xFFFFu, 0x10000u}) {
        SCOPED_TRACE(last);
        const std::uint32_t indices[3] = {0, 1, last};
        BYTE* data = nullptr;
        ASSERT_EQ(wide->Lock(0, sizeof indices, &data, 0), D3D_OK);
        std::memcpy(data, indices, sizeof indices);
        ASSERT_EQ(wide->Unlock(), D3D_OK);
        // The declared range is the whole large buffer, so neither index falls outside it.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, count, 0, 1),
                  last <= 0xFFFF ? D3D_OK : D3DERR_INVALIDCALL);
        EXPECT_EQ(recorded_draws().size(), last <= 0xFFFF ? 1u : 0u);
        recorded_draws().clear();
    }
    // The fixture's own buffers are bound again before the two local ones are released.
    ASSERT_EQ(device->SetStreamSource(0, vb, k_stride), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib, 0), D3D_OK);
    release(big);
    release(wide);
}

// The edges of what is allowed are allowed.
TEST_F(DrawTest, CallsAtTheLimitsDraw) {
    struct Case {
        const char* name;
        UINT base;
        DrawArgs args;
        // Where the expected indices begin in k_indices. It equals the start index of the call,
        // but is stated apart from it so that the check does not take its answer from the
        // arguments under test.
        std::size_t first_index;
    };
    // Each case ends exactly on a limit. The last triangle reads entries 9 to 11, which are 6, 5
    // and 7, inside the range 4 to 7. With base vertex 4 the first two triangles use indices 0 to
    // 3, so they reach vertices 4 to 7 and the range ends at 4 + 4 = 8, the size of the buffer.
    const Case cases[] = {
        {"everything", 0, {}, 0},
        {"the last triangle", 0, {D3DPT_TRIANGLELIST, 4, 4, 9, 1}, 9},
        {"a tight range", 0, {D3DPT_TRIANGLELIST, 4, 4, 6, 2}, 6},
        {"a base vertex within the buffer", 4, {D3DPT_TRIANGLELIST, 0, 4, 0, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorded_draws().clear();
        // Set in every case, including those with base 0, so the order of the cases does not
        // matter.
        ASSERT_EQ(device->SetIndices(ib, c.base), D3D_OK);
        ASSERT_EQ(draw(c.args), D3D_OK);
        ASSERT_EQ(recorded_draws().size(), 1u);
        const auto& r = recorded_draws().front();
        const std::vector<WORD> expected(k_indices.begin() + c.first_index,
                                         k_indices.begin() + c.first_index + 3 * c.args.primitive_count);
        // The recorded indices are the ones in the buffer, without the base vertex added; the base
        // travels separately in the call.
        EXPECT_EQ(r.indices, expected);
        EXPECT_EQ(r.call.base_vertex, c.base);
        EXPECT_EQ(r.call.min_index, c.args.min_index);
        EXPECT_EQ(r.call.num_vertices, c.args.num_vertices);
    }
}

// Sets the state to recognisable values, draws once and compares what the pipeline received, field
// by field. A second draw then checks that clearing the texture and changing the colour operation
// take effect.
TEST_F(DrawTest, TheCallCarriesTheDeviceState) {
    D3DMATRIX world{}, view{}, projection{};
    // The three matrices hold 0 to 15, 100 to 115 and 200 to 215, with no value in common, so a
    // swapped matrix or a transposed one cannot pass the comparison.
    for (int i = 0; i < 16; ++i) {
        world.m[i / 4][i % 4] = float(i);
        view.m[i / 4][i % 4] = float(100 + i);
        projection.m[i / 4][i % 4] = float(200 + i);
    }
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    const D3DVIEWPORT8 vp{2, 3, 50, 60, 0.25f, 0.5f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    // The one state here that is expected to arrive different from how it was set: no light is
    // enabled, so the pipeline should be told FALSE.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_SPECULAR);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR);
    // Stage 1 is not the pipeline's: changing it must not leak into stage 0.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);

    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // Locked only to learn the address and pitch of the top level. The address is compared after
    // the draw, which shows that the pipeline is given the texture's own storage and not a copy.
    D3DLOCKED_RECT level0{};
    ASSERT_EQ(texture->LockRect(0, &level0, nullptr, 0), D3D_OK);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

    ASSERT_EQ(draw(DrawArgs{}), D3D_OK);
    ASSERT_EQ(recorded_draws().size(), 1u);
    const auto& r = recorded_draws().front();
    EXPECT_EQ(std::memcmp(&r.call.world, &world, sizeof world), 0);
    EXPECT_EQ(std::memcmp(&r.call.view, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&r.call.projection, &projection, sizeof projection), 0);
    EXPECT_EQ(std::memcmp(&r.call.viewport, &vp, sizeof vp), 0);

    EXPECT_EQ(r.call.states.fill_mode, DWORD{D3DFILL_WIREFRAME});
    EXPECT_EQ(r.call.states.cull_mode, DWORD{D3DCULL_NONE});
    EXPECT_EQ(r.call.states.z_enable, DWORD{D3DZB_FALSE});
    EXPECT_EQ(r.call.states.z_write_enable, DWORD{FALSE});
    EXPECT_EQ(r.call.states.z_func, DWORD{D3DCMP_ALWAYS});
    EXPECT_EQ(r.call.states.last_pixel, DWORD{FALSE});
    EXPECT_EQ(r.call.states.lighting, DWORD{FALSE}) << "no lights: lighting acts as off";

    EXPECT_EQ(r.call.stage0.color_op, DWORD{D3DTOP_SELECTARG1});
    EXPECT_EQ(r.call.stage0.color_arg1, DWORD{D3DTA_DIFFUSE});
    EXPECT_EQ(r.call.stage0.color_arg2, DWORD{D3DTA_TFACTOR});
    EXPECT_EQ(r.call.stage0.alpha_op, DWORD{D3DTOP_MODULATE});
    EXPECT_EQ(r.call.stage0.alpha_arg1, DWORD{D3DTA_CURRENT});
    EXPECT_EQ(r.call.stage0.alpha_arg2, DWORD{D3DTA_SPECULAR});
    EXPECT_EQ(r.call.stage0.address_u, DWORD{D3DTADDRESS_CLAMP});
    EXPECT_EQ(r.call.stage0.address_v, DWORD{D3DTADDRESS_MIRROR});
    ASSERT_TRUE(r.texture.has_value());
    EXPECT_EQ(r.texture->texels, static_cast<const std::uint32_t*>(level0.pBits));
    EXPECT_EQ(r.texture->width, 16);
    EXPECT_EQ(r.texture->height, 8);
    // The lock reports its pitch in bytes and the pipeline counts in texels of 4 bytes, so a pitch
    // of 64 bytes would arrive as 16.
    EXPECT_EQ(r.texture->pitch, level0.Pitch / 4);
    // The X8 format has no alpha channel, so its unused top byte must not be taken for one.
    EXPECT_FALSE(r.texture->has_alpha);

    EXPECT_EQ(r.call.fvf, k_fvf);
    EXPECT_EQ(r.call.stride, k_stride);
    // The call carries the whole buffer, 8 x 32 = 256 bytes.
    EXPECT_EQ(r.call.vertices.size(), k_vertices * k_stride);
    EXPECT_EQ(r.indices, k_indices);

    // The draw's colour and depth targets must be the device's own storage, with matching pitch
    // and size.
    const auto back = *d3d8::back_buffer(device);
    const auto depth = *d3d8::testing::depth_buffer(device);
    EXPECT_EQ(r.target.color, back.pixels);
    EXPECT_EQ(r.target.color_pitch, back.pitch);
    EXPECT_EQ(r.target.depth, depth.values);
    EXPECT_EQ(r.target.depth_pitch, depth.pitch);
    EXPECT_EQ(r.target.width, back.width);
    EXPECT_EQ(r.target.height, back.height);

    // The defaults reach the pipeline as they read back, and no texture shows as none.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    release(texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    recorded_draws().clear();
    ASSERT_EQ(draw(DrawArgs{}), D3D_OK);
    ASSERT_EQ(recorded_draws().size(), 1u);
    EXPECT_FALSE(recorded_draws().front().texture.has_value());
    EXPECT_EQ(recorded_draws().front().call.stage0.color_op, DWORD{D3DTOP_MODULATE});
}

TEST_F(DrawTest, TheDeviceVouchesForItsTargetOnlyAfterAWholeClearInAnOpaqueColour) {
    // What the device tells a draw about its back buffer's top bytes: that every pixel has 0xFF, after a
    // clear of the whole target in such a colour, until anything else may have written there.
    const D3DRECT corner{0, 0, 4, 4};
    const D3DVIEWPORT8 inner{2, 3, 50, 60, 0.0f, 1.0f};
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture. The rectangle and viewport are
        // passed in for that reason.
        void (*before)(IDirect3DDevice8*, const D3DRECT&, const D3DVIEWPORT8&);
        bool vouched;
    };
    // A corner clear keeps the promise only if its own colour has 0xFF on top. A clear without
    // rectangles is confined to the viewport, so with the inner viewport set it leaves most of the
    // target untouched and promises nothing.
    const Case cases[] = {
        {"nothing cleared yet", [](IDirect3DDevice8*, const D3DRECT&, const D3DVIEWPORT8&) {}, false},
        {"a whole clear in an opaque colour",
         [](IDirect3DDevice8* d, const D3DRECT&, const D3DVIEWPORT8&) { d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0); },
         true},
        {"then a corner in another opaque colour",
         [](IDirect3DDevice8* d, const D3DRECT& r, const D3DVIEWPORT8&) {
             d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
             d->Clear(1, &r, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
         },
         true},
        {"then a corner whose top byte is 0",
         [](IDirect3DDevice8* d, const D3DRECT& r, const D3DVIEWPORT8&) {
             d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
             d->Clear(1, &r, D3DCLEAR_TARGET, 0x00203040, 1.0f, 0);
         },
         false},
        {"a whole clear whose top byte is 0",
         [](IDirect3DDevice8* d, const D3DRECT&, const D3DVIEWPORT8&) { d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x7F203040, 1.0f, 0); },
         false},
        {"depth alone",
         [](IDirect3DDevice8* d, const D3DRECT&, const D3DVIEWPORT8&) { d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0); },
         false},
        {"only a viewport inside the target",
         [](IDirect3DDevice8* d, const D3DRECT&, const D3DVIEWPORT8& v) {
             d->SetViewport(&v);
             d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
         },
         false},
        {"then the view that text takes, which keeps every top byte",
         [](IDirect3DDevice8* d, const D3DRECT&, const D3DVIEWPORT8&) {
             d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
             (void)d3d8::scene_target(d);
         },
         true},
        {"then the back buffer handed out",
         [](IDirect3DDevice8* d, const D3DRECT&, const D3DVIEWPORT8&) {
             d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
             (void)d3d8::back_buffer(d);
         },
         false},
    };
    // Saved because one case shrinks the viewport. If it were not put back after each case, later
    // clears would no longer cover the whole target.
    D3DVIEWPORT8 whole{};
    ASSERT_EQ(device->GetViewport(&whole), D3D_OK);
    for (const Case& k : cases) {
        k.before(device, corner, inner);
        recorded_draws().clear();
        // The promise is visible only in what a draw hands to the pipeline, so every case ends
        // with one.
        ASSERT_EQ(draw(DrawArgs{}), D3D_OK) << k.name;
        ASSERT_EQ(recorded_draws().size(), 1u) << k.name;
        EXPECT_EQ(recorded_draws().front().target.tops_set, k.vouched) << k.name;
        ASSERT_EQ(device->SetViewport(&whole), D3D_OK);
        // Each case starts from a buffer the device does not vouch for.
        (void)d3d8::back_buffer(device);
    }

    // A present that swaps the buffer's storage brings back a picture the device vouches for only when the
    // window does: the picture it gave the window at the present before.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0), D3D_OK);
    // From here the list is not cleared again: the next three draws are compared with each other
    // by position, one for each frame.
    recorded_draws().clear();
    ASSERT_EQ(draw(DrawArgs{}), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // No clear comes before this draw, so the flag shows what the device knows about the storage
    // that the present brought in.
    ASSERT_EQ(draw(DrawArgs{}), D3D_OK);
    ASSERT_EQ(recorded_draws().size(), 2u);
    EXPECT_TRUE(recorded_draws()[0].target.tops_set);
    ASSERT_NE(recorded_draws()[1].target.color, recorded_draws()[0].target.color) << "the present swapped buffers";
    EXPECT_FALSE(recorded_draws()[1].target.tops_set);
    // The next brings back the first buffer, which the window vouches for as the device gave it.
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(draw(DrawArgs{}), D3D_OK);
    ASSERT_EQ(recorded_draws().size(), 3u);
    // The second present returns to the storage of the first draw, so the promise must belong to
    // that storage and come back with it.
    EXPECT_EQ(recorded_draws()[2].target.color, recorded_draws()[0].target.color);
    EXPECT_TRUE(recorded_draws()[2].target.tops_set);
}

// The recorder gives the indices as 16-bit values, so a 32-bit buffer with the same contents must
// produce a list equal to k_indices.
TEST_F(DrawTest, ThirtyTwoBitIndicesArriveNarrowed) {
    IDirect3DIndexBuffer8* wide = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(UINT(k_indices.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &wide), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(wide->Lock(0, 0, &data, 0), D3D_OK);
    // Each entry is widened to 4 bytes, which is why the buffer was made with k_indices.size() * 4
    // = 48 bytes.
    for (std::size_t i = 0; i < k_indices.size(); ++i) reinterpret_cast<DWORD*>(data)[i] = k_indices[i];
    ASSERT_EQ(wide->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetIndices(wide, 0), D3D_OK);
    ASSERT_EQ(draw(DrawArgs{}), D3D_OK);
    ASSERT_EQ(recorded_draws().size(), 1u);
    EXPECT_EQ(recorded_draws().front().indices, k_indices);

    // An index past what 16 bits hold is refused before it could be cut short.
    ASSERT_EQ(wide->Lock(0, 4, &data, 0), D3D_OK);
    *reinterpret_cast<DWORD*>(data) = 0x10000;
    ASSERT_EQ(wide->Unlock(), D3D_OK);
    recorded_draws().clear();
    // Only the first index was changed. Cut to 16 bits, 0x10000 would be 0, the value it replaced,
    // and the draw would succeed; the refusal shows that the full value was examined.
    EXPECT_EQ(draw(DrawArgs{}), D3DERR_INVALIDCALL);
    EXPECT_TRUE(recorded_draws().empty());
    release(wide);
}

// Two triangles need 6 of the 8 vertices and a scene is open, so the arguments give no reason for
// refusal; the call itself is what is refused.
TEST_F(DrawTest, NonIndexedDrawingIsNotAvailable) {
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_TRUE(recorded_draws().empty());
}

// Needs no device, since both functions work from the format bits alone. A size of 0 stands for a
// code that is not a usable vertex format.
TEST(VertexFormat, SizesFromTheFormatBits) {
    struct Case {
        DWORD fvf;
        UINT size;
    };
    // Sizes add up from 4-byte floats and colours. Position, two colours and two coordinate pairs
    // make 12 + 4 + 4 + 16 = 36, and five blend weights make 12 + 20 = 32. Each texture set has
    // two bits from bit 16 upwards that change its width: a 1 for set 0 means three floats, 12 +
    // 12 = 24, and a 3 for set 1 means one float, 12 + 8 + 4 = 24.
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32},
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW, 16},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 36},
        {D3DFVF_XYZ | D3DFVF_PSIZE, 16},
        {0x006, 16},                                   // one blend weight
        {0x00E, 32},                                   // five
        {D3DFVF_XYZ | D3DFVF_TEX1 | (1u << 16), 24},   // one 3-D coordinate set
        {D3DFVF_XYZ | D3DFVF_TEX2 | (3u << 18), 24},   // a 2-D set, then a 1-D set
        {D3DFVF_XYZ | 0x800, 76},                      // eight sets
        {D3DFVF_XYZ | 0x900, 0},                       // nine
        {D3DFVF_NORMAL, 0},                            // no position
        {D3DFVF_XYZ | 1u, 0},                          // a shader handle
    };
    for (const Case& c : cases) EXPECT_EQ(d3d8::vertex_size(c.fvf), c.size) << std::hex << c.fvf;
    EXPECT_TRUE(d3d8::is_drawable_format(k_fvf));
    // Having a size is not enough to be drawable: pre-transformed positions with one texture set
    // are a valid layout, yet the pipeline does not accept them.
    EXPECT_FALSE(d3d8::is_drawable_format(D3DFVF_XYZRHW | D3DFVF_TEX1));
}

}  // namespace
