// JPEG decoding through libjpeg: baseline and progressive; grey, colour and CMYK/YCCK brought to A8R8G8B8.
#include "d3dx8/texture/image.h"

#include <d3dx8.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace d3dx8::texture {
namespace {

// A progressive file may hold any number of scans, each a full pass over the coefficients; real encoders
// write about ten. Bounding them keeps a hostile file from costing minutes.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is also a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
    bool too_many_scans;
};

// Everything libjpeg touches, in one plain record: the functions that set a jump point hold no objects
// with destructors, so the longjmp out of libjpeg skips nothing.
struct Job {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    bool created;
    bool cmyk_inverted;
};

[[noreturn]] void give_up(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void on_error_exit(j_common_ptr cinfo) { give_up(cinfo); }

// Warnings are how libjpeg reports damaged data it papers over (a truncated file becomes grey); a texture
// loader must not show that, so the damage ones end the decode. Trace messages and harmless warnings about
// metadata are dropped, and nothing is ever printed.
void on_emit_message(j_common_ptr cinfo, int msg_level) {
    if (msg_level >= 0)
        return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC)
        return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (code == JWRN_JPEG_EOF)
        err->truncated = true;
    give_up(cinfo);
}

void on_output_message(j_common_ptr) {}

void on_progress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        err->too_many_scans = true;
        std::longjmp(err->jump, 1);
    }
}

bool read_header(Job& job, const std::uint8_t* data, std::size_t size) {
    job.cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = on_error_exit;
    job.err.pub.emit_message = on_emit_message;
    job.err.pub.output_message = on_output_message;
    if (setjmp(job.err.jump))
        return false;
    jpeg_create_decompress(&job.cinfo);
    job.created = true;
    job.progress.progress_monitor = on_progress;
    job.cinfo.progress = &job.progress;
    jpeg_mem_src(&job.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&job.cinfo, TRUE);
    switch (job.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        job.cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:  // libjpeg takes YCCK back to CMYK; the step to RGB is ours
        job.cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        job.cinfo.out_color_space = JCS_RGB;
        break;
    }
    // Adobe's writers store CMYK inverted (0 = full ink) and mark the file with their APP14 segment.
    job.cmyk_inverted = job.cinfo.saw_Adobe_marker;
    return true;
}

std::uint32_t argb(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

void convert_row(const Job& job, const JSAMPLE* in, std::uint32_t* out) {
    const JDIMENSION width = job.cinfo.output_width;
    switch (job.cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        for (JDIMENSION x = 0; x < width; ++x)
            out[x] = argb(in[x], in[x], in[x]);
        break;
    case JCS_CMYK:
        for (JDIMENSION x = 0; x < width; ++x, in += 4) {
            // With inverted samples each one is already the light left by its ink: (255 - C) is stored as C.
            unsigned c = in[0], m = in[1], y = in[2], k = in[3];
            if (!job.cmyk_inverted) {
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            }
            out[x] = argb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
        }
        break;
    default:
        for (JDIMENSION x = 0; x < width; ++x, in += 3)
            out[x] = argb(in[0], in[1], in[2]);
        break;
    }
}

bool decompress(Job& job, JSAMPLE* row, std::uint32_t* out, std::uint32_t width, std::uint32_t height) {
    if (setjmp(job.err.jump))
        return false;
    jpeg_start_decompress(&job.cinfo);
    const int components = job.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : job.cinfo.out_color_space == JCS_CMYK ? 4 : 3;
    if (job.cinfo.output_width != width || job.cinfo.output_height != height ||
        job.cinfo.output_components != components) {
        std::snprintf(job.err.message, sizeof job.err.message, "unexpected output layout");
        return false;
    }
    while (job.cinfo.output_scanline < height) {
        const JDIMENSION y = job.cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&job.cinfo, rows, 1) != 1) {
            // The memory source never suspends; no row means the data ran out.
            job.err.truncated = true;
            return false;
        }
        convert_row(job, row, out + static_cast<std::size_t>(y) * width);
    }
    jpeg_finish_decompress(&job.cinfo);
    return true;
}

DecodeError failure(const Job& job) {
    if (job.err.truncated)
        return {D3DXERR_INVALIDDATA, "truncated JPEG data"};
    if (job.err.too_many_scans)
        return {D3DXERR_INVALIDDATA, "corrupt JPEG data (more than " + std::to_string(kMaxScans) + " scans)"};
    std::string text = job.err.message;
    // libjpeg's damage warnings carry their own prefix; the reason says it once.
    if (constexpr std::string_view prefix = "Corrupt JPEG data: "; text.starts_with(prefix))
        text.erase(0, prefix.size());
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    // The memory manager fails for want of memory, or of a backing store when JPEGMEM caps what it may take.
    const int code = job.cinfo.err ? job.cinfo.err->msg_code : 0;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        return {E_OUTOFMEMORY, "not enough memory for the JPEG data (" + text + ")"};
    return {D3DXERR_INVALIDDATA, "corrupt JPEG data (" + text + ")"};
}

// Owns the libjpeg state for the C++ side: destroying it frees every pool libjpeg allocated.
struct JobOwner {
    Job job{};
    JobOwner() = default;
    JobOwner(const JobOwner&) = delete;
    JobOwner& operator=(const JobOwner&) = delete;
    ~JobOwner() {
        if (job.created)
            jpeg_destroy_decompress(&job.cinfo);
    }
};

}  // namespace

DecodeResult decode_jpeg(std::span<const std::uint8_t> bytes, const Limits& limits) {
    JobOwner owner;
    Job& job = owner.job;
    if (!read_header(job, bytes.data(), bytes.size()))
        return failure(job);
    const std::uint32_t width = job.cinfo.image_width;
    const std::uint32_t height = job.cinfo.image_height;
    if (auto error = check_size(width, height, limits))
        return *error;

    Image image;
    image.width = width;
    image.height = height;
    image.has_alpha = false;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 4);
    if (!decompress(job, row.data(), image.pixels.data(), width, height))
        return failure(job);
    return image;
}

}  // namespace d3dx8::texture
