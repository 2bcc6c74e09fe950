// PNG decoding through libpng: every colour type and bit depth, palettes, tRNS and interlacing, to A8R8G8B8.
#include "d3dx8/texture/image.h"

#include <d3dx8.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <png.h>

namespace d3dx8::texture {
namespace {

// Everything libpng touches, in one plain record: the functions that set a jump point hold no objects
// with destructors, so the longjmp out of libpng skips nothing.
struct Job {
    png_structp png;
    png_infop info;
    std::jmp_buf jump;
    char message[200];
    bool truncated;
    bool out_of_memory;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
    png_uint_32 width;
    png_uint_32 height;
    bool has_alpha;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* job = static_cast<Job*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message ? message : "");
    std::longjmp(job->jump, 1);
}

// libpng allocates through operator new, as the rest of the loader does. It reports a refusal as an error
// like any other, so the refusal is noted here.
png_voidp on_malloc(png_structp png, png_alloc_size_t size) {
    void* block = ::operator new(size, std::nothrow);
    if (!block)
        static_cast<Job*>(png_get_mem_ptr(png))->out_of_memory = true;
    return block;
}

void on_free(png_structp, png_voidp block) { ::operator delete(block); }

// libpng's own warning printer writes to stderr; a loader reports only through its result.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, std::size_t count) {
    auto* job = static_cast<Job*>(png_get_io_ptr(png));
    if (count > job->size - job->offset) {
        job->truncated = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, job->data + job->offset, count);
    job->offset += count;
}

bool read_header(Job& job) {
    // Set before creation too: libpng reports a failure to create through the same handler.
    if (setjmp(job.jump))
        return false;
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning, &job, on_malloc, on_free);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    if (!job.info) {
        job.out_of_memory = true;
        std::snprintf(job.message, sizeof job.message, "cannot make the reader");
        return false;
    }
    // The device's limit is checked by the caller with its own message; libpng's lower default would
    // speak first.
    png_set_user_limits(job.png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Only the chunks that make the picture are read; the rest are skipped unread. libpng makes an
    // ancillary chunk's buffer before it reads the data, as long as any length a damaged file claims.
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(job.png, &job, on_read);
    png_read_info(job.png, job.info);
    job.width = png_get_image_width(job.png, job.info);
    job.height = png_get_image_height(job.png, job.info);
    return true;
}

// Asks libpng for 8-bit RGBA whatever the file holds, then reads every row (all passes when interlaced).
bool read_pixels(Job& job, png_bytep* rows) {
    if (setjmp(job.jump))
        return false;
    png_structp png = job.png;
    png_infop info = job.info;
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    job.has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns;
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns)
        png_set_tRNS_to_alpha(png);
    if (bit_depth == 16)
        png_set_scale_16(png);  // rounds to nearest, where stripping the low byte would truncate
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    if (!job.has_alpha)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(job.width) * 4) {
        std::snprintf(job.message, sizeof job.message, "unexpected row layout");
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);  // reaches IEND, so a file cut after its pixel data is still caught
    return true;
}

DecodeError failure(const Job& job) {
    if (job.out_of_memory)
        return {E_OUTOFMEMORY, std::string("not enough memory for the PNG data (") + job.message + ")"};
    if (job.truncated)
        return {D3DXERR_INVALIDDATA, "truncated PNG data"};
    return {D3DXERR_INVALIDDATA, std::string("corrupt PNG data (") + job.message + ")"};
}

struct JobOwner {
    Job job{};
    JobOwner() = default;
    JobOwner(const JobOwner&) = delete;
    JobOwner& operator=(const JobOwner&) = delete;
    ~JobOwner() {
        if (job.png)
            png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    }
};

}  // namespace

DecodeResult decode_png(std::span<const std::uint8_t> bytes, const Limits& limits) {
    JobOwner owner;
    Job& job = owner.job;
    job.data = bytes.data();
    job.size = bytes.size();
    if (!read_header(job))
        return failure(job);
    if (auto error = check_size(job.width, job.height, limits))
        return *error;

    Image image;
    image.width = job.width;
    image.height = job.height;
    image.pixels.resize(static_cast<std::size_t>(job.width) * job.height);
    // libpng writes R, G, B, A bytes into the words; they become A8R8G8B8 values below.
    auto* bytes_out = reinterpret_cast<png_bytep>(image.pixels.data());
    std::vector<png_bytep> rows(job.height);
    for (png_uint_32 y = 0; y < job.height; ++y)
        rows[y] = bytes_out + static_cast<std::size_t>(y) * job.width * 4;
    if (!read_pixels(job, rows.data()))
        return failure(job);
    image.has_alpha = job.has_alpha;
    for (auto& word : image.pixels) {
        std::uint8_t rgba[4];
        std::memcpy(rgba, &word, 4);
        word = (std::uint32_t{rgba[3]} << 24) | (std::uint32_t{rgba[0]} << 16) | (std::uint32_t{rgba[1]} << 8) | rgba[2];
    }
    return image;
}

}  // namespace d3dx8::texture
