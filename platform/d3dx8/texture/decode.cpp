// Picks the decoder from the leading bytes and holds the size rules both decoders share.
#include "d3dx8/texture/image.h"

#include <d3dx8.h>

#include <algorithm>
#include <array>

namespace d3dx8::texture {

// Routes encoded image bytes to the JPEG, PNG or BMP decoder by their signature, and supplies the
// dimension check that decoders run on header values before allocating pixels. The decoder's
// result, image or error, is passed back unchanged. Empty or unrecognised input is answered here
// without calling a decoder.
FileFormat sniff_format(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // SOI followed by the first marker's prefix: enough to tell JPEG from text that starts with 0xFFD8.
    static constexpr std::array<std::uint8_t, 3> jpeg_signature{0xFF, 0xD8, 0xFF};
    // The length test must come first, because std::equal reads as many input bytes as the
    // signature has.
    if (bytes.size() >= png_signature.size() && std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
        return FileFormat::png;
    if (bytes.size() >= jpeg_signature.size() &&
        std::equal(jpeg_signature.begin(), jpeg_signature.end(), bytes.begin()))
        return FileFormat::jpeg;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return FileFormat::bmp;
    return FileFormat::unknown;
}

// Returns nullopt when the size is acceptable. The limits are inclusive: with 2048 x 2048, an
// image of exactly that size passes and 2049 x 1 is refused. The codes differ so that a caller can
// tell an empty image (D3DXERR_INVALIDDATA) from one too large for the device
// (D3DERR_NOTAVAILABLE).
std::optional<DecodeError> check_size(std::uint32_t width, std::uint32_t height, const Limits& limits) {
    if (width == 0 || height == 0)
        return DecodeError{D3DXERR_INVALIDDATA, "image has no pixels (" + std::to_string(width) + " x " +
                                                    std::to_string(height) + ")"};
    if (width > limits.max_width || height > limits.max_height)
        return DecodeError{D3DERR_NOTAVAILABLE, "image is " + std::to_string(width) + " x " + std::to_string(height) +
                                                    ", larger than the device's largest texture (" +
                                                    std::to_string(limits.max_width) + " x " +
                                                    std::to_string(limits.max_height) + ")"};
    return std::nullopt;
}

DecodeResult decode_image(std::span<const std::uint8_t> bytes, const Limits& limits) {
    if (bytes.empty())
        return DecodeError{D3DXERR_INVALIDDATA, "file is empty"};
    switch (sniff_format(bytes)) {
    case FileFormat::jpeg:
        return decode_jpeg(bytes, limits);
    case FileFormat::png:
        return decode_png(bytes, limits);
    case FileFormat::bmp:
        return decode_bmp(bytes, limits);
    // Leaves the switch for the error return below it.
    case FileFormat::unknown:
        break;
    }
    return DecodeError{D3DXERR_INVALIDDATA, "not a JPEG, PNG or BMP file"};
}

}  // namespace d3dx8::texture
