// Encoders for test images: libjpeg to memory, libpng through a write callback into a byte vector.
#include "platform/d3dx8/texture/image_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}
#include <png.h>

namespace texture_test {

// Turns recipes into JPEG and PNG bytes held in memory, and writes byte ranges to disk. The JPEG
// path sets up libjpeg in a fixed order, feeds it one scanline at a time and copies the finished
// buffer out. The PNG path packs whole rows to the file's bit depth first, then lets libpng pull
// them and hand back its output in pieces. Neither path checks the sample count, so a recipe must
// hold width x height x channels values. An encoder error ends the process, while a failed file
// write throws.
std::vector<std::uint8_t> write_jpeg(const JpegRecipe& recipe) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);  // a broken writer is a broken test: libjpeg's exit is fine here
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // With a null start buffer libjpeg allocates its own and replaces it as the output grows. The
    // pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(recipe.width);
    cinfo.image_height = static_cast<JDIMENSION>(recipe.height);
    switch (recipe.store) {
    case JpegStore::grey:
        cinfo.in_color_space = JCS_GRAYSCALE, cinfo.input_components = 1;
        break;
    case JpegStore::cmyk:
    case JpegStore::ycck:
        cinfo.in_color_space = JCS_CMYK, cinfo.input_components = 4;
        break;
    default:
        cinfo.in_color_space = JCS_RGB, cinfo.input_components = 3;
        break;
    }
    // Reads in_color_space, so the switch above has to come first. It stores RGB input as YCbCr,
    // and leaves grey and CMYK as they are.
    jpeg_set_defaults(&cinfo);
    // Only the stores that differ from those defaults need a call: RGB kept unconverted, and CMYK
    // input turned into YCCK.
    switch (recipe.store) {
    case JpegStore::rgb:
        jpeg_set_colorspace(&cinfo, JCS_RGB);
        break;
    case JpegStore::ycck:
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
        break;
    default:
        break;
    }
    // Choosing a colour space also sets this flag, so the recipe's choice would be lost if it were
    // applied earlier.
    if (recipe.store == JpegStore::cmyk || recipe.store == JpegStore::ycck)
        cinfo.write_Adobe_marker = recipe.adobe_marker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    // The defaults sample the first component 2 x 2 against 1 x 1 for chroma. Making every factor
    // 1 stores all components at full resolution.
    if (!recipe.subsample_chroma)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    // The scan script depends on the component count and the stored colour space, so both must be
    // settled by now.
    if (recipe.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(recipe.width) * static_cast<std::size_t>(cinfo.input_components);
    std::vector<std::uint8_t> row(stride);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the next
    // row. The copy is there because libjpeg takes rows through non-const pointers.
    while (cinfo.next_scanline < cinfo.image_height) {
        std::copy_n(recipe.samples.begin() + static_cast<std::ptrdiff_t>(cinfo.next_scanline * stride), stride, row.begin());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + out_size);
    jpeg_destroy_compress(&cinfo);
    // jpeg_destroy_compress does not free the memory destination's buffer; it belongs to the
    // caller.
    std::free(out);
    return bytes;
}

int png_channels(int color_type) {
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

namespace {

// The io pointer is the vector given to png_set_write_fn. libpng calls this many times, in file
// order.
void append(png_structp png, png_bytep data, std::size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flush(png_structp) {}

// A writer that fails is a broken test fixture; stop at once rather than jump over live objects.
[[noreturn]] void writer_error(png_structp, png_const_charp message) {
    std::fprintf(stderr, "libpng could not write a test image: %s\n", message);
    std::abort();
}

// Packs one row of samples at the file's depth, most significant bits first, 16-bit big-endian.
std::vector<png_byte> pack_row(const PngRecipe& recipe, int y) {
    const int channels = png_channels(recipe.color_type);
    const std::size_t count = static_cast<std::size_t>(recipe.width) * static_cast<std::size_t>(channels);
    const std::uint16_t* in = recipe.samples.data() + static_cast<std::size_t>(y) * count;
    // Rounds up to whole bytes: 13 one-bit samples give (13 + 7) / 8 = 2. The zero fill matters,
    // because packed samples are ORed in and the padding bits stay 0.
    std::vector<png_byte> row((count * static_cast<std::size_t>(recipe.bit_depth) + 7) / 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (recipe.bit_depth == 16) {
            row[2 * i] = static_cast<png_byte>(in[i] >> 8);
            row[2 * i + 1] = static_cast<png_byte>(in[i] & 0xFF);
        } else if (recipe.bit_depth == 8) {
            row[i] = static_cast<png_byte>(in[i]);
        } else {
            // At 2 bits, sample 5 starts at bit 10, so it goes into byte 1 shifted left by 8 - 2 -
            // 2 = 4. A sample too large for the depth would spill into its neighbours.
            const std::size_t bit = i * static_cast<std::size_t>(recipe.bit_depth);
            const int shift = 8 - recipe.bit_depth - static_cast<int>(bit % 8);
            row[bit / 8] = static_cast<png_byte>(row[bit / 8] | (in[i] << shift));
        }
    }
    return row;
}

}  // namespace

std::vector<std::uint8_t> write_png(const PngRecipe& recipe) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, writer_error, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, append, flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(recipe.width), static_cast<png_uint_32>(recipe.height),
                 recipe.bit_depth, recipe.color_type, recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < recipe.palette_rgb.size(); i += 3)
        palette.push_back({recipe.palette_rgb[i], recipe.palette_rgb[i + 1], recipe.palette_rgb[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 trns_colour{0, recipe.trns_red, recipe.trns_green, recipe.trns_blue, recipe.trns_grey};
    if (!recipe.trns_alpha.empty())
        png_set_tRNS(png, info, recipe.trns_alpha.data(), static_cast<int>(recipe.trns_alpha.size()), nullptr);
    else if (recipe.trns_colour)
        png_set_tRNS(png, info, nullptr, 0, &trns_colour);
    // libpng keeps only the row pointers, so these vectors must live until png_write_png returns.
    // It takes full rows even for Adam7 and splits the passes itself.
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> row_pointers;
    for (int y = 0; y < recipe.height; ++y)
        rows.push_back(pack_row(recipe, y));
    for (auto& row : rows)
        row_pointers.push_back(row.data());
    png_set_rows(png, info, row_pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace texture_test
