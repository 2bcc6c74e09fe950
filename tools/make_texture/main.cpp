// make-texture: writes the water texture as a JPEG, and optionally a PNG preview of the same pixels.
#include "tools/make_texture/water_pattern.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}
#include <png.h>

namespace {

// Square although the surface is 60 by 20 units, so one pixel covers about 0.117 units across but
// 0.039 deep; water_pattern allows for that stretch.
constexpr int kSize = 512;
constexpr int kQuality = 88;

bool write_jpeg(const char* path, const std::vector<std::uint8_t>& rgb, int width, int height) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::perror(path);
        return false;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The standard handler prints the message and exits the process on a fatal library error, so a
    // false return covers only opening and closing the file.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that must be set first; quality and optimize_coding come after
    // because this call resets them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop; at width 512, row 2 starts
    // at byte 2 * 512 * 3 = 3072.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(file) != 0) {  // buffered bytes fail only here, on a full disk for one
        std::perror(path);
        return false;
    }
    return true;
}

bool write_png(const char* path, const std::vector<std::uint8_t>& rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The 0 means the samples are already 8-bit; the stride is 1536 bytes for 512 pixels, with no
    // padding between rows.
    if (!png_image_write_to_file(&image, path, 0, rgb.data(), width * 3, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* jpeg_path = nullptr;
    const char* png_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // A trailing --png without a value fails this test and, starting with a dash, reaches the
        // last branch, which clears jpeg_path and ends the loop so that usage is printed.
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png_path = argv[++i];
        else if (!jpeg_path && argv[i][0] != '-')
            jpeg_path = argv[i];
        else
            jpeg_path = nullptr, i = argc;
    }
    if (!jpeg_path) {
        std::fprintf(stderr, "usage: make-texture OUT.jpg [--png PREVIEW.png]\n"
                             "Writes the %d x %d water texture (to remake media/simplewater.jpg).\n",
                     kSize, kSize);
        return 2;
    }
    const std::vector<std::uint8_t> rgb = make_texture::water_pattern(kSize, kSize);
    if (!write_jpeg(jpeg_path, rgb, kSize, kSize))
        return 1;
    // The JPEG is already complete here, so a failed preview returns 1 but leaves it in place.
    if (png_path && !write_png(png_path, rgb, kSize, kSize))
        return 1;
    return 0;
}
