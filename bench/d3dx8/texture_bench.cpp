// Loading the shipped 512 x 512 texture: the JPEG decode alone, and the whole load with its mip chain.
#include "d3dx8/texture/image.h"
#include "support/headless_window.h"

#include <benchmark/benchmark.h>
#include <d3d8.h>
#include <d3dx8.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Starting from WATER_SOURCE_DIR means the file is not looked up by a bare name in the working
// directory.
const std::string kTexture = std::string(WATER_SOURCE_DIR) + "/media/simplewater.jpg";

// Binary mode keeps the JPEG bytes unchanged. A file that cannot be opened gives an empty vector,
// not an error.
std::vector<std::uint8_t> shipped_bytes() {
    std::ifstream in(kTexture, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Device {
    testsupport::HeadlessWindow window;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = nullptr;
    // The window and the Direct3D object are initialised before this body runs, so both can be
    // used here. If either creation step fails, device stays null, and users of the struct must
    // test for that.
    Device() {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window.hwnd();
        pp.Windowed = TRUE;
        if (d3d)
            d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.hwnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &pp, &device);
    }
    // The window member is destroyed after this body, so it outlives the device that presents to
    // it.
    ~Device() {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
};

void BM_DecodeShippedJpeg(benchmark::State& state) {
    const auto bytes = shipped_bytes();
    for (auto _ : state) {
        auto result = d3dx8::texture::decode_image(bytes, {4096, 4096});
        if (!std::holds_alternative<d3dx8::texture::Image>(result))
            state.SkipWithError("the shipped texture did not decode");
        benchmark::DoNotOptimize(result);
    }
    // Throughput counts decoded pixels, not compressed input: 512 * 512 * 4 = 1,048,576 bytes per
    // iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_DecodeShippedJpeg)->Unit(benchmark::kMillisecond);

void BM_LoadShippedTextureFromFile(benchmark::State& state) {
    Device d;
    if (!d.device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        IDirect3DTexture8* texture = nullptr;
        if (FAILED(D3DXCreateTextureFromFileA(d.device, kTexture.c_str(), &texture))) {
            state.SkipWithError(D3DXGetLastTextureError());
            // SkipWithError does not leave the loop by itself, and the Release below needs a
            // texture.
            break;
        }
        texture->Release();
    }
}
BENCHMARK(BM_LoadShippedTextureFromFile)->Unit(benchmark::kMillisecond);

}  // namespace
