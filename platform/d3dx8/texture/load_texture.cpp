// The D3DX texture loaders: read the bytes, decode them, and fill a new texture through the device.
#include "d3dx8/texture/image.h"

#include <d3dx8.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace d3dx8::texture {
namespace {

// Files are read whole before decoding; anything this large cannot be a texture the device accepts.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

thread_local std::string t_last_error;

HRESULT fail(const std::string& name, HRESULT code, const std::string& reason) {
    t_last_error = name + ": " + reason;
    return code;
}

struct FileBytes {
    std::vector<std::uint8_t> bytes;
    HRESULT code = S_OK;
    std::string reason;
};

// A descriptor that closes itself; the only resource of the read.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string errno_text(int error) { return std::strerror(error); }

FileBytes read_file(const char* path) {
    FileBytes out;
    // Non-blocking, or opening a pipe would wait for a writer before it could be refused.
    Descriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        const int error = errno;
        out.code = error == ENOENT || error == ENOTDIR ? D3DERR_NOTFOUND : D3DERR_INVALIDCALL;
        out.reason = "cannot open (" + errno_text(error) + ")";
        return out;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        out.code = D3DERR_INVALIDCALL;
        out.reason = "cannot read (" + errno_text(errno) + ")";
        return out;
    }
    if (S_ISDIR(info.st_mode)) {
        out.code = D3DERR_INVALIDCALL;
        out.reason = "is a directory";
        return out;
    }
    // Devices and pipes may never end; a texture is a file.
    if (!S_ISREG(info.st_mode)) {
        out.code = D3DERR_INVALIDCALL;
        out.reason = "not a regular file";
        return out;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        out.code = D3DXERR_INVALIDDATA;
        out.reason = "file is too large to be a texture";
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < out.bytes.size()) {
        const ssize_t got = ::read(file.fd, out.bytes.data() + done, out.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            out.code = D3DERR_INVALIDCALL;
            out.reason = "cannot read (" + errno_text(errno) + ")";
            return out;
        }
        if (got == 0)
            break;  // the file shrank while being read: decode what is there
        done += static_cast<std::size_t>(got);
    }
    out.bytes.resize(done);
    return out;
}

// What the extended call asks for, after the defaults have been resolved.
struct Request {
    UINT width;
    UINT height;
    UINT mip_levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    D3DCOLOR color_key;
};

// Next mip level by a 2 x 2 box. Where a size is odd the last texel's box takes three rows or columns, so
// that every texel of the level above is counted; a size of 1 stays 1.
Image half_size(const Image& src) {
    Image dst;
    dst.width = std::max<std::uint32_t>(1, src.width / 2);
    dst.height = std::max<std::uint32_t>(1, src.height / 2);
    dst.has_alpha = src.has_alpha;
    dst.pixels.resize(static_cast<std::size_t>(dst.width) * dst.height);
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        const std::uint32_t y0 = 2 * y, y1 = y + 1 == dst.height ? src.height - 1 : 2 * y + 1;
        for (std::uint32_t x = 0; x < dst.width; ++x) {
            const std::uint32_t x0 = 2 * x, x1 = x + 1 == dst.width ? src.width - 1 : 2 * x + 1;
            const std::uint32_t count = (x1 - x0 + 1) * (y1 - y0 + 1);
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t sum = 0;
                for (std::uint32_t py = y0; py <= y1; ++py)
                    for (std::uint32_t px = x0; px <= x1; ++px)
                        sum += (src.pixels[std::size_t{py} * src.width + px] >> shift) & 0xFFu;
                out |= ((sum + count / 2) / count) << shift;
            }
            dst.pixels[std::size_t{y} * dst.width + x] = out;
        }
    }
    return dst;
}

HRESULT fill_level(IDirect3DTexture8* texture, UINT level, const Image& image, D3DFORMAT format) {
    D3DSURFACE_DESC desc{};
    if (HRESULT hr = texture->GetLevelDesc(level, &desc); FAILED(hr))
        return hr;
    if (desc.Width != image.width || desc.Height != image.height)
        return E_FAIL;
    D3DLOCKED_RECT locked{};
    if (HRESULT hr = texture->LockRect(level, &locked, nullptr, 0); FAILED(hr))
        return hr;
    // X8R8G8B8 leaves its top byte undefined; 0xFF keeps it equal to what the picture means.
    const std::uint32_t force_alpha = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch;
        const std::uint32_t* src = image.pixels.data() + std::size_t{y} * image.width;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint32_t word = src[x] | force_alpha;
            std::memcpy(row + std::size_t{x} * 4, &word, 4);
        }
    }
    return texture->UnlockRect(level);
}

