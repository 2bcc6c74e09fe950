// Cost of animating the surface on real device buffers: the whole update, and the normals alone.
#include "support/headless_window.h"
#include "surface/surface.h"

#include "d3d8/d3d8_control.h"
#include "win32/win32_control.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A device on a headless window with the surface created on it, for one benchmark run.
class SurfaceOnDevice {
public:
    SurfaceOnDevice() {
        IDirect3DDevice8* pDevice = m_headless.device();
        if (!pDevice || !m_surface.Create(&pDevice)) {
            std::fputs("cannot create the surface on a device\n", stderr);
            std::abort();
        }
    }
    ~SurfaceOnDevice() { m_surface.ReleaseResources(); }
    CXSurface& surface() { return m_surface; }

private:
    testsupport::HeadlessDevice m_headless;
    CXSurface m_surface;
};

void BM_Update(benchmark::State& state) {
    SurfaceOnDevice scene;
    DWORD tick = 1000;
    win32::set_tick_source([&tick] { return tick; });
    for (auto _ : state) {
        tick += 101;  // every update steps the wave
        scene.surface().Update();
    }
    win32::set_tick_source({});
    state.SetItemsProcessed(state.iterations() * 4961);
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

void BM_ComputeNormals(benchmark::State& state) {
    SurfaceOnDevice scene;
    scene.surface().Update();
    for (auto _ : state) scene.surface().ComputeNormals();
    state.SetItemsProcessed(state.iterations() * 9600);
}
BENCHMARK(BM_ComputeNormals)->Unit(benchmark::kMicrosecond);

}  // namespace
