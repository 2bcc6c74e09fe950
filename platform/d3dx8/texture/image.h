// Decoded images and the decoders behind texture loading: JPEG through libjpeg, PNG through libpng, and
// uncompressed BMP.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace d3dx8::texture {

// Pixels as A8R8G8B8 words, row by row with no padding; opaque images carry alpha 0xFF.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;
    std::vector<std::uint32_t> pixels;
};

struct DecodeError {
    HRESULT code = E_FAIL;
    std::string reason;  // short and lower-case, e.g. "truncated JPEG data"
};

using DecodeResult = std::variant<Image, DecodeError>;

// The largest image a decoder may accept; checked against the header before any pixel memory exists.
struct Limits {
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
};

enum class FileFormat { unknown, jpeg, png, bmp };

// Recognised from the leading bytes only, never from a file name.
FileFormat sniff_format(std::span<const std::uint8_t> bytes);

DecodeResult decode_image(std::span<const std::uint8_t> bytes, const Limits& limits);
DecodeResult decode_jpeg(std::span<const std::uint8_t> bytes, const Limits& limits);
DecodeResult decode_png(std::span<const std::uint8_t> bytes, const Limits& limits);
DecodeResult decode_bmp(std::span<const std::uint8_t> bytes, const Limits& limits);

// Shared by both decoders so that the size rules and their messages stay in one place.
std::optional<DecodeError> check_size(std::uint32_t width, std::uint32_t height, const Limits& limits);

}  // namespace d3dx8::texture
