// Drawing the surface: the calls in order, the camera, and the space-bar fill-mode toggle.
#include "surface/surface_fixture.h"

#include <d3dx8.h>

#include <algorithm>
#include <cstring>

namespace {

using RenderTest = SurfaceTest;

std::string fill_state(DWORD mode) { return "SetRenderState(8, " + std::to_string(mode) + ")"; }

TEST_F(RenderTest, SetsStatesAndDrawsTheWholeGridOnce) {
    ASSERT_TRUE(create());
    m_device.m_calls.clear();
    m_surface.Render();
    const std::vector<std::string> expected = {
        "SetTransform(256)",
        "SetTransform(2)",
        "SetTransform(3)",
        "SetTexture(0, null)",
        "SetTextureStageState(0, 1, 2)",  // COLOROP = SELECTARG1
        "SetTextureStageState(0, 2, 2)",  // COLORARG1 = TEXTURE
        "SetRenderState(22, 1)",          // CULLMODE = NONE
        "SetRenderState(137, 0)",         // LIGHTING = FALSE
        "SetRenderState(7, 1)",           // ZENABLE = TRUE
        fill_state(D3DFILL_WIREFRAME),
        "SetVertexShader(274)",
        "SetStreamSource(0, vb, 32)",
        "SetIndices(ib, 0)",
        "DrawIndexedPrimitive(4, 0, 4961, 0, 9600)",
    };
    EXPECT_EQ(m_device.m_calls, expected);
}

TEST_F(RenderTest, CameraTransforms) {
    ASSERT_TRUE(create());
    m_surface.Render();
    D3DXMATRIX identity, view, proj;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 eye(0, 10, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 1.5707964f, 1.3333334f, 1.0f, 1000.0f);
    EXPECT_EQ(std::memcmp(&m_device.m_transforms[D3DTS_WORLD], &identity, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(std::memcmp(&m_device.m_transforms[D3DTS_VIEW], &view, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(std::memcmp(&m_device.m_transforms[D3DTS_PROJECTION], &proj, sizeof(D3DMATRIX)), 0);
    // Exactly the published 4:3 aspect, whatever the window.
    EXPECT_FLOAT_EQ(m_device.m_transforms[D3DTS_PROJECTION]._11, 0.75f);
}

TEST_F(RenderTest, SpaceHeldInvertsTheModeOncePerFrameFromTheNextDraw) {
    ASSERT_TRUE(create());
    auto fill_of_frame = [this] {
        m_device.m_calls.clear();
        m_surface.Render();
        const auto found = std::find_if(m_device.m_calls.begin(), m_device.m_calls.end(),
                                        [](const std::string& c) { return c.rfind("SetRenderState(8,", 0) == 0; });
        return found == m_device.m_calls.end() ? std::string() : *found;
    };
    const std::string wire = fill_state(D3DFILL_WIREFRAME), solid = fill_state(D3DFILL_SOLID);
    EXPECT_EQ(fill_of_frame(), wire);  // the first frame is wireframe
    win32::set_key_down(VK_SPACE, true);
    EXPECT_EQ(fill_of_frame(), wire);  // first seen down: still drawn in the old mode
    EXPECT_EQ(fill_of_frame(), solid);
    EXPECT_EQ(fill_of_frame(), wire);
    win32::set_key_down(VK_SPACE, false);
    // Held over three frames: an odd count leaves the mode inverted.
    EXPECT_EQ(fill_of_frame(), solid);
    EXPECT_EQ(fill_of_frame(), solid);
    EXPECT_FALSE(g_bWireframe);
}

}  // namespace
