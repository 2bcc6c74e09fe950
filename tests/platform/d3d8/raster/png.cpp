// PNG output of test pictures through libpng, for looking at what a test rendered.
#include "canvas.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace raster_test {

// Writes the rows from y = 0 down as 8-bit RGB, converting one row at a time. The pitch counts
// pixels, not bytes. A false return after the file was opened can leave a partial file behind.
bool write_png(const std::string& path, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t pitch) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so this must run
    // before the calls below that can fail.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixels[y * pitch + x];
            // Each cast keeps only the low byte: 0xFF804020 is stored as 0x80, 0x40, 0x20, and the
            // top byte is dropped.
            row[3 * x] = static_cast<png_byte>(c >> 16);
            row[3 * x + 1] = static_cast<png_byte>(c >> 8);
            row[3 * x + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace raster_test
