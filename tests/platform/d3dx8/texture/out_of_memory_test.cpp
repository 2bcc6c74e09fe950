// Loading the program's texture while memory runs out from each of the load's allocations on: an
// error code and no texture every time, and nothing of the device's left alive.
#include "d3d8/d3d8_control.h"
#include "support/failing_allocation.h"
#include "support/headless_window.h"

#include <d3dx8.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::FailingAllocations;

TEST(TextureMemory, EveryRefusedAllocationFailsTheLoadCleanly) {
    const std::string path = std::string(WATER_SOURCE_DIR) + "/media/simplewater.jpg";
    {
        testsupport::HeadlessDevice headless;
        IDirect3DDevice8* device = headless.device();
        ASSERT_NE(device, nullptr);
        const std::size_t objects = d3d8::live_objects();
        for (std::size_t allowed = 0;; ++allowed) {
            ASSERT_LT(allowed, 100000u) << "the load never stopped allocating";
            IDirect3DTexture8* texture = nullptr;
            HRESULT hr = E_FAIL;
            std::size_t refused = 0;
            {
                const auto refuse = FailingAllocations::after(allowed);
                hr = D3DXCreateTextureFromFileA(device, path.c_str(), &texture);
                refused = refuse.refused();
            }
            if (refused == 0) {
                // Every allocation of a whole load has been refused once.
                ASSERT_EQ(hr, D3D_OK) << D3DXGetLastTextureError();
                ASSERT_NE(texture, nullptr);
                texture->Release();
                break;
            }
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "with allocation " << allowed << " refused";
            EXPECT_EQ(texture, nullptr) << "with allocation " << allowed << " refused";
            EXPECT_EQ(d3d8::live_objects(), objects) << "with allocation " << allowed << " refused";
            if (texture) texture->Release();
            if (HasFailure()) break;
        }
    }
    EXPECT_EQ(d3d8::live_objects(), 0u);
}

}  // namespace