HRESULT create_from_image(IDirect3DDevice8* device, Image image, const Request& request, const std::string& name,
                          IDirect3DTexture8** out) {
    if (request.color_key != 0) {
        // A colour key turns the matching colour into transparent black; the texture needs alpha for it
        // whether or not any pixel matched, so the format does not depend on the picture.
        for (auto& pixel : image.pixels)
            if (pixel == request.color_key)
                pixel = 0;
        image.has_alpha = true;
    }
    D3DFORMAT format = request.format;
    if (format == D3DFMT_UNKNOWN)
        format = image.has_alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;

    IDirect3DTexture8* texture = nullptr;
    if (HRESULT hr = device->CreateTexture(image.width, image.height, request.mip_levels, request.usage, format,
                                           request.pool, &texture);
        FAILED(hr) || !texture)
        return fail(name, FAILED(hr) ? hr : E_FAIL, "the device refused a " + std::to_string(image.width) + " x " +
                                                          std::to_string(image.height) + " texture");
    const DWORD levels = texture->GetLevelCount();
    HRESULT hr = S_OK;
    try {
        for (DWORD level = 0; level < levels && SUCCEEDED(hr); ++level) {
            if (level > 0)
                image = half_size(image);
            hr = fill_level(texture, level, image, format);
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;  // a smaller level could not be made: the texture must not outlive the call
    }
    if (FAILED(hr)) {
        texture->Release();
        return fail(name, hr, "cannot fill the texture");
    }
    *out = texture;
    t_last_error.clear();
    return S_OK;
}

HRESULT load(IDirect3DDevice8* device, std::span<const std::uint8_t> bytes, const std::string& name,
             const Request& request, D3DXIMAGE_INFO* info, IDirect3DTexture8** out) {
    D3DCAPS8 caps{};
    if (HRESULT hr = device->GetDeviceCaps(&caps); FAILED(hr))
        return fail(name, hr, "cannot read the device's capabilities");
    DecodeResult decoded = decode_image(bytes, Limits{caps.MaxTextureWidth, caps.MaxTextureHeight});
    if (auto* error = std::get_if<DecodeError>(&decoded))
        return fail(name, error->code, error->reason);
    Image& image = std::get<Image>(decoded);
    // No resampling: a texture is exactly the file's size, and an explicit size must agree with it. The
    // device takes any size up to its caps, so rounding to a power of two would only blur the picture
    // and move its texels off the ones point sampling picks.
    if ((request.width != 0 && request.width != image.width) || (request.height != 0 && request.height != image.height))
        return fail(name, D3DERR_INVALIDCALL,
                    "resizing is not supported (the file is " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + ")");
    if (info) {
        info->Width = image.width;
        info->Height = image.height;
        info->Depth = 1;
        info->MipLevels = 1;
        info->Format = image.has_alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        info->ResourceType = D3DRTYPE_TEXTURE;
        switch (sniff_format(bytes)) {
        case FileFormat::png: info->ImageFileFormat = D3DXIFF_PNG; break;
        case FileFormat::bmp: info->ImageFileFormat = D3DXIFF_BMP; break;
        default: info->ImageFileFormat = D3DXIFF_JPG; break;
        }
    }
    return create_from_image(device, std::move(image), request, name, out);
}

// Resolves the extended call's defaults and refuses what this loader cannot honour.
bool resolve(UINT width, UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
             D3DCOLOR color_key, Request& request, std::string& reason) {
    request.width = width == D3DX_DEFAULT ? 0 : width;
    request.height = height == D3DX_DEFAULT ? 0 : height;
    request.mip_levels = mip_levels == D3DX_DEFAULT ? 0 : mip_levels;  // 0 asks the device for a full chain
    request.usage = usage;
    request.pool = pool;
    request.color_key = color_key;
    if (format != D3DFMT_UNKNOWN && format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
        reason = "only A8R8G8B8 and X8R8G8B8 textures can be loaded";
        return false;
    }
    request.format = format;
    return true;
}

HRESULT load_file(IDirect3DDevice8* device, LPCSTR path, const Request& request, D3DXIMAGE_INFO* info,
                  IDirect3DTexture8** out) {
    FileBytes file = read_file(path);
    if (FAILED(file.code))
        return fail(path, file.code, file.reason);
    return load(device, file.bytes, path, request, info, out);
}

// The whole of a call, so that running out of memory anywhere in it, the error text included, is
// reported rather than thrown. That report allocates nothing: its text fits the string's own storage.
HRESULT guarded(auto&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        t_last_error = "out of memory";
        return E_OUTOFMEMORY;
    }
}

constexpr const char* kMemoryName = "(memory)";

}  // namespace
}  // namespace d3dx8::texture

using namespace d3dx8::texture;

HRESULT WINAPI D3DXCreateTextureFromFileExA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD /*Filter*/, DWORD /*MipFilter*/, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* /*pPalette*/,
                                            IDirect3DTexture8** ppTexture) {
    if (ppTexture)
        *ppTexture = nullptr;
    return guarded([&] {
        const std::string name = pSrcFile ? pSrcFile : "(null)";
        if (!pDevice || !pSrcFile || !ppTexture)
            return fail(name, D3DERR_INVALIDCALL, "null device, file name or texture pointer");
        Request request{};
        std::string reason;
        if (!resolve(Width, Height, MipLevels, Usage, Format, Pool, ColorKey, request, reason))
            return fail(name, D3DERR_INVALIDCALL, reason);
        return load_file(pDevice, pSrcFile, request, pSrcInfo, ppTexture);
    });
}

HRESULT WINAPI D3DXCreateTextureFromFileA(IDirect3DDevice8* pDevice, LPCSTR pSrcFile, IDirect3DTexture8** ppTexture) {
    return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                        nullptr, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 IDirect3DTexture8** ppTexture) {
    if (ppTexture)
        *ppTexture = nullptr;
    return guarded([&] {
        if (!pDevice || (!pSrcData && SrcDataSize != 0) || !ppTexture)
            return fail(kMemoryName, D3DERR_INVALIDCALL, "null device, data or texture pointer");
        const Request request{0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0};
        const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(pSrcData), SrcDataSize);
        return load(pDevice, bytes, kMemoryName, request, nullptr, ppTexture);
    });
}

LPCSTR WINAPI D3DXGetLastTextureError() { return t_last_error.c_str(); }
