// Builds the test images and works out their expected pixels from the samples written, not from a decoder.
#include "platform/d3dx8/texture/fixtures.h"

#include <png.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace texture_test {
namespace {

// Nothing is masked, so each argument must be within 0 to 255 or it spills into the channel above.
// argb(255, 200, 40, 60) is 0xFFC8283C.
std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) { return (a << 24) | (r << 16) | (g << 8) | b; }

struct Rgb { unsigned r, g, b; };
// Amount of ink: 0 is none, 255 is full cover. Stored samples may be inverted, but these values
// never are.
struct Ink { unsigned c, m, y, k; };

// Light that survives ink: each channel is scaled by what its ink and the black leave.
Rgb from_ink(const Ink& ink) {
    // Adding 127 rounds the division to the nearest value. Cyan 20 with black 30 leaves (235 * 225
    // + 127) / 255 = 207 for red.
    auto through = [&](unsigned colour_ink) { return ((255 - colour_ink) * (255 - ink.k) + 127) / 255; };
    return {through(ink.c), through(ink.m), through(ink.y)};
}

// Scales the full range of a depth onto 0 to 255, rounding to nearest. At depth 2 the sample 1
// gives (255 + 1) / 3 = 85, and at depth 8 a sample comes back unchanged.
unsigned to_8bit(unsigned sample, int depth) {
    const unsigned max = (1u << depth) - 1;
    return (sample * 255 + max / 2) / max;
}

}  // namespace

// Order matters: the decode tests take entries 0 and 1 as their intact baseline and progressive
// files. Each name also ends up in a test name.
std::vector<JpegVariant> jpeg_variants() {
    return {
        {"baseline_colour", JpegStore::ycbcr, false, true},
        {"progressive_colour", JpegStore::ycbcr, true, true},
        {"baseline_rgb_store", JpegStore::rgb, false, true},
        {"baseline_grey", JpegStore::grey, false, true},
        {"progressive_grey", JpegStore::grey, true, true},
        {"cmyk_adobe_inverted", JpegStore::cmyk, false, true},
        {"cmyk_plain", JpegStore::cmyk, false, false},
        {"ycck_adobe_inverted", JpegStore::ycck, false, true},
        {"progressive_cmyk", JpegStore::cmyk, true, true},
        {"baseline_subsampled", JpegStore::ycbcr, false, true, true},
        {"progressive_subsampled", JpegStore::ycbcr, true, true, true},
    };
}

// The picture is two flat halves that meet at column 16, a multiple of the 8-pixel DCT block.
// Without subsampling no block contains both colours, which is why a small tolerance is enough for
// a lossy format.
Fixture make_jpeg_fixture(const JpegVariant& variant) {
    constexpr int width = 32, height = 16;
    const std::array<Rgb, 2> colours{Rgb{200, 40, 60}, Rgb{30, 120, 220}};
    const std::array<unsigned, 2> greys{180, 60};
    const std::array<Ink, 2> inks{Ink{20, 200, 150, 30}, Ink{210, 90, 10, 60}};

    Fixture f;
    f.name = std::string("jpeg_") + variant.name;
    f.width = width;
    f.height = height;
    // JPEG is lossy even at quality 100: colour conversion and the DCT round.
    f.tolerance = 4;
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.store = variant.store;
    recipe.progressive = variant.progressive;
    recipe.adobe_marker = variant.adobe_marker;
    recipe.subsample_chroma = variant.subsample_chroma;
    if (variant.subsample_chroma) {
        // One chroma sample covers two pixels, and the smoothing upsampler reaches one sample further.
        f.edge_column = 16;
        f.edge_margin = 3;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int block = x < 16 ? 0 : 1;
            switch (variant.store) {
            case JpegStore::grey:
                recipe.samples.push_back(static_cast<std::uint8_t>(greys[block]));
                f.expected.push_back(argb(255, greys[block], greys[block], greys[block]));
                break;
            case JpegStore::cmyk:
            case JpegStore::ycck: {
                // CMYK and YCCK start from the same inks and expect the same pixels, so the
                // variants differ only in how the file stores them.
                const Ink& ink = inks[block];
                // Adobe's convention stores 255 - ink; without its marker the inks are stored as they are.
                const bool inverted = variant.adobe_marker;
                // Only the stored samples are inverted: cyan 20 is written as 235 with the marker
                // and as 20 without. The expected colour comes from the ink itself and is the same
                // either way.
                for (unsigned v : {ink.c, ink.m, ink.y, ink.k})
                    recipe.samples.push_back(static_cast<std::uint8_t>(inverted ? 255 - v : v));
                const Rgb rgb = from_ink(ink);
                f.expected.push_back(argb(255, rgb.r, rgb.g, rgb.b));
                break;
            }
            // Covers both the YCbCr and the RGB store: the samples handed over are RGB in either
            // case, and so is the expected pixel.
            default: {
                const Rgb& c = colours[block];
                for (unsigned v : {c.r, c.g, c.b})
                    recipe.samples.push_back(static_cast<std::uint8_t>(v));
                f.expected.push_back(argb(255, c.r, c.g, c.b));
                break;
            }
            }
        }
    f.bytes = write_jpeg(recipe);
    return f;
}

