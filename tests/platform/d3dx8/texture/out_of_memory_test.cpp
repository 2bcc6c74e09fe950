// Loading a texture while memory runs out, at or from each of the load's allocations: an error code and
// no texture every time, and nothing of the device's left alive.
#include "d3d8/d3d8_control.h"
#include "platform/d3dx8/texture/image_writer.h"
#include "support/failing_allocation.h"
#include "support/headless_window.h"

#include <d3dx8.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

namespace {

using testsupport::FailingAllocations;

// The program's texture, and an interlaced PNG with alpha, which libpng decodes with memory of its own.
class TextureMemory : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        texture_test::PngRecipe png;
        png.width = 67;
        png.height = 45;
        png.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
        png.interlaced = true;
        for (int i = 0; i < png.width * png.height * 4; ++i)
            png.samples.push_back(static_cast<std::uint16_t>(i * 7 % 256));
        texture_test::write_file(png_path(), texture_test::write_png(png));
    }
    static void TearDownTestSuite() { std::filesystem::remove(png_path()); }
    static std::filesystem::path png_path() {
        return std::filesystem::temp_directory_path() / ("texture-memory-" + std::to_string(::getpid()) + ".png");
    }
    static std::string path_of(const std::string& which) {
        return which == "png" ? png_path().string() : std::string(WATER_SOURCE_DIR) + "/media/simplewater.jpg";
    }
};

// Memory refused from each of the load's allocations on, then only at each one in turn (the rest of the
// load goes on, and a failure reported in words is not hidden by the failure to write them).
TEST_P(TextureMemory, EveryRefusedAllocationFailsTheLoadCleanly) {
    const std::string path = path_of(GetParam());
    for (const bool only_one : {false, true}) {
        SCOPED_TRACE(only_one ? "one allocation refused" : "allocations refused from one on");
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
                const auto refuse =
                    only_one ? FailingAllocations::just_after(allowed) : FailingAllocations::after(allowed);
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

// A PNG whose chunk claims more bytes than the file holds is corrupt. libpng would make a buffer of the
// claimed length before finding the file too short: here 1.5 GB, which is refused, so that a load that
// asked for it would report running out of memory instead.
TEST(TextureMemoryLimits, AChunkLongerThanTheFileIsCorruptWithoutItsMemory) {
    texture_test::PngRecipe recipe;
    recipe.width = 13;
    recipe.height = 11;
    recipe.color_type = PNG_COLOR_TYPE_GRAY;
    recipe.samples.assign(13 * 11, 0x40);
    std::vector<std::uint8_t> png = texture_test::write_png(recipe);
    // After the signature and IHDR (8 + 25 bytes): an sPLT chunk 0x5C000006 bytes long, cut short.
    const std::uint8_t claim[] = {0x5C, 0x00, 0x00, 0x06, 's', 'P', 'L', 'T', 'x', 'y'};
    png.insert(png.begin() + 33, std::begin(claim), std::end(claim));
    testsupport::HeadlessDevice headless;
    ASSERT_NE(headless.device(), nullptr);
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = E_FAIL;
    {
        const auto refuse = FailingAllocations::of_at_least(std::size_t{64} << 20);
        hr = D3DXCreateTextureFromFileInMemory(headless.device(), png.data(), static_cast<UINT>(png.size()), &texture);
    }
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << std::hex << hr << " " << D3DXGetLastTextureError();
    EXPECT_EQ(texture, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, TextureMemory, ::testing::Values("jpeg", "png"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
