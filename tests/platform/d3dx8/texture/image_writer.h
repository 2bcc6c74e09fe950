// Small JPEG and PNG files written with libjpeg and libpng, for the loader's tests and the fuzz corpus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace texture_test {

enum class JpegStore { ycbcr, rgb, grey, cmyk, ycck };

struct JpegRecipe {
    int width = 0;
    int height = 0;
    // Interleaved input samples: 1 per pixel for grey, 3 for the colour stores, 4 (as stored) for cmyk/ycck.
    std::vector<std::uint8_t> samples;
    JpegStore store = JpegStore::ycbcr;
    bool progressive = false;
    bool adobe_marker = true;  // cmyk and ycck only: libjpeg writes it unless told not to
    int quality = 100;
    bool subsample_chroma = false;  // 2 x 2 chroma, libjpeg's default, instead of full resolution
};

std::vector<std::uint8_t> write_jpeg(const JpegRecipe& recipe);

struct PngRecipe {
    int width = 0;
    int height = 0;
    int color_type = 0;  // a PNG_COLOR_TYPE_* value
    int bit_depth = 8;
    bool interlaced = false;
    // One value per channel per pixel at the file's bit depth (palette images: one index per pixel).
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette_rgb;  // 3 bytes per entry
    std::vector<std::uint8_t> trns_alpha;   // palette images: alpha per entry
    bool trns_colour = false;               // grey and RGB images: the colour below is transparent
    std::uint16_t trns_red = 0, trns_green = 0, trns_blue = 0, trns_grey = 0;
};

std::vector<std::uint8_t> write_png(const PngRecipe& recipe);

// Channels per pixel for a PNG colour type.
int png_channels(int color_type);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace texture_test
