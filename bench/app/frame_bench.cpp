// One whole frame headless (update, normals, clear, draw, overlay, present to memory), and the overlay alone.
#include "app/app.h"
#include "device/device.h"
#include "overlay/fps.h"
#include "support/program_start.h"
#include "surface/surface.h"

#include "win32/win32_control.h"

#include <benchmark/benchmark.h>


namespace {

// The program started on a headless window, with a scripted clock.
class ProgramScene {
public:
    ProgramScene() { win32::set_tick_source([this] { return m_tick; }); }
    ~ProgramScene() {
        win32::set_tick_source({});
        win32::reset_keys();
    }
    bool ready() const { return m_program.started(); }
    DWORD m_tick = 1000;

private:
    testsupport::ProgramStart m_program{WATER_MEDIA_DIR};
};

void frame(benchmark::State& state, bool wireframe) {
    ProgramScene scene;
    if (!scene.ready()) {
        state.SkipWithError("the scene could not start");
        return;
    }
    g_bWireframe = wireframe;
    for (auto _ : state) {
        scene.m_tick += 101;  // every frame steps the wave, as at low frame rates
        RenderFrame();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RenderFrameSolid(benchmark::State& state) { frame(state, false); }
void BM_RenderFrameWireframe(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_RenderFrameSolid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RenderFrameWireframe)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DrawFPS(benchmark::State& state) {
    ProgramScene scene;
    if (!scene.ready()) {
        state.SkipWithError("the scene could not start");
        return;
    }
    g_pd3dDevice->BeginScene();
    for (auto _ : state) DrawFPS();
    g_pd3dDevice->EndScene();
}
BENCHMARK(BM_DrawFPS)->Unit(benchmark::kMicrosecond);

}  // namespace
