// Device set-up and teardown on a headless window, and each way it can fail.
#include "app/app.h"
#include "device/device.h"
#include "support/headless_window.h"
#include "surface/surface.h"

#include "d3d8/d3d8_control.h"
#include "d3d8/d3d8_target.h"

#include <gtest/gtest.h>

namespace {

class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        d3d8::testing::fail_direct3d_create(false);
        d3d8::testing::fail_create_device(false);
        Cleanup();
        EXPECT_EQ(g_pD3D, nullptr);
        EXPECT_EQ(g_pd3dDevice, nullptr);
        EXPECT_EQ(d3d8::live_objects(), 0u);
    }
    testsupport::HeadlessWindow m_window;
};

TEST_F(DeviceTest, CreatesAWindowedDeviceOfTheClientSize) {
    ASSERT_NE(m_window.hwnd(), nullptr);
    EXPECT_TRUE(InitD3D(m_window.hwnd()));
    ASSERT_NE(g_pD3D, nullptr);
    ASSERT_NE(g_pd3dDevice, nullptr);
    const auto target = d3d8::back_buffer(g_pd3dDevice);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->width, 600);
    EXPECT_EQ(target->height, 600);
    DWORD z_enable = 0;
    g_pd3dDevice->GetRenderState(D3DRS_ZENABLE, &z_enable);
    EXPECT_EQ(z_enable, static_cast<DWORD>(D3DZB_TRUE));  // created with a depth buffer
    Cleanup();
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

TEST_F(DeviceTest, NoDirect3DObject) {
    d3d8::testing::fail_direct3d_create(true);
    EXPECT_TRUE(InitD3D(m_window.hwnd()));
    EXPECT_EQ(g_pD3D, nullptr);
    EXPECT_EQ(g_pd3dDevice, nullptr);
}

TEST_F(DeviceTest, NoDeviceKeepsTheObjectAndTheSceneRefusesToStart) {
    d3d8::testing::fail_create_device(true);
    EXPECT_TRUE(InitD3D(m_window.hwnd()));
    EXPECT_NE(g_pD3D, nullptr);
    EXPECT_EQ(g_pd3dDevice, nullptr);
    // The scene cannot start without a device, and asks for nothing through the missing one.
    EXPECT_FALSE(InitScene());
    EXPECT_EQ(g_Surface.pVertexBuffer, nullptr);
    EXPECT_EQ(d3d8::live_objects(), 1u);  // the Direct3D object alone
    RenderFrame();
    ReleaseScene();
}

TEST_F(DeviceTest, NoWindow) {
    EXPECT_TRUE(InitD3D(nullptr));
    EXPECT_NE(g_pD3D, nullptr);
    EXPECT_EQ(g_pd3dDevice, nullptr);
}

}  // namespace