// The decode tests pick rgb8 by its index, 11, so new entries belong after it. The trns flag is
// set only for types without an alpha channel, as PNG does not allow both.
std::vector<PngVariant> png_variants() {
    constexpr int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
                  RGBA = PNG_COLOR_TYPE_RGB_ALPHA, P = PNG_COLOR_TYPE_PALETTE;
    return {
        {"grey1", G, 1, false, false},          {"grey2", G, 2, false, false},
        {"grey4", G, 4, false, false},          {"grey8", G, 8, false, false},
        {"grey16", G, 16, false, false},        {"grey2_interlaced", G, 2, true, false},
        {"grey8_trns", G, 8, false, true},      {"grey16_trns", G, 16, false, true},
        {"grey_alpha8", GA, 8, false, false},   {"grey_alpha16", GA, 16, false, false},
        {"grey_alpha8_interlaced", GA, 8, true, false},
        {"rgb8", RGB, 8, false, false},         {"rgb16", RGB, 16, false, false},
        {"rgb8_interlaced", RGB, 8, true, false}, {"rgb8_trns", RGB, 8, false, true},
        {"rgb16_trns", RGB, 16, false, true},
        {"rgba8", RGBA, 8, false, false},       {"rgba16", RGBA, 16, false, false},
        {"rgba8_interlaced", RGBA, 8, true, false}, {"rgba16_interlaced", RGBA, 16, true, false},
        {"palette1", P, 1, false, false},       {"palette2", P, 2, false, false},
        {"palette4", P, 4, false, false},       {"palette8", P, 8, false, false},
        {"palette8_trns", P, 8, false, true},   {"palette2_trns_interlaced", P, 2, true, true},
        {"palette4_interlaced", P, 4, true, false},
    };
}

