// Pictures drawn through the device into the real pipeline: the texture, the states and the depth buffer
// the device hands over must show up in the back buffer. Each picture is also written as a PNG.
#include "device_fixture.h"

#include "d3d8/d3d8_target.h"
#include "tools/capture/png_writer.h"
#include "win32/win32_control.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using d3d8test::release;

constexpr int k_size = 64;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(Vertex) == 32);

// A quad in clip space from (x0, y0) at the top left to (x1, y1), texture (0,0) at the top left.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z) {
    return {{x0, y0, z, 0, 0, -1, 0, 0}, {x1, y0, z, 0, 0, -1, 1, 0},
            {x0, y1, z, 0, 0, -1, 0, 1}, {x1, y1, z, 0, 0, -1, 1, 1}};
}

void save(IDirect3DDevice8* device, const std::string& name) {
    const auto view = *d3d8::back_buffer(device);
    std::vector<std::uint32_t> pixels(std::size_t(view.width) * view.height);
    for (int y = 0; y < view.height; ++y)
        std::memcpy(&pixels[std::size_t(y) * view.width], view.pixels + y * view.pitch, std::size_t(view.width) * 4);
    std::string error;
    EXPECT_TRUE(capture::write_png(name + ".png", pixels, view.width, view.height, error)) << error;
}

// A 64 x 64 device with identity transforms, lighting off and stage 0 showing the texture, as the
// program sets it up.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp = d3d8test::windowed_params(window.hwnd());
        pp.BackBufferWidth = k_size;
        pp.BackBufferHeight = k_size;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
        const WORD indices[] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
        BYTE* data = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, indices, sizeof indices);
        ib->Unlock();
        device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device->SetStreamSource(0, vb, sizeof(Vertex));
        device->SetIndices(ib, 0);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    void TearDown() override {
        for (auto*& t : textures) release(t);
        release(vb);
        release(ib);
        release(device);
        release(d3d);
        EXPECT_EQ(d3d8::live_objects(), 0u);
    }

    IDirect3DTexture8* texture(int width, int height, const std::vector<std::uint32_t>& texels) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT rect{};
        EXPECT_EQ(t->LockRect(0, &rect, nullptr, 0), D3D_OK);
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE*>(rect.pBits) + y * rect.Pitch, &texels[std::size_t(y) * width],
                        std::size_t(width) * 4);
        t->UnlockRect(0);
        textures.push_back(t);
        return t;
    }

    // Writes both quads' vertices: the first at vertices 0..3, the second at 4..7.
    void place(const std::vector<Vertex>& first, const std::vector<Vertex>& second) {
        BYTE* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, first.data(), 4 * sizeof(Vertex));
        std::memcpy(data + 4 * sizeof(Vertex), second.data(), 4 * sizeof(Vertex));
        vb->Unlock();
    }

    // Draws quad 0 (indices 0..5) or quad 1 (indices 6..11) with a texture.
    void draw_quad(int which, IDirect3DTexture8* t) {
        ASSERT_EQ(device->SetTexture(0, t), D3D_OK);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, which * 6, 2), D3D_OK);
    }

    // The back buffer's size, so that a present hands the buffer over rather than copying it.
    testsupport::HeadlessWindow window{k_size, k_size};
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    std::vector<IDirect3DTexture8*> textures;
};

// A 4 x 4 texture over the whole viewport: each texel covers a 16 x 16 block. The texel a pixel takes is
// floor(u * 4) at u = x / 64; where u * 4 lies within 1e-3 of a whole number, the neighbouring texel is
// allowed too, as the interpolated u may land either side. No other pixel may differ.
TEST_F(PictureTest, TexturedQuadShowsTheTexture) {
    std::vector<std::uint32_t> texels(16);
    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | std::uint32_t((i % 4) * 80) << 16 | std::uint32_t((i / 4) * 80) << 8 | (i * 15);
    IDirect3DTexture8* t = texture(4, 4, texels);
    place(quad(-1, 1, 1, -1, 0.5f), quad(-1, 1, 1, -1, 0.5f));

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF00FF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    draw_quad(0, t);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    save(device, "d3d8_textured_quad");

    const auto view = *d3d8::back_buffer(device);
    auto choices = [](int pixel) {
        const double scaled = pixel * 4.0 / k_size;
        const int whole = static_cast<int>(std::lround(scaled));
        if (std::abs(scaled - whole) < 1e-3) return std::pair{std::max(0, whole - 1), std::min(3, whole)};
        const int texel = static_cast<int>(std::floor(scaled));
        return std::pair{texel, texel};
    };
    int wrong = 0;
    for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x) {
            const auto [tx, tx_alt] = choices(x);
            const auto [ty, ty_alt] = choices(y);
            const std::uint32_t got = view.pixels[y * view.pitch + x] & 0xFFFFFF;
            bool ok = false;
            for (int cy : {ty, ty_alt})
                for (int cx : {tx, tx_alt}) ok |= got == (texels[std::size_t(cy) * 4 + cx] & 0xFFFFFF);
            wrong += !ok;
        }
    EXPECT_EQ(wrong, 0) << "pixels that show neither the expected texel nor its allowed neighbour";
}

