// The D3DX loaders on a real device: every variant from a file and from memory, the texture's format,
// size, levels and texels, the extended call's options, and every failure leaving nothing behind.
#include "platform/d3dx8/texture/fixtures.h"
#include "support/headless_window.h"

#include "d3d8/d3d8_control.h"

#include <d3dx8.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <png.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using texture_test::Fixture;

// Loads pictures through the D3DX calls on a real device and compares texels, descriptions, image
// info and error text with known values. TextureLoad gives a test its device and scratch folder; a
// test puts bytes there or passes them from memory, loads them, reads levels back with read_level
// and compares channel by channel, within a tolerance where the format is lossy. The Direct3D
// object and the device count as two live objects, and the count must be zero after TearDown, so a
// test has to release each texture it gets. The table from failures() serves both the
// parameterised failure test and the check that nothing is printed.
int channel_distance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Copies a level into a tightly packed vector, row by row. It reads 32-bit words, so it fits only
// the four-byte formats. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value; a failed lock gives an empty vector, which callers notice by its
// size.
std::vector<std::uint32_t> read_level(IDirect3DTexture8* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> texels;
    if (!locked.pBits)
        return texels;
    // Pitch is in bytes and may exceed Width x 4, so each row start is computed on a byte pointer
    // before the cast to words.
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                                 static_cast<std::ptrdiff_t>(y) * locked.Pitch);
        texels.insert(texels.end(), row, row + desc.Width);
    }
    texture->UnlockRect(level);
    return texels;
}

// A device on a headless window and a scratch folder; every test must give back every object it made.
class TextureLoad : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but gtest still runs TearDown, which is why that
    // checks both pointers for null.
    void SetUp() override {
        ASSERT_NE(m_window.hwnd(), nullptr);
        m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = m_window.hwnd();
        pp.Windowed = TRUE;
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window.hwnd(),
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &m_device),
                  D3D_OK);
        // The process id and test name keep parallel runs apart. A parameterised test's name
        // contains a slash, so the path can be nested and needs create_directories.
        m_dir = fs::temp_directory_path() /
                ("texture-load-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a folder left by an earlier run may still hold files that a
        // test expects to be missing.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    // Runs after the test body, so a texture the test forgot to release shows up in the live
    // object count.
    void TearDown() override {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        EXPECT_EQ(d3d8::live_objects(), 0u);
        // Most tests have no locked.jpg, and the error code overloads let the cleanup pass over
        // that instead of throwing.
        std::error_code ignored;
        fs::permissions(m_dir / "locked.jpg", fs::perms::owner_all, ignored);
        fs::remove_all(m_dir, ignored);
    }

    // Writes a file into the scratch folder and returns its full path. The same name again
    // overwrites the earlier file.
    std::string put(const std::string& name, std::span<const std::uint8_t> bytes) {
        const fs::path path = m_dir / name;
        texture_test::write_file(path, bytes);
        return path.string();
    }

    // Checks a loaded texture against what the fixture shows; the texture is released.
    void expect_texture(IDirect3DTexture8* texture, const Fixture& f, const char* how) {
        SCOPED_TRACE(std::string(how) + " " + f.name);
        // A fatal check leaves only this helper, not the calling test, which goes on with its next
        // fixture.
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, static_cast<UINT>(f.width));
        EXPECT_EQ(desc.Height, static_cast<UINT>(f.height));
        EXPECT_EQ(desc.Format, f.has_alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        // A full chain down to 1 x 1.
        EXPECT_EQ(texture->GetLevelCount(),
                  static_cast<DWORD>(std::bit_width(static_cast<unsigned>(std::max(f.width, f.height)))));
        const std::vector<std::uint32_t> texels = read_level(texture, 0);
        // The loop below indexes expected by texel, so unequal sizes must stop here.
        ASSERT_EQ(texels.size(), f.expected.size());
        for (std::size_t i = 0; i < texels.size(); ++i) {
            const int x = static_cast<int>(i % static_cast<std::size_t>(f.width));
            // Skips the columns from edge_column - edge_margin up to, but not including,
            // edge_column + edge_margin. An edge at 16 with margin 2 leaves out 14 to 17; the
            // default margin of -1 leaves out nothing.
            if (f.edge_margin >= 0 && x >= f.edge_column - f.edge_margin && x < f.edge_column + f.edge_margin)
                continue;
            // All four bytes count, so an X8R8G8B8 texture must also hold the expected value in
            // its unused top byte.
            if (channel_distance(texels[i], f.expected[i]) > f.tolerance) {
                // One report per picture is enough; a wholly wrong image would otherwise print
                // hundreds of lines.
                ADD_FAILURE() << "texel (" << x << ", " << i / static_cast<std::size_t>(f.width) << ") is 0x"
                              << std::hex << texels[i] << ", expected 0x" << f.expected[i];
                break;
            }
        }
        texture->Release();
    }

    // TearDown releases the device before the members are destroyed, so the window outlives the
    // device that presents to it.
    testsupport::HeadlessWindow m_window;
    IDirect3D8* m_d3d = nullptr;
    IDirect3DDevice8* m_device = nullptr;
    fs::path m_dir;
};

