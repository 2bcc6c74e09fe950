// The device's own per-frame work at the program's size: the index check and the state an indexed draw
// gathers (the rasterizer replaced by a call that draws nothing), and clearing colour and depth.
#include "d3d8/d3d8_control.h"
#include "d3d8/d3d8_target.h"
#include "d3d8/index_check.h"
#include "d3d8/raster/draw.h"
#include "support/headless_window.h"

#include <benchmark/benchmark.h>
#include <d3d8.h>

#include <cstring>
#include <vector>

namespace d3d8::raster {
bool draw_indexed_triangles(const DrawCall& call, const Target&) {
    benchmark::DoNotOptimize(call.indices.data());
    return true;
}
}  // namespace d3d8::raster

namespace {

// The program's grid: 121 x 41 vertices, two triangles per cell.
constexpr UINT k_columns = 121, k_rows = 41;
constexpr UINT k_vertices = k_columns * k_rows;
constexpr UINT k_triangles = (k_columns - 1) * (k_rows - 1) * 2;

std::vector<WORD> grid_indices() {
    std::vector<WORD> indices;
    indices.reserve(k_triangles * 3);
    for (UINT r = 0; r + 1 < k_rows; ++r)
        for (UINT c = 0; c + 1 < k_columns; ++c) {
            const WORD a = WORD(r * k_columns + c), b = WORD(a + 1), d = WORD(a + k_columns), e = WORD(d + 1);
            indices.insert(indices.end(), {a, d, b, b, d, e});
        }
    return indices;
}

void IndexBounds(benchmark::State& state) {
    const std::vector<WORD> indices = grid_indices();
    for (auto _ : state) benchmark::DoNotOptimize(d3d8::index_bounds(std::span<const std::uint16_t>(indices)));
    state.SetItemsProcessed(state.iterations() * std::int64_t(indices.size()));
}
BENCHMARK(IndexBounds);

void ClearColourAndDepth(benchmark::State& state) {
    const testsupport::HeadlessDevice headless;
    IDirect3DDevice8* device = headless.device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    D3DVIEWPORT8 vp{};
    device->GetViewport(&vp);
    // A whole clear's colour is written when something needs the pixels: the view asks for them, as the
    // draw that takes the clear over or a present would.
    for (auto _ : state) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF303030, 1.0f, 0);
        benchmark::DoNotOptimize(d3d8::back_buffer(device)->pixels);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(vp.Width) * vp.Height);
}
BENCHMARK(ClearColourAndDepth);

void DrawIndexedPrimitiveChecks(benchmark::State& state) {
    const testsupport::HeadlessDevice headless;
    IDirect3DDevice8* device = headless.device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    const std::vector<WORD> indices = grid_indices();
    device->CreateVertexBuffer(k_vertices * 32, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb);
    device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib);
    BYTE* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), indices.size() * 2);
    ib->Unlock();
    device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 32);
    device->SetIndices(ib, 0);
    device->BeginScene();
    for (auto _ : state) {
        if (device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, k_vertices, 0, k_triangles) != D3D_OK) {
            state.SkipWithError("draw refused");
            break;
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations() * std::int64_t(indices.size()));
    vb->Release();
    ib->Release();
}
BENCHMARK(DrawIndexedPrimitiveChecks);

}  // namespace
