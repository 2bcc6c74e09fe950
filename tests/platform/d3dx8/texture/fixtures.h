// Test images in every variant the loader reads, with the pixels each must decode to, and byte patches.
#pragma once

#include "platform/d3dx8/texture/image_writer.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace texture_test {

// A file and what it shows: A8R8G8B8 words row by row, and how far a lossy format may stray per channel.
struct Fixture {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    bool has_alpha = false;
    std::vector<std::uint32_t> expected;
    int tolerance = 0;
    // Columns this close to x = edge_column are not compared: an upsampler may blend across them.
    int edge_column = 0;
    int edge_margin = -1;
};

// Test names say which fixture; gtest would otherwise print its bytes.
inline void PrintTo(const Fixture& f, std::ostream* out) { *out << f.name; }

struct JpegVariant {
    const char* name;
    JpegStore store;
    bool progressive;
    bool adobe_marker;
    bool subsample_chroma = false;
};
std::vector<JpegVariant> jpeg_variants();
// 32 x 16: two flat 16 x 16 blocks on block boundaries, so only rounding separates the decoded pixels from
// the colours written (and, with subsampled chroma, the upsampler's blend at the edge between them).
Fixture make_jpeg_fixture(const JpegVariant& variant);

struct PngVariant {
    const char* name;
    int color_type;
    int bit_depth;
    bool interlaced;
    bool trns;
};
std::vector<PngVariant> png_variants();
// 13 x 11, odd in both directions so that packed rows end mid-byte and every interlace pass is partial.
Fixture make_png_fixture(const PngVariant& variant);

// Every variant of both formats.
std::vector<Fixture> all_fixtures();

// Byte surgery for the error cases.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
// Rewrites the IHDR size of a PNG and its CRC, so that only the size is wrong.
std::vector<std::uint8_t> with_png_size(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height);
// Rewrites the frame header size of a JPEG.
std::vector<std::uint8_t> with_jpeg_size(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height);
// Inserts a chunk after IHDR, with its CRC right or deliberately wrong.
std::vector<std::uint8_t> with_png_chunk(std::vector<std::uint8_t> png, const char type[4], const std::string& data,
                                         bool good_crc);
// Inserts bytes just before the first marker of the given code (0xDA: start of scan).
std::vector<std::uint8_t> with_bytes_before_jpeg_marker(std::vector<std::uint8_t> jpeg, std::uint8_t marker,
                                                        const std::vector<std::uint8_t>& bytes);
// Offset of the first byte of a PNG chunk's data, or 0.
std::size_t png_chunk_data(const std::vector<std::uint8_t>& png, const char type[4]);

}  // namespace texture_test
