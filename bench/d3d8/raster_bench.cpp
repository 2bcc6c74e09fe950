// Rasterizer speed: a fill-rate sweep over triangle sizes, and the water scene raster-only and on the device.
#include "platform/d3d8/raster/water_device.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace raster_test;

constexpr int W = 600, H = 600;

// Triangles of about `area` pixels scattered over the target, at sub-pixel positions, each textured
// and depth tested as the program's are.
void fill_rate(benchmark::State& state) {
    const double area = static_cast<double>(state.range(0));
    const int count = static_cast<int>(std::clamp(2'000'000.0 / area, 200.0, 20'000.0));
    const float leg = static_cast<float>(std::sqrt(2.0 * area));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> px(0.0f, W - leg - 1), py(0.0f, H - leg - 1);
    std::vector<Vertex> v;
    for (int i = 0; i < count; ++i) {
        const float x = px(rng), y = py(rng);
        v.push_back({x, y, 0.5f, 0, 1, 0, 0, 0});
        v.push_back({x + leg, y, 0.5f, 0, 1, 0, 1, 0});
        v.push_back({x, y + leg, 0.5f, 0, 1, 0, 0, 1});
    }
    const auto idx = sequence(v.size());
    std::vector<std::uint32_t> texels(256 * 256, 0xFF336699u);
    const d3d8::raster::TextureView tex{texels.data(), 256, 256, 256, false};
    Canvas canvas(W, H);
    auto call = base_call(W, H);
    call.stage0.texture = &tex;
    bind_buffers(call, v, idx, k_fvf);

    if (!d3d8::raster::draw_indexed_triangles(call, canvas.target(true))) {  // once, counting, for the total
        state.SkipWithError("the rasterizer refused the draw");
        return;
    }
    long long pixels = 0;
    for (auto c : canvas.coverage) pixels += c;
    const auto target = canvas.target(false);
    for (auto _ : state) {
        d3d8::raster::draw_indexed_triangles(call, target);
        benchmark::DoNotOptimize(canvas.color.data());
    }
    state.counters["Mtriangles/s"] = benchmark::Counter(count * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Mpixels/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels/triangle"] = static_cast<double>(pixels) / count;
}
BENCHMARK(fill_rate)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The water draw straight into a target over vectors: clear, then the 9600 triangles.
void water_raster(benchmark::State& state) {
    WaterScene scene;
    scene.animate(1.06f);
    std::vector<std::uint32_t> texels(512 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) texels[std::size_t(y) * 512 + x] = WaterDevice::texel(x, y);
    const d3d8::raster::TextureView tex{texels.data(), 512, 512, 512, false};
    Canvas canvas(W, H);
    auto call = scene.call(W, H);
    call.stage0.texture = &tex;
    call.states.fill_mode = state.range(0) ? D3DFILL_WIREFRAME : D3DFILL_SOLID;
    const auto target = canvas.target(false);
    for (auto _ : state) {
        std::fill(canvas.color.begin(), canvas.color.end(), 0xFF000000u);
        std::fill(canvas.depth.begin(), canvas.depth.end(), 0xFFFF);
        d3d8::raster::draw_indexed_triangles(call, target);
        benchmark::DoNotOptimize(canvas.color.data());
    }
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(water_raster)->ArgName("wireframe")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The program's frame on the device: Clear, the surface's states and draw, Present into the headless
// window's memory. The heights are those of the first frame; animation is not part of the figure.
void water_device(benchmark::State& state) {
    WaterDevice water;
    const bool wireframe = state.range(0) != 0;
    if (water.frame(wireframe) != D3D_OK) {
        state.SkipWithError("the device refused the draw");
        return;
    }
    for (auto _ : state) water.frame(wireframe);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(water_device)->ArgName("wireframe")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