TEST_F(TextureLoad, EveryVariantFromAFileAndFromMemory) {
    for (const Fixture& f : texture_test::all_fixtures()) {
        IDirect3DTexture8* texture = nullptr;
        const std::string path = put(f.name + (f.name.starts_with("png") ? ".png" : ".jpg"), f.bytes);
        ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture), D3D_OK)
            << f.name << ": " << D3DXGetLastTextureError();
        // A success must leave the message empty. The check comes before the texture is examined,
        // so no later call can have changed it.
        EXPECT_STREQ(D3DXGetLastTextureError(), "");
        expect_texture(texture, f, "file");

        texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, f.bytes.data(), static_cast<UINT>(f.bytes.size()),
                                                    &texture),
                  D3D_OK)
            << f.name << ": " << D3DXGetLastTextureError();
        expect_texture(texture, f, "memory");
    }
}

TEST_F(TextureLoad, TheNameDoesNotDecideTheFormat) {
    // Variants are picked by position, so reordering png_variants() or jpeg_variants() changes
    // what this and the other indexed tests load.
    const Fixture png = texture_test::make_png_fixture(texture_test::png_variants()[16]);  // rgba8
    const Fixture jpeg = texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[0]);
    for (const auto& [name, fixture] : {std::pair{"png_named.jpg", &png}, std::pair{"jpeg_named.png", &jpeg},
                                        std::pair{"no_extension", &png}}) {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, put(name, fixture->bytes).c_str(), &texture), D3D_OK) << name;
        expect_texture(texture, *fixture, name);
    }
}

TEST_F(TextureLoad, TheInfoNamesTheFormatTheBytesHold) {
    // A 1 x 1 24-bit BMP: 14-byte file header, 40-byte info header, one padded row.
    std::vector<std::uint8_t> bmp(58, 0);
    // The fields are little-endian and the values fit in their lowest byte, so the rest stay zero.
    // The size is 14 + 40 + 4 = 58, and the pixels begin at 14 + 40 = 54.
    bmp[0] = 'B', bmp[1] = 'M', bmp[2] = 58, bmp[10] = 54, bmp[14] = 40, bmp[18] = 1, bmp[22] = 1, bmp[26] = 1;
    bmp[28] = 24;
    // BMP stores blue, green, red, so this pixel is red 0x10, green 0x20, blue 0x30. The fourth
    // byte pads the row to a multiple of four.
    bmp[54] = 0x30, bmp[55] = 0x20, bmp[56] = 0x10;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        D3DXIMAGE_FILEFORMAT format;
    } cases[] = {
        {"a.jpg", texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[0]).bytes, D3DXIFF_JPG},
        {"b.jpg", texture_test::make_png_fixture(texture_test::png_variants()[16]).bytes, D3DXIFF_PNG},
        {"c.jpg", bmp, D3DXIFF_BMP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture8* texture = nullptr;
        D3DXIMAGE_INFO info{};
        // D3DXIFF_BMP is 0, so a zeroed struct would pass the BMP case even if the loader never
        // wrote the field. No real format is -1.
        info.ImageFileFormat = static_cast<D3DXIMAGE_FILEFORMAT>(-1);
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, put(c.name, c.bytes).c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                               nullptr, &texture),
                  D3D_OK)
            << D3DXGetLastTextureError();
        EXPECT_EQ(info.ImageFileFormat, c.format);
        texture->Release();
    }
}

