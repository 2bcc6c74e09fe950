// Presenting a 600 x 600 frame: headless, into an SDL window's surface (the stand-in's way), and, for
// comparison, through an SDL streaming texture; and the cost of looking at an empty queue each frame.
#include "win32/win32_control.h"
#include "win32/window_surface.h"

#include <benchmark/benchmark.h>
#include <windows.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSize = 600;

std::vector<std::uint32_t> picture(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFF000000u;
    return pixels;
}

// A registered class and one window, headless or real; null when a real one cannot be made.
class BenchWindow {
public:
    explicit BenchWindow(bool headless) {
        win32::set_headless(headless);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "present-bench";
        RegisterClassExA(&wc);
        m_window = CreateWindowExA(0, wc.lpszClassName, "present-bench", WS_OVERLAPPEDWINDOW, 0, 0, kSize, kSize,
                                   GetDesktopWindow(), nullptr, nullptr, nullptr);
        if (m_window) {
            ShowWindow(m_window, SW_SHOWDEFAULT);
            UpdateWindow(m_window);
            pump();
        }
    }
    ~BenchWindow() {
        if (m_window) DestroyWindow(m_window);
        UnregisterClassA("present-bench", nullptr);
        pump();
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;
    HWND get() const { return m_window; }
    static void pump() {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }

private:
    HWND m_window = nullptr;
};

void present_into(benchmark::State& state, bool headless, int source_size) {
    BenchWindow window(headless);
    if (!window.get()) {
        state.SkipWithError("no display: run under Xvfb for the real window");
        return;
    }
    const auto pixels = picture(source_size, source_size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(win32::present(window.get(), pixels.data(), source_size, source_size, source_size));
        BenchWindow::pump();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void BM_PresentHeadless(benchmark::State& state) { present_into(state, true, kSize); }
void BM_PresentHeadlessStretched(benchmark::State& state) { present_into(state, true, kSize / 2); }
void BM_PresentWindowSurface(benchmark::State& state) { present_into(state, false, kSize); }
void BM_PresentWindowSurfaceStretched(benchmark::State& state) { present_into(state, false, kSize / 2); }

// The other way to put a picture on screen: a streaming texture drawn by an SDL renderer, no vsync.
void streaming_texture(benchmark::State& state, Uint32 renderer_flags) {
    // The window layer knows a real display from SDL's stand-ins for one (offscreen, dummy).
    if (!BenchWindow(false).get()) {
        state.SkipWithError("no display: run under Xvfb for the real window");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("present-bench-texture", 0, 0, kSize, kSize, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, renderer_flags) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kSize, kSize) : nullptr;
    if (!texture) {
        state.SkipWithError(SDL_GetError());
    } else {
        const auto pixels = picture(kSize, kSize);
        for (auto _ : state) {
            SDL_UpdateTexture(texture, nullptr, pixels.data(), kSize * 4);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            BenchWindow::pump();
        }
        state.SetItemsProcessed(state.iterations() * kSize * kSize);
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
}

void BM_StreamingTextureSoftware(benchmark::State& state) { streaming_texture(state, SDL_RENDERER_SOFTWARE); }
void BM_StreamingTextureAccelerated(benchmark::State& state) { streaming_texture(state, SDL_RENDERER_ACCELERATED); }

// The program looks at the queue before every frame.
void BM_PeekEmptyQueue(benchmark::State& state) {
    BenchWindow window(state.range(0) != 0);
    if (!window.get()) {
        state.SkipWithError("no display: run under Xvfb for the real window");
        return;
    }
    MSG msg{};
    for (auto _ : state) benchmark::DoNotOptimize(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

BENCHMARK(BM_PresentHeadless);
BENCHMARK(BM_PresentHeadlessStretched);
BENCHMARK(BM_PresentWindowSurface);
BENCHMARK(BM_PresentWindowSurfaceStretched);
BENCHMARK(BM_StreamingTextureSoftware);
BENCHMARK(BM_StreamingTextureAccelerated);
BENCHMARK(BM_PeekEmptyQueue)->Arg(1)->Arg(0)->ArgName("headless");

}  // namespace