// A near quad over the left half and a far one over everything: with depth on, the near one shows on the
// left whatever the order; with depth off the later one covers. Edges fall between pixel centres or on
// left edges, so the expected pictures are exact.
TEST_F(PictureTest, DepthDecidesWhatShows) {
    IDirect3DTexture8* red = texture(1, 1, {0xFFFF0000});
    IDirect3DTexture8* green = texture(1, 1, {0xFF00FF00});
    place(quad(-1, 1, 0, -1, 0.3f), quad(-1, 1, 1, -1, 0.6f));

    struct Case {
        const char* name;
        DWORD z_enable;
        bool near_first;
        std::uint32_t left, right;
    };
    const Case cases[] = {
        {"d3d8_depth_near_first", D3DZB_TRUE, true, 0xFF0000, 0x00FF00},
        {"d3d8_depth_far_first", D3DZB_TRUE, false, 0xFF0000, 0x00FF00},
        {"d3d8_depth_off_near_first", D3DZB_FALSE, true, 0x00FF00, 0x00FF00},
        {"d3d8_depth_off_far_first", D3DZB_FALSE, false, 0xFF0000, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetRenderState(D3DRS_ZENABLE, c.z_enable);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        if (c.near_first) {
            draw_quad(0, red);
            draw_quad(1, green);
        } else {
            draw_quad(1, green);
            draw_quad(0, red);
        }
        ASSERT_EQ(device->EndScene(), D3D_OK);
        save(device, c.name);
        const auto view = *d3d8::back_buffer(device);
        int wrong = 0;
        for (int y = 0; y < k_size; ++y)
            for (int x = 0; x < k_size; ++x)
                wrong += (view.pixels[y * view.pitch + x] & 0xFFFFFF) != (x < k_size / 2 ? c.left : c.right);
        EXPECT_EQ(wrong, 0);
    }
}

// A clear of the whole target is put off until the frame's draw, whose look-up writes it wherever the draw
// leaves no pixel; a present hands the buffer to the window and brings back the one presented before it.
// Frame after frame, with the quads moving and a gap between them inside their box, nothing of an earlier
// frame may show: each pixel is a quad's texel or the frame's own clear colour, as drawn and as presented.
TEST_F(PictureTest, ClearsPutOffLeaveNothingOfEarlierFrames) {
    IDirect3DTexture8* red = texture(1, 1, {0xFFFF0000});
    for (int frame = 0; frame < 6; ++frame) {
        const std::uint32_t clear = 0xFF102030u + 0x00080808u * std::uint32_t(frame);
        const float x0 = -0.9f + 0.2f * frame;
        place(quad(x0, 0.4f, x0 + 0.3f, -0.2f, 0.5f), quad(x0 + 0.6f, 0.3f, x0 + 0.8f, -0.5f, 0.5f));
        // Frame 4 draws edges, which take the clear before they draw; frame 5 draws nothing.
        ASSERT_EQ(device->SetRenderState(D3DRS_FILLMODE, frame == 4 ? D3DFILL_WIREFRAME : D3DFILL_SOLID), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->SetTexture(0, red), D3D_OK);
        if (frame < 5) {
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 0, 4), D3D_OK);
        }
        // Inside the scene, as text takes it: the view writes the clear first if no draw has.
        const auto view = *d3d8::scene_target(device);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        int red_pixels = 0, wrong = 0, gap_wrong = 0;
        for (int y = 0; y < k_size; ++y)
            for (int x = 0; x < k_size; ++x) {
                const std::uint32_t got = view.pixels[y * view.pitch + x];
                red_pixels += got == 0xFFFF0000u;
                wrong += got != 0xFFFF0000u && got != clear;
                // Columns between the quads, inside their box: no quad reaches them.
                const float clip_x = (x + 0.5f) / (k_size / 2) - 1.0f;
                gap_wrong += clip_x > x0 + 0.33f && clip_x < x0 + 0.57f && got != clear;
            }
        EXPECT_EQ(wrong, 0) << "frame " << frame << ": pixels neither drawn nor cleared";
        EXPECT_EQ(gap_wrong, 0) << "frame " << frame << ": pixels between the quads not cleared";
        EXPECT_EQ(red_pixels > 0, frame < 5) << "frame " << frame;
        const std::vector<std::uint32_t> drawn(view.pixels, view.pixels + std::size_t(k_size) * k_size);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const auto shown = win32::last_presented_frame(window.hwnd());
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->pixels, drawn) << "frame " << frame;
    }
}

}  // namespace