TEST_F(TextureLoad, TheInfoFormatHasAlphaExactlyWhenTheFileDoes) {
    // Every variant: alpha channels, grey with alpha, palettes and colours made transparent by tRNS, and
    // the opaque ones beside them. The texture made in the file's own format agrees with the info.
    for (const Fixture& f : texture_test::all_fixtures()) {
        SCOPED_TRACE(f.name);
        IDirect3DTexture8* texture = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, put(f.name, f.bytes).c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                               nullptr, &texture),
                  D3D_OK)
            << D3DXGetLastTextureError();
        EXPECT_EQ(info.Format, f.has_alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        // D3DFMT_UNKNOWN asks for the file's own format, so the texture and the info have to name
        // the same one.
        EXPECT_EQ(desc.Format, info.Format);
        texture->Release();
    }
}

TEST_F(TextureLoad, LowerLevelsAreBoxAveragesOfTheOneAbove) {
    // 3 x 2 RGBA: the odd column joins the last box, so the one texel of level 1 averages all six.
    texture_test::PngRecipe recipe;
    recipe.width = 3, recipe.height = 2, recipe.color_type = PNG_COLOR_TYPE_RGB_ALPHA, recipe.bit_depth = 8;
    // Colours are averaged without weighting by alpha: the 7s and 9s of the fully transparent
    // column count in full, as in red's 0 + 100 + 7 + 40 + 60 + 9 = 216.
    recipe.samples = {0, 10, 200, 255, 100, 20, 0, 255, 7, 7, 7, 0,  //
                    40, 30, 20, 255, 60, 90, 2, 128, 9, 9, 9, 0};
    const auto bytes = texture_test::write_png(recipe);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, bytes.data(), static_cast<UINT>(bytes.size()), &texture),
              D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    const auto level1 = read_level(texture, 1);
    ASSERT_EQ(level1.size(), 1u);
    // red 216/6 = 36, green 166/6 = 27.7 -> 28, blue 238/6 = 39.7 -> 40, alpha 893/6 = 148.8 -> 149
    EXPECT_EQ(level1[0], D3DCOLOR_ARGB(149, 36, 28, 40));
    texture->Release();
}

TEST_F(TextureLoad, OddSizesHalveDownToOneWithTheLastBoxTakingThreeRowsOrColumns) {
    // Red is 10 x the row, green 10 x the column: each level is then the rounded means of its boxes along
    // one axis, worked out by hand per level. An odd length's last box takes three; a length of 1 stays 1.
    const std::map<int, std::vector<std::vector<int>>> axis = {
        {11, {{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, {5, 25, 45, 65, 90}, {15, 67}, {41}}},
        {6, {{0, 10, 20, 30, 40, 50}, {5, 25, 45}, {25}, {25}}},
    };
    // The two orientations put the longer side on each axis in turn. The short side reaches 1 at
    // level 2 and must stay there while the other still goes from 2 to 1.
    for (const auto& [w, h] : {std::pair{6, 11}, std::pair{11, 6}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        texture_test::PngRecipe recipe;
        recipe.width = w, recipe.height = h, recipe.color_type = PNG_COLOR_TYPE_RGB, recipe.bit_depth = 8;
        // Red depends only on the row and green only on the column, so averaging across the other
        // axis changes neither. For length 11, level 1 ends in (80 + 90 + 100) / 3 = 90, and level
        // 2 is (5 + 25) / 2 = 15 and (45 + 65 + 90) / 3 = 66.7, rounded to 67.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                recipe.samples.insert(recipe.samples.end(), {std::uint16_t(10 * y), std::uint16_t(10 * x), 7});
        const auto bytes = texture_test::write_png(recipe);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, bytes.data(), static_cast<UINT>(bytes.size()), &texture),
                  D3D_OK)
            << D3DXGetLastTextureError();
        // The longer side decides the count: 11, 5, 2, 1 makes four levels in either orientation.
        ASSERT_EQ(texture->GetLevelCount(), 4u);
        for (UINT level = 0; level < 4; ++level) {
            const auto& rows = axis.at(h)[level];
            const auto& columns = axis.at(w)[level];
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
            // The shift alone would give 0 for the short side at the last level, since 6 >> 3 = 0;
            // a level is never smaller than 1.
            EXPECT_EQ(desc.Width, std::max(1u, UINT(w) >> level)) << level;
            EXPECT_EQ(desc.Height, std::max(1u, UINT(h) >> level)) << level;
            const auto texels = read_level(texture, level);
            ASSERT_EQ(texels.size(), rows.size() * columns.size()) << level;
            for (std::size_t y = 0, i = 0; y < rows.size(); ++y)
                for (std::size_t x = 0; x < columns.size(); ++x, ++i)
                    EXPECT_EQ(texels[i], D3DCOLOR_XRGB(rows[y], columns[x], 7))
                        << std::hex << "level " << level << " texel (" << x << ", " << y << ") is 0x" << texels[i];
        }
        texture->Release();
    }
}

