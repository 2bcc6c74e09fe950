// Writing an X8R8G8B8 picture as an 8-bit RGB PNG file through libpng.
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace capture {
namespace {

// Turns 32-bit pixels into a PNG file and reports failures as text. write_png checks the size,
// packs the colours and opens the file, then write_rows drives libpng. On a libpng error this
// handler stores the message in the caller's string and jumps back into write_rows, since libpng
// does not allow it to return; write_png then adds the path and removes the file.
void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

// An empty handler keeps warnings quiet; with a null one libpng would print them to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng leaves it by longjmp on error.
bool write_rows(std::FILE* file, png_bytepp rows, int width, int height, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (!png) {
        *error = "libpng could not start a PNG file";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        *error = "libpng could not start a PNG file";
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // setjmp alone as the condition: the language allows it in few places, and an operand of || is not one.
    if (setjmp(png_jmpbuf(png))) {
        // Reached by the jump from on_png_error. Neither png nor info changes after setjmp, so
        // both still hold valid values here.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, std::span<const std::uint32_t> pixels, int width, int height,
               std::string& error) {
    // The cast makes the product a size_t: 70000 x 70000 would overflow an int. Surplus pixels are
    // accepted and ignored.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) {
        error = "no picture to write";
        return false;
    }
    std::vector<png_byte> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        // The casts keep the low eight bits, so 0x20C040 becomes 0x20, 0xC0, 0x40 and the top byte
        // is dropped.
        rgb[i * 3 + 0] = static_cast<png_byte>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<png_byte>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<png_byte>(pixels[i]);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // The rows point into rgb, which must stay alive and unresized until write_rows returns.
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = rgb.data() + static_cast<std::size_t>(y) * width * 3;

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = write_rows(file, rows.data(), width, height, &error);
    // Closing flushes buffered data, so a full disk may show up only here.
    const bool closed = std::fclose(file) == 0;
    if (written && !closed) error = path + ": " + std::strerror(errno);
    if (!written) error = path + ": " + error;
    if (!(written && closed)) std::remove(path.c_str());  // no truncated picture left behind
    return written && closed;
}

}  // namespace capture