// An odd width makes rows of 1, 2 and 4-bit samples end in the middle of a byte: 13, 26 and 52
// bits. Handling of the leftover bits is thereby tested too.
Fixture make_png_fixture(const PngVariant& variant) {
    constexpr int width = 13, height = 11;
    Fixture f;
    f.name = std::string("png_") + variant.name;
    f.width = width;
    f.height = height;
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.color_type = variant.color_type;
    recipe.bit_depth = variant.bit_depth;
    recipe.interlaced = variant.interlaced;
    const int channels = png_channels(variant.color_type);
    const bool palette = variant.color_type == PNG_COLOR_TYPE_PALETTE;
    // The 8-bit palette gets 200 colours rather than 256, so it is shorter than the depth allows.
    // Samples are taken modulo levels, so no index goes past its end.
    const unsigned levels = palette ? std::min(1u << variant.bit_depth, 200u) : (1u << variant.bit_depth);
    // Spread the samples over the whole range, different per channel, so swapped or shifted channels show.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The plain sum never exceeds 229, which at 16 bits would turn into 0 or 1 after
                // scaling. Multiplying by 4099 spreads it: 7 becomes 28693, which scales to 112.
                const unsigned step = levels > 256 ? 4099u : 1u;
                const unsigned v = (static_cast<unsigned>(x * 7 + y * 13 + c * 5) * step) % levels;
                recipe.samples.push_back(static_cast<std::uint16_t>(v));
            }
    if (palette) {
        for (unsigned i = 0; i < levels; ++i) {
            // The odd multipliers give each index its own value in every channel, so a wrong index
            // shows. Entry 3 is 111, 222, 47.
            recipe.palette_rgb.push_back(static_cast<std::uint8_t>(i * 37 % 256));
            recipe.palette_rgb.push_back(static_cast<std::uint8_t>(255 - i * 11 % 256));
            recipe.palette_rgb.push_back(static_cast<std::uint8_t>(i * 101 % 256));
        }
        // Four colours get three alpha entries, 0, 29 and 58, and the fourth has none. Entry 0 is
        // thus fully transparent.
        if (variant.trns)  // fewer alpha entries than colours: the rest stay opaque
            for (unsigned i = 0; i < levels / 2 + 1 && i < levels; ++i)
                recipe.trns_alpha.push_back(static_cast<std::uint8_t>(i * 29 % 256));
    } else if (variant.trns) {
        // Make the colour of pixel (1, 0) the transparent one, so at least one pixel matches.
        recipe.trns_colour = true;
        // The samples are interleaved, so index channels is the first sample of the second pixel.
        const std::uint16_t* p = &recipe.samples[static_cast<std::size_t>(channels)];
        if (channels == 1)
            recipe.trns_grey = p[0];
        else
            recipe.trns_red = p[0], recipe.trns_green = p[1], recipe.trns_blue = p[2];
    }
    f.has_alpha = (variant.color_type & PNG_COLOR_MASK_ALPHA) != 0 || variant.trns;

    for (int i = 0; i < width * height; ++i) {
        const std::uint16_t* s = &recipe.samples[static_cast<std::size_t>(i * channels)];
        const int d = variant.bit_depth;
        std::uint32_t word = 0;
        switch (variant.color_type) {
        case PNG_COLOR_TYPE_PALETTE: {
            const unsigned idx = s[0];
            // An index past the end of the alpha list is opaque, which is how PNG treats a short
            // tRNS chunk.
            const unsigned a = idx < recipe.trns_alpha.size() ? recipe.trns_alpha[idx] : 255;
            word = argb(a, recipe.palette_rgb[idx * 3], recipe.palette_rgb[idx * 3 + 1], recipe.palette_rgb[idx * 3 + 2]);
            break;
        }
        case PNG_COLOR_TYPE_GRAY: {
            const unsigned g = to_8bit(s[0], d);
            // Compares the samples at full depth, before scaling. In a 16-bit image, a grey that
            // merely rounds to the same 8-bit value as the transparent one stays opaque.
            const bool clear = recipe.trns_colour && s[0] == recipe.trns_grey;
            word = argb(clear ? 0 : 255, g, g, g);
            break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
            const unsigned g = to_8bit(s[0], d);
            word = argb(to_8bit(s[1], d), g, g, g);
            break;
        }
        case PNG_COLOR_TYPE_RGB: {
            const bool clear =
                recipe.trns_colour && s[0] == recipe.trns_red && s[1] == recipe.trns_green && s[2] == recipe.trns_blue;
            word = argb(clear ? 0 : 255, to_8bit(s[0], d), to_8bit(s[1], d), to_8bit(s[2], d));
            break;
        }
        // Only RGBA is left here. Its alpha is the fourth sample in the file but the first
        // argument of argb.
        default:
            word = argb(to_8bit(s[3], d), to_8bit(s[0], d), to_8bit(s[1], d), to_8bit(s[2], d));
            break;
        }
        f.expected.push_back(word);
    }
    f.bytes = write_png(recipe);
    return f;
}