TEST_F(TextureLoad, TheShippedTextureLoadsAsAnOpaque512Square) {
    const std::string path = std::string(WATER_SOURCE_DIR) + "/media/simplewater.jpg";
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture), D3D_OK) << D3DXGetLastTextureError();
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_LT(fs::file_size(path), 200u * 1024u);
    // Water: blue and green above red in the picture as a whole.
    double r = 0, g = 0, b = 0;
    // Both sides of the comparisons below cover the same texels, so plain sums do instead of
    // means. The largest possible sum, 512 x 512 x 255, is exact in a double.
    for (std::uint32_t t : read_level(texture, 0)) {
        r += (t >> 16) & 0xFF, g += (t >> 8) & 0xFF, b += t & 0xFF;
    }
    EXPECT_GT(g, 2 * r);
    EXPECT_GT(b, 2 * r);
    texture->Release();
}

TEST_F(TextureLoad, TheDevicesLargestSizeIsAccepted) {
    D3DCAPS8 caps{};
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    // Taking one limit at a time with the other side at 1 tests the boundary itself without a
    // picture of the full area.
    for (const auto& [w, h] : {std::pair{caps.MaxTextureWidth, 1u}, std::pair{1u, caps.MaxTextureHeight}}) {
        texture_test::PngRecipe recipe;
        recipe.width = static_cast<int>(w), recipe.height = static_cast<int>(h);
        recipe.color_type = PNG_COLOR_TYPE_GRAY, recipe.bit_depth = 8;
        recipe.samples.assign(std::size_t{w} * h, 77);
        const auto bytes = texture_test::write_png(recipe);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_device, bytes.data(), static_cast<UINT>(bytes.size()), &texture),
                  D3D_OK)
            << w << " x " << h << ": " << D3DXGetLastTextureError();
        const auto texels = read_level(texture, 0);
        EXPECT_EQ(texels.size(), std::size_t{w} * h);
        // The last texel lies at the far end of the long side, where a row or column cut short
        // would show. Grey expands to three equal channels with the top byte at 0xFF.
        EXPECT_EQ(texels.back(), D3DCOLOR_XRGB(77, 77, 77));
        texture->Release();
    }
}

// The extended call: what it honours, and what it refuses rather than fakes.
struct ExCase {
    const char* name;
    UINT width, height, mip_levels;
    D3DFORMAT format;
    // Zero turns keying off. Any other value is compared with the whole ARGB word, alpha included.
    D3DCOLOR color_key;
    HRESULT code;
    // This and made_levels are read only when the call succeeds; the refused cases just fill them
    // with D3DFMT_UNKNOWN and 0.
    D3DFORMAT made_format;
    DWORD made_levels;
};


