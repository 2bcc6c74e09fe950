// Uncompressed Windows bitmaps: 24-bit, and 32-bit with or without an alpha mask, bottom-up or top-down.
#include "d3dx8/texture/image.h"

#include <d3dx8.h>

#include <cstdint>
#include <cstring>

namespace d3dx8::texture {
namespace {

// Turns the bytes of a bitmap into top-down A8R8G8B8 pixels. The header fields are read at fixed
// offsets from the start of the file, then format, dimensions and data length are checked in turn,
// and only after that is pixel memory allocated. Every refusal returns a DecodeError with a
// reason, so an Image comes back only when the whole pixel area lies within the input. The row
// loop relies on those checks and tests no bounds itself.
constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kRgb = 0, kBitfields = 3;

// Assembles little-endian bytes whatever the host's byte order or the alignment. Nothing is
// checked here: the caller must know that at + 3 is inside the span.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

DecodeError corrupt(const std::string& why) { return {D3DXERR_INVALIDDATA, "corrupt BMP data (" + why + ")"}; }

}  // namespace

DecodeResult decode_bmp(std::span<const std::uint8_t> bytes, const Limits& limits) {
    if (bytes.size() < kFileHeader + 40) return DecodeError{D3DXERR_INVALIDDATA, "truncated BMP data"};
    const std::uint32_t pixel_offset = u32(bytes, 10);
    const std::uint32_t info_size = u32(bytes, 14);
    // The first size check guarantees at least 54 bytes, so this subtraction cannot wrap.
    if (info_size < 40 || info_size > bytes.size() - kFileHeader) return corrupt("header size " + std::to_string(info_size));
    const auto width = static_cast<std::int32_t>(u32(bytes, 18));
    const auto signed_height = static_cast<std::int32_t>(u32(bytes, 22));
    const std::uint16_t bits = u16(bytes, 28);
    const std::uint32_t compression = u32(bytes, 30);

    // Masks follow a 40-byte header for BI_BITFIELDS, or sit inside a larger one.
    std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0;
    if (compression == kBitfields && bits == 32) {
        if (bytes.size() < kFileHeader + 40 + 12) return DecodeError{D3DXERR_INVALIDDATA, "truncated BMP data"};
        // 54 is 14 + 40, the first byte past a 40-byte info header. The alpha mask at 66 is read
        // only if the header is at least 56 bytes long, which the header size check has already
        // placed inside the data.
        red = u32(bytes, 54);
        green = u32(bytes, 58);
        blue = u32(bytes, 62);
        if (info_size >= 56) alpha = u32(bytes, 66);
        // The pixel loop takes channels by byte position and never applies the masks, so only the
        // layout it assumes can pass.
        if (red != 0x00FF0000 || green != 0x0000FF00 || blue != 0x000000FF || (alpha != 0 && alpha != 0xFF000000))
            return DecodeError{D3DXERR_INVALIDDATA, "unsupported BMP (channel masks other than 8-bit BGRA)"};
    } else if (compression != kRgb || (bits != 24 && bits != 32)) {
        return DecodeError{D3DXERR_INVALIDDATA, "unsupported BMP (" + std::to_string(bits) + " bits, compression " +
                                                    std::to_string(compression) + ")"};
    }
    // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
    if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN)
        return DecodeError{D3DXERR_INVALIDDATA, "image has no pixels (" + std::to_string(width) + " x " +
                                                    std::to_string(signed_height) + ")"};
    const bool top_down = signed_height < 0;
    const auto height = static_cast<std::uint32_t>(top_down ? -signed_height : signed_height);
    if (auto error = check_size(static_cast<std::uint32_t>(width), height, limits)) return *error;

    // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes of which 9 hold pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    // The offset is compared with the size before being subtracted from it, since the unsigned
    // difference would otherwise wrap.
    if (pixel_offset < kFileHeader + info_size || pixel_offset > bytes.size() ||
        stride * height > bytes.size() - pixel_offset)
        return DecodeError{D3DXERR_INVALIDDATA, "truncated BMP data"};

    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = height;
    image.has_alpha = alpha != 0;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    const std::size_t step = bits / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with height 2, output row 0
        // comes from stored row 1.
        const std::uint8_t* row = bytes.data() + pixel_offset + stride * (top_down ? y : height - 1 - y);
        std::uint32_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        for (std::uint32_t x = 0; x < image.width; ++x, row += step) {
            // Without an alpha mask the fourth byte of a 32-bit pixel is ignored and the pixel is
            // made opaque.
            const std::uint32_t a = image.has_alpha ? row[3] : 0xFFu;
            out[x] = a << 24 | std::uint32_t(row[2]) << 16 | std::uint32_t(row[1]) << 8 | row[0];
        }
    }
    return image;
}

}  // namespace d3dx8::texture