// The prefixes jpeg_ and png_ added by the two makers keep names distinct between the lists, which
// the test names built from them require.
std::vector<Fixture> all_fixtures() {
    std::vector<Fixture> out;
    for (const auto& v : jpeg_variants())
        out.push_back(make_jpeg_fixture(v));
    for (const auto& v : png_variants())
        out.push_back(make_png_fixture(v));
    return out;
}

// The checksum PNG chunks carry, computed here bit by bit without a table. It starts from all ones
// and is inverted at the end, so empty input gives 0.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // One round per bit. 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the constant is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {
// High byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D. The caller provides four
// writable bytes.
void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}
}  // namespace

// Returns the offset of the data of the first chunk with this type, or 0 if there is none. 0
// cannot be a real result: the signature and the chunk header put the earliest data at 16.
std::size_t png_chunk_data(const std::vector<std::uint8_t>& png, const char type[4]) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                     (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return at + 8;
        // Length, type and CRC take 12 bytes around the data. From IHDR at 8, with 13 bytes of
        // data, the next chunk is at 33.
        at += 12 + length;
    }
    return 0;
}

std::vector<std::uint8_t> with_png_size(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
    const std::size_t data = png_chunk_data(png, "IHDR");
    if (data == 0)
        throw std::runtime_error("no IHDR");
    put_be32(&png[data], width);
    put_be32(&png[data + 4], height);
    // The CRC covers the type and the 13 data bytes, so it starts four bytes before the data.
    // Without the new value a decoder could reject the file for its checksum and never look at the
    // size.
    put_be32(&png[data + 13], crc32(&png[data - 4], 4 + 13));
    return png;
}

std::vector<std::uint8_t> with_jpeg_size(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height) {
    // The bound keeps i + 8, the last byte written, inside the file. Both frame headers in use are
    // accepted: C0 for baseline, C2 for progressive.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // Marker, length and precision take five bytes, and then height comes before width. A
            // height of 60000 is stored as EA 60.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    // Throwing keeps a test from going on with a file that was never changed.
    throw std::runtime_error("no frame header");
}

std::vector<std::uint8_t> with_png_chunk(std::vector<std::uint8_t> png, const char type[4], const std::string& data,
                                         bool good_crc) {
    const std::size_t ihdr = png_chunk_data(png, "IHDR");
    if (ihdr == 0)
        throw std::runtime_error("no IHDR");
    std::vector<std::uint8_t> chunk(12 + data.size());
    put_be32(&chunk[0], static_cast<std::uint32_t>(data.size()));
    std::memcpy(&chunk[4], type, 4);
    std::memcpy(&chunk[8], data.data(), data.size());
    const std::uint32_t crc = crc32(&chunk[4], 4 + data.size());
    // The inverted checksum differs from the right one in every bit, so the bad variant can never
    // match by chance.
    put_be32(&chunk[8 + data.size()], good_crc ? crc : ~crc);
    // Skips the 13 data bytes and the CRC of IHDR. The new chunk comes second, at offset 33,
    // because IHDR has to stay first.
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(ihdr + 13 + 4), chunk.begin(), chunk.end());
    return png;
}

std::vector<std::uint8_t> with_bytes_before_jpeg_marker(std::vector<std::uint8_t> jpeg, std::uint8_t marker,
                                                        const std::vector<std::uint8_t>& bytes) {
    // Starts after the opening marker and stops at the first match, so later markers of the same
    // kind are untouched. The bytes go in ahead of the FF, leaving the marker itself whole.
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {
            jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin(), bytes.end());
            return jpeg;
        }
    throw std::runtime_error("no such marker");
}

}  // namespace texture_test
