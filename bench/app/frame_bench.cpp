// One whole frame headless (update, normals, clear, draw, overlay, present to memory), and the overlay alone.
#include "app/app.h"
#include "device/device.h"
#include "overlay/fps.h"
#include "support/headless_window.h"
#include "surface/surface.h"

#include "win32/win32_control.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

// The program's start-up on a headless window, run from the folder that holds the texture.
class ProgramScene {
public:
    ProgramScene() {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(WATER_MEDIA_DIR);
        InitD3D(m_window.hwnd());
        try {
            m_ready = InitScene();
        } catch (char*) {
            m_ready = false;
        }
        std::filesystem::current_path(previous);
        win32::set_tick_source([this] { return m_tick; });
    }
    ~ProgramScene() {
        ReleaseScene();
        Cleanup();
        win32::set_tick_source({});
        win32::reset_keys();
    }
    bool ready() const { return m_ready; }
    DWORD m_tick = 1000;

private:
    testsupport::HeadlessWindow m_window;
    bool m_ready = false;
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