TEST_F(TextureLoad, ExtendedCallOptions) {
    const Fixture jpeg = texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[3]);  // grey, 32 x 16
    const std::string path = put("grey.jpg", jpeg.bytes);
    // The picture is 32 x 16, so a full chain is 32, 16, 8, 4, 2, 1, or six levels. That makes 7
    // the first count to be refused.
    const ExCase cases[] = {
        {"defaults", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 0, D3D_OK, D3DFMT_X8R8G8B8, 6},
        {"zero_size_means_the_file", 0, 0, 0, D3DFMT_UNKNOWN, 0, D3D_OK, D3DFMT_X8R8G8B8, 6},
        {"the_file_size_spelled_out", 32, 16, D3DX_DEFAULT, D3DFMT_UNKNOWN, 0, D3D_OK, D3DFMT_X8R8G8B8, 6},
        {"one_level", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, 0, D3D_OK, D3DFMT_X8R8G8B8, 1},
        {"three_levels", D3DX_DEFAULT, D3DX_DEFAULT, 3, D3DFMT_UNKNOWN, 0, D3D_OK, D3DFMT_X8R8G8B8, 3},
        {"alpha_format_asked", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_A8R8G8B8, 0, D3D_OK, D3DFMT_A8R8G8B8, 1},
        {"colour_key_adds_alpha", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, 0xFFFFFFFF, D3D_OK,
         D3DFMT_A8R8G8B8, 1},
        {"other_width", 64, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, 0, D3DERR_INVALIDCALL, D3DFMT_UNKNOWN, 0},
        {"other_height", D3DX_DEFAULT, 8, 1, D3DFMT_UNKNOWN, 0, D3DERR_INVALIDCALL, D3DFMT_UNKNOWN, 0},
        {"sixteen_bit_format", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_R5G6B5, 0, D3DERR_INVALIDCALL, D3DFMT_UNKNOWN, 0},
        {"more_levels_than_a_chain", D3DX_DEFAULT, D3DX_DEFAULT, 7, D3DFMT_UNKNOWN, 0, D3DERR_INVALIDCALL,
         D3DFMT_UNKNOWN, 0},
    };
    for (const ExCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null dummy that must never be dereferenced. It lets the failing cases prove that
        // the loader itself cleared the pointer.
        IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
        D3DXIMAGE_INFO info{};
        const HRESULT hr = D3DXCreateTextureFromFileExA(m_device, path.c_str(), c.width, c.height, c.mip_levels, 0,
                                                        c.format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                        c.color_key, &info, nullptr, &texture);
        EXPECT_EQ(hr, c.code) << D3DXGetLastTextureError();
        if (FAILED(hr)) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_STRNE(D3DXGetLastTextureError(), "");
            // Just the Direct3D object and the device: a refused call may not leave a half-made
            // texture behind.
            EXPECT_EQ(d3d8::live_objects(), 2u);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(info.Width, 32u);
        EXPECT_EQ(info.Height, 16u);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
        EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);  // the file's, whatever format or key made the texture
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.made_format);
        EXPECT_EQ(texture->GetLevelCount(), c.made_levels);
        const auto texels = read_level(texture, 0);
        ASSERT_EQ(texels.size(), jpeg.expected.size());
        for (std::size_t i = 0; i < texels.size(); ++i) {
            // A texel whose expected value equals the key must come back as transparent black, all
            // four channels zero. The others keep their colour.
            const bool keyed = c.color_key != 0 && jpeg.expected[i] == c.color_key;
            const std::uint32_t want = keyed ? 0u : jpeg.expected[i];
            if (channel_distance(texels[i], want) > jpeg.tolerance) {
                ADD_FAILURE() << "texel " << i << " is 0x" << std::hex << texels[i] << ", expected 0x" << want;
                break;
            }
        }
        texture->Release();
    }
}

TEST_F(TextureLoad, FormatAndColourKeyOnAPictureWithAlpha) {
    texture_test::PngRecipe recipe;
    recipe.width = 2, recipe.height = 1, recipe.color_type = PNG_COLOR_TYPE_RGB_ALPHA, recipe.bit_depth = 8;
    // Opaque magenta, then a half-transparent pixel: alpha 128, red 10, green 20, blue 30 is the
    // word 0x800A141E in the table below.
    recipe.samples = {255, 0, 255, 255, 10, 20, 30, 128};
    const std::string path = put("two.png", texture_test::write_png(recipe));
    const struct {
        const char* name;
        D3DFORMAT format;
        D3DCOLOR key;
        D3DFORMAT made;
        std::vector<std::uint32_t> texels;
    } cases[] = {
        {"as_the_file", D3DFMT_UNKNOWN, 0, D3DFMT_A8R8G8B8, {0xFFFF00FFu, 0x800A141Eu}},
        {"opaque_format_drops_alpha", D3DFMT_X8R8G8B8, 0, D3DFMT_X8R8G8B8, {0xFFFF00FFu, 0xFF0A141Eu}},
        // Only an exact match of all four channels is keyed: the half-transparent pixel stays.
        {"keyed_magenta", D3DFMT_UNKNOWN, D3DCOLOR_XRGB(255, 0, 255), D3DFMT_A8R8G8B8, {0x00000000u, 0x800A141Eu}},
        {"key_of_the_translucent_pixel", D3DFMT_UNKNOWN, 0x800A141Eu, D3DFMT_A8R8G8B8, {0xFFFF00FFu, 0x00000000u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, c.format,
                                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, c.key, nullptr, nullptr,
                                               &texture),
                  D3D_OK);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.made);
        // PNG is lossless, so the words must match exactly. Dropping alpha only sets the top byte,
        // turning 0x800A141E into 0xFF0A141E; the colour is not scaled by the old alpha.
        EXPECT_EQ(read_level(texture, 0), c.texels);
        texture->Release();
    }
}

