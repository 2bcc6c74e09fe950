// Uncompressed BMP files written here byte by byte: row order, padding, alpha, and what is refused.
#include "d3dx8/texture/image.h"

#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using d3dx8::texture::decode_image;
using d3dx8::texture::DecodeError;
using d3dx8::texture::Image;
using d3dx8::texture::Limits;

// Bigger than any picture drawn below, so only the case that claims 60000 x 60000 runs into it.
constexpr Limits kLimits{4096, 4096};

// Stores v low byte first, the order BMP headers use: 0x00FF0000 becomes 00 00 FF 00. It
// overwrites and never grows b, so at + 3 must already be inside the buffer.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The test cases fill this by position, so a field added anywhere but at the end changes what
// their values mean.
struct BmpRecipe {
    std::int32_t width = 3, height = 2;  // negative height: rows stored top row first
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    bool alpha_mask = false;  // a 56-byte header with BI_BITFIELDS and an alpha mask
};

// Pixel (x, y) of the picture, counted from the top row: B = 10x + y, G = 100 + y, R = 200 + x, A = 7x + 1.
std::vector<std::uint8_t> write_bmp(const BmpRecipe& recipe) {
    const std::uint32_t info = recipe.alpha_mask ? 56 : 40;
    // With the 40-byte header the three colour masks follow it as 12 extra bytes. The 56-byte
    // header has room for them inside, so nothing is added.
    const std::uint32_t masks = recipe.compression == 3 && !recipe.alpha_mask ? 12 : 0;
    const std::uint32_t rows = static_cast<std::uint32_t>(recipe.height < 0 ? -recipe.height : recipe.height);
    // Rows are rounded up to a multiple of four bytes. Three 24-bit pixels need 9 bytes: (72 + 31)
    // / 32 * 4 = 12, which leaves 3 bytes of padding.
    const std::size_t stride = (static_cast<std::size_t>(recipe.width) * recipe.bits + 31) / 32 * 4;
    const std::uint32_t offset = 14 + info + masks;
    std::vector<std::uint8_t> b(offset + stride * rows);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, offset);
    put32(b, 14, info);
    put32(b, 18, static_cast<std::uint32_t>(recipe.width));
    put32(b, 22, static_cast<std::uint32_t>(recipe.height));
    b[26] = 1;
    b[28] = static_cast<std::uint8_t>(recipe.bits);
    put32(b, 30, recipe.compression);
    // The colour masks start at 54 in both layouts. The alpha mask at 66 exists only in the longer
    // header; with the shorter one, 66 is already the first pixel byte.
    if (recipe.compression == 3) {
        put32(b, 54, 0x00FF0000);
        put32(b, 58, 0x0000FF00);
        put32(b, 62, 0x000000FF);
        if (recipe.alpha_mask) put32(b, 66, 0xFF000000);
    }
    // Other depths are refused from the header alone: their pixels stay zero.
    for (std::uint32_t y = 0; y < rows && recipe.bits >= 24; ++y) {
        // In a bottom-up file the picture's top row is stored last: with two rows, y = 0 goes to
        // stored row 1.
        const std::uint32_t stored = recipe.height < 0 ? y : rows - 1 - y;
        // Starting again from the stride for each row steps over the padding, which keeps the
        // zeros the vector was created with.
        std::uint8_t* p = b.data() + offset + stride * stored;
        for (int x = 0; x < recipe.width; ++x) {
            *p++ = static_cast<std::uint8_t>(10 * x + y);
            *p++ = static_cast<std::uint8_t>(100 + y);
            *p++ = static_cast<std::uint8_t>(200 + x);
            // Written even when no alpha mask declares it. The first pixel gets 1 rather than 255,
            // so a decoder that wrongly took this byte for alpha would fail the comparison.
            if (recipe.bits == 32) *p++ = static_cast<std::uint8_t>(7 * x + 1);
        }
    }
    return b;
}

TEST(BmpDecode, RowsPaddingAndAlpha) {
    struct Case {
        const char* name;
        BmpRecipe recipe;
        bool has_alpha;
    };
    const Case cases[] = {
        {"24-bit bottom-up, padded rows", {3, 2, 24, 0, false}, false},
        {"24-bit top-down", {5, -3, 24, 0, false}, false},
        {"32-bit, the fourth byte unused", {2, 2, 32, 0, false}, false},
        {"32-bit with bit fields", {4, 1, 32, 3, false}, false},
        {"32-bit with an alpha mask", {3, -2, 32, 3, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decode_image(write_bmp(c.recipe), kLimits);
        // The message reads the DecodeError only when the check fails, which is when the variant
        // holds one.
        ASSERT_TRUE(std::holds_alternative<Image>(result)) << std::get<DecodeError>(result).reason;
        const Image& image = std::get<Image>(result);
        const std::uint32_t rows = static_cast<std::uint32_t>(c.recipe.height < 0 ? -c.recipe.height : c.recipe.height);
        ASSERT_EQ(image.width, static_cast<std::uint32_t>(c.recipe.width));
        ASSERT_EQ(image.height, rows);
        EXPECT_EQ(image.has_alpha, c.has_alpha);
        for (std::uint32_t y = 0; y < rows; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint32_t alpha = c.has_alpha ? 7 * x + 1 : 0xFF;
                // The formula of write_bmp packed as ARGB. Pixel (1, 1) with alpha is 8, 201, 101,
                // 11, or 0x08C9650B.
                const std::uint32_t expected = alpha << 24 | (200 + x) << 16 | (100 + y) << 8 | (10 * x + y);
                EXPECT_EQ(image.pixels[y * image.width + x], expected) << x << "," << y;
            }
    }
}

TEST(BmpDecode, RefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The default file is 14 + 40 + 2 * 12 = 78 bytes. The byte dropped here is row padding, not a
    // pixel, so the decoder must insist on complete padded rows.
    auto truncated = write_bmp({});
    truncated.pop_back();
    auto rle = write_bmp({});
    put32(rle, 30, 1);
    auto huge = write_bmp({});
    // Only the claimed size changes, the file stays 78 bytes long. The size limit therefore has to
    // be checked before the data length, or the reason would be truncation.
    put32(huge, 18, 60000);
    put32(huge, 22, 60000);
    auto header_only = write_bmp({});
    // Ends inside the 40-byte info header, just before the compression field at 30.
    header_only.resize(30);
    auto no_pixels = write_bmp({});
    put32(no_pixels, 18, 0);
    const Case cases[] = {
        {"header only", header_only, "truncated BMP"},
        {"a byte short", truncated, "truncated BMP"},
        {"run-length compressed", rle, "unsupported BMP (24 bits, compression 1)"},
        {"8-bit palette", write_bmp({3, 2, 8, 0, false}), "unsupported BMP (8 bits"},
        {"60000 x 60000 claimed", huge, "image is 60000 x 60000, larger than"},
        {"no pixels", no_pixels, "image has no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decode_image(c.bytes, kLimits);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(result));
        // rfind with position 0 matches only at the start, so the expected text is a prefix and
        // the rest of the message may vary.
        EXPECT_EQ(std::get<DecodeError>(result).reason.rfind(c.reason, 0), 0u) << std::get<DecodeError>(result).reason;
        EXPECT_NE(std::get<DecodeError>(result).code, S_OK);
    }
}

}  // namespace