// Each failure: a failure code, the out-pointer cleared, no object left, and a reason naming the file.
struct Failure {
    // Also becomes the gtest case name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // Makes the file (or not) in the scratch folder and returns the path to load.
    std::function<std::string(const fs::path& dir)> prepare;
    const char* reason;  // how what follows "<path>: " begins
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Failure.
void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

// Does the work of TextureLoad::put for the lambdas in failures(), which are built outside any
// fixture and receive only the folder.
std::string write_to(const fs::path& path, std::span<const std::uint8_t> bytes) {
    texture_test::write_file(path, bytes);
    return path.string();
}

// Encodes the picture afresh on each call, so a case may cut or patch its copy without touching
// another's.
std::vector<std::uint8_t> good_png() { return texture_test::make_png_fixture(texture_test::png_variants()[11]).bytes; }
std::vector<std::uint8_t> good_jpeg() { return texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[0]).bytes; }

// Builds the table; no file exists until a case's prepare runs. NothingIsPrintedForAnyFile
// prepares all of them in one folder, so file names must not clash, and none may create the
// simplewater.jpg that the missing case relies on.
std::vector<Failure> failures() {
    return {
        {"missing", [](const fs::path& d) { return (d / "simplewater.jpg").string(); },
         "cannot open (No such file or directory)"},
        {"missing_folder", [](const fs::path& d) { return (d / "nowhere" / "simplewater.jpg").string(); },
         "cannot open (No such file or directory)"},
        {"directory",
         [](const fs::path& d) {
             fs::create_directory(d / "folder.jpg");
             return (d / "folder.jpg").string();
         },
         "is a directory"},
        {"fifo",
         [](const fs::path& d) {
             ::mkfifo((d / "pipe.jpg").c_str(), 0600);
             // Nothing opens the write end, so a loader using a plain blocking open would hang
             // here instead of failing.
             return (d / "pipe.jpg").string();
         },
         "not a regular file"},
        {"empty", [](const fs::path& d) { return write_to(d / "empty.jpg", {}); }, "file is empty"},
        {"text",
         [](const fs::path& d) {
             const std::string text = "this is not a picture\n";
             return write_to(d / "text.jpg", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
         },
         "not a JPEG, PNG or BMP file"},
        {"truncated_jpeg",
         [](const fs::path& d) {
             auto v = good_jpeg();
             // The first half still carries the signature, so the file is recognised as a JPEG and
             // must fail for its missing data.
             v.resize(v.size() / 2);
             return write_to(d / "cut.jpg", v);
         },
         "truncated JPEG data"},
        {"truncated_png",
         [](const fs::path& d) {
             auto v = good_png();
             v.resize(v.size() / 2);
             return write_to(d / "cut.png", v);
         },
         "truncated PNG data"},
        {"corrupt_png",
         [](const fs::path& d) {
             auto v = good_png();
             // Flips the third data byte, just past the two-byte zlib header, and leaves the
             // stored CRC alone. png_chunk_data gives 0 when the chunk is absent, which would
             // damage the signature instead.
             v[texture_test::png_chunk_data(v, "IDAT") + 2] ^= 0xFF;
             return write_to(d / "bad.png", v);
         },
         "corrupt PNG data (IDAT: "},
        {"zero_width_png",
         [](const fs::path& d) { return write_to(d / "zero.png", texture_test::with_png_size(good_png(), 0, 11)); },
         "corrupt PNG data ("},
        {"jpeg_extraneous_bytes",
         [](const fs::path& d) {
             // libjpeg treats stray bytes before a marker as a warning and decodes on. The
             // expected failure shows that the loader counts this warning as an error.
             return write_to(d / "extra.jpg", texture_test::with_bytes_before_jpeg_marker(good_jpeg(), 0xDA, {1, 2}));
         },
         "corrupt JPEG data (2 extraneous bytes before marker 0xda)"},
        {"png_critical_chunk_with_bad_crc",
         [](const fs::path& d) {
             // Three bytes are a valid length for one palette entry, so the CRC is what is wrong
             // with this chunk.
             return write_to(d / "plte.png", texture_test::with_png_chunk(good_png(), "PLTE", "abc", false));
         },
         "corrupt PNG data (PLTE: CRC error)"},
        {"one_past_the_largest_texture",
         [](const fs::path& d) { return write_to(d / "wide.png", texture_test::with_png_size(good_png(), 4097, 11)); },
         "image is 4097 x 11, larger than the device's largest texture (4096 x 4096)"},
        {"huge_jpeg_header",
         [](const fs::path& d) {
             // The header claims about 16.9 GB of four-byte texels over the data of a small
             // picture. The size limit must be the reason given, not memory or truncation.
             return write_to(d / "huge.jpg", texture_test::with_jpeg_size(good_jpeg(), 65000, 65000));
         },
         "image is 65000 x 65000, larger than the device's largest texture (4096 x 4096)"},
    };
}

class TextureLoadFails : public TextureLoad, public ::testing::WithParamInterface<Failure> {};

TEST_P(TextureLoadFails, WithAReasonAndNothingLeft) {
    const Failure& f = GetParam();
    const std::string path = f.prepare(m_dir);
    // Counted after prepare and just before the load, so the comparison covers the loader alone.
    const std::size_t before = d3d8::live_objects();
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
    const HRESULT hr = D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(d3d8::live_objects(), before);
    // Only the start is compared, because some cases end where a library's own wording begins,
    // such as "corrupt PNG data (".
    EXPECT_TRUE(std::string(D3DXGetLastTextureError()).starts_with(path + ": " + f.reason)) << D3DXGetLastTextureError();
}

INSTANTIATE_TEST_SUITE_P(Cases, TextureLoadFails, ::testing::ValuesIn(failures()),
                         [](const auto& info) { return info.param.name; });

// libjpeg and libpng print warnings and errors on stderr unless told otherwise; a loader must not.
class StderrCapture {
public:
    // Redirects descriptor 2 itself rather than the stream, so output from the C libraries is
    // caught as well. The flush comes first so that text already buffered goes to the real stderr,
    // not the file.
    explicit StderrCapture(const fs::path& file) : m_file(file) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // A copy would hold the same saved descriptor, and both objects would restore and close it.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Puts the old stderr back and returns how many bytes were captured. Flushing before the
    // switch sends buffered text to the file. Setting m_saved to -1 makes a second call, such as
    // the destructor's, skip the restoring and only read the size.
    std::uintmax_t restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        return fs::file_size(m_file);
    }

private:
    fs::path m_file;
    int m_saved = -1;
};

// A progressive JPEG holds all its coefficients while it decodes. Where libjpeg may not take that much
// (JPEGMEM, in thousands of bytes), the load has run out of memory and says so; without the limit the same
// file loads.
TEST_F(TextureLoad, AJpegNeedingMoreMemoryThanLibjpegMayTakeIsOutOfMemory) {
    texture_test::JpegRecipe recipe;
    recipe.width = 256;
    recipe.height = 256;
    recipe.samples.assign(static_cast<std::size_t>(recipe.width) * recipe.height * 3, 0x80);
    // With chroma at full resolution the coefficients need 256 x 256 x 3 x 2 = 393,216 bytes, far
    // above the 16,000 that JPEGMEM allows below.
    recipe.progressive = true;
    const std::string path = put("progressive.jpg", texture_test::write_jpeg(recipe));
    IDirect3DTexture8* texture = nullptr;
    ::setenv("JPEGMEM", "16", 1);
    const HRESULT limited = D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture);
    // Copied at once, since the later load replaces the message. The limit is lifted before any
    // check runs, so a failed one cannot leave it set for other tests.
    const std::string reason = D3DXGetLastTextureError();
    ::unsetenv("JPEGMEM");
    EXPECT_EQ(limited, E_OUTOFMEMORY) << std::hex << limited << " " << reason;
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(reason.starts_with(path + ": not enough memory")) << reason;
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture), D3D_OK) << D3DXGetLastTextureError();
    texture->Release();
}

TEST_F(TextureLoad, NothingIsPrintedForAnyFile) {
    std::vector<std::string> paths;
    for (const Failure& f : failures())
        paths.push_back(f.prepare(m_dir));
    // Both decode, but each makes its library warn: a damaged ancillary chunk, an unknown JFIF version.
    paths.push_back(put("text_chunk.png", texture_test::with_png_chunk(good_png(), "tEXt", "a\0b", false)));
    auto jfif = good_jpeg();
    // Two bytes of start marker, two of segment marker, two of length and five of identifier put
    // the version at offset 11.
    jfif[11] = 9;  // the JFIF segment's major version, right after "JFIF\0"
    paths.push_back(put("jfif9.jpg", jfif));

    // Starts only after every file is prepared, so whatever the encoders print is not counted
    // against the loader.
    StderrCapture capture(m_dir / "stderr.txt");
    int loaded = 0;
    for (const std::string& path : paths) {
        IDirect3DTexture8* texture = nullptr;
        // Most of these files are meant to fail, so the result is only counted here; the failure
        // test checks the reasons.
        if (SUCCEEDED(D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture))) {
            ++loaded;
            texture->Release();
        }
    }
    const std::uintmax_t printed = capture.restore();
    EXPECT_EQ(printed, 0u);
    // Exactly the two files that merely cause warnings may load. Had they been refused, the
    // silence would say nothing about how warnings are handled.
    EXPECT_EQ(loaded, 2);
}

TEST_F(TextureLoad, UnreadableFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    const std::string path = put("locked.jpg", good_jpeg());
    // The owner loses read access too. TearDown restores the permissions of this file name before
    // removing the folder.
    fs::permissions(path, fs::perms::none);
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileA(m_device, path.c_str(), &texture)));
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(std::string(D3DXGetLastTextureError()), path + ": cannot open (Permission denied)");
}

TEST_F(TextureLoad, NullArgumentsAreRefused) {
    const auto jpeg = good_jpeg();
    const std::string path = put("good.jpg", jpeg);
    // The pointer is reset to a dummy before each call that takes it, so each null check proves
    // that this very call cleared it.
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
    EXPECT_EQ(D3DXCreateTextureFromFileA(nullptr, path.c_str(), &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
    EXPECT_EQ(D3DXCreateTextureFromFileA(m_device, nullptr, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(D3DXCreateTextureFromFileA(m_device, path.c_str(), nullptr), D3DERR_INVALIDCALL);
    texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(m_device, nullptr, 10, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    texture = reinterpret_cast<IDirect3DTexture8*>(0x1);
    // The pointer is valid and only the size is zero, so this counts as bad data, not a bad call.
    // With no path to name, the message starts with "(memory)".
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(m_device, jpeg.data(), 0, &texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
    EXPECT_STREQ(D3DXGetLastTextureError(), "(memory): file is empty");
    EXPECT_EQ(d3d8::live_objects(), 2u);
}

TEST_F(TextureLoad, TheLastErrorIsPerThreadAndClearedBySuccess) {
    const std::string good = put("good.jpg", good_jpeg());
    const std::string missing = (m_dir / "missing.jpg").string();
    IDirect3DTexture8* texture = nullptr;
    ASSERT_TRUE(FAILED(D3DXCreateTextureFromFileA(m_device, missing.c_str(), &texture)));
    // Kept as a string, because the returned pointer need not hold the same text after further
    // calls.
    const std::string mine = D3DXGetLastTextureError();
    EXPECT_NE(mine, "");
    std::string theirs_before, theirs_after;
    // The thread writes to the captured strings and the main thread reads them only after join, so
    // no lock is needed.
    std::thread other([&] {
        theirs_before = D3DXGetLastTextureError();
        IDirect3DTexture8* t = nullptr;
        if (SUCCEEDED(D3DXCreateTextureFromFileA(m_device, good.c_str(), &t)))
            t->Release();
        theirs_after = D3DXGetLastTextureError();
    });
    other.join();
    // A thread that has loaded nothing starts with an empty message, even though this one has
    // already failed.
    EXPECT_EQ(theirs_before, "");
    EXPECT_EQ(theirs_after, "");
    // The other thread's successful load must not clear this thread's message; only a success here
    // does, as the last lines check.
    EXPECT_EQ(D3DXGetLastTextureError(), mine);
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, good.c_str(), &texture), D3D_OK);
    EXPECT_STREQ(D3DXGetLastTextureError(), "");
    texture->Release();
}

}  // namespace
