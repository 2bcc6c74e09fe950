// The seam to the device: a window's client size, and presenting a picture into it, headless or into SDL.
#include "win32/state.h"
#include "win32/window_surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using win32::detail::find_window;
using win32::detail::Window;

// Nearest-neighbour: each target pixel takes the source pixel its centre falls on.
void stretch(std::uint32_t* target, std::ptrdiff_t target_pitch, int target_width, int target_height,
             const std::uint32_t* source, std::ptrdiff_t source_pitch, int source_width, int source_height) {
    if (target_width == source_width && target_height == source_height) {
        for (int y = 0; y < target_height; ++y)
            std::memcpy(target + y * target_pitch, source + y * source_pitch,
                        static_cast<std::size_t>(target_width) * sizeof(std::uint32_t));
        return;
    }
    // In 64 bits: twice a size near int's end does not fit an int.
    const long long across = 2LL * target_width, down = 2LL * target_height;
    std::vector<int> columns(static_cast<std::size_t>(target_width));
    for (int x = 0; x < target_width; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<int>((2LL * x + 1) * source_width / across);
    int previous_row = -1;
    for (int y = 0; y < target_height; ++y) {
        const auto row = static_cast<int>((2LL * y + 1) * source_height / down);
        std::uint32_t* to = target + y * target_pitch;
        if (row == previous_row) {
            // Enlarged: the row above came from the same source row.
            std::memcpy(to, to - target_pitch, static_cast<std::size_t>(target_width) * sizeof(std::uint32_t));
            continue;
        }
        previous_row = row;
        const std::uint32_t* from = source + row * source_pitch;
        for (int x = 0; x < target_width; ++x) to[x] = from[columns[static_cast<std::size_t>(x)]];
    }
}

void present_headless(Window& window, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t pitch) {
    window.frame_tops_set = false;
    if (!window.frame) window.frame.emplace();
    auto& frame = *window.frame;
    if (frame.width == window.client_width && frame.height == window.client_height) {
        // The stretch allocates what it needs before it writes a pixel: should that fail, the frame
        // still holds the picture before.
        stretch(frame.pixels.data(), frame.width, frame.width, frame.height, pixels, pitch, width, height);
        return;
    }
    // A new size: made apart and swapped in whole, so that a failure keeps the last picture as it was.
    win32::Frame next;
    next.width = window.client_width;
    next.height = window.client_height;
    next.pixels.resize(static_cast<std::size_t>(next.width) * static_cast<std::size_t>(next.height));
    stretch(next.pixels.data(), next.width, next.width, next.height, pixels, pitch, width, height);
    frame = std::move(next);
}

void present_sdl(Window& window, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t pitch) {
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdl.get());
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    // The window's own surface follows the window's size, so it is the size to stretch to.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->pitch % 4 == 0;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    {
        // Unlocked on the way out, also when the stretch runs out of memory.
        const auto unlock = [](SDL_Surface* locked) {
            if (SDL_MUSTLOCK(locked)) SDL_UnlockSurface(locked);
        };
        const std::unique_ptr<SDL_Surface, decltype(unlock)> locked(surface, unlock);
        if (direct) {
            stretch(static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4, surface->w, surface->h, pixels,
                    pitch, width, height);
        } else {
            std::vector<std::uint32_t> scaled(static_cast<std::size_t>(surface->w) *
                                              static_cast<std::size_t>(surface->h));
            stretch(scaled.data(), surface->w, surface->w, surface->h, pixels, pitch, width, height);
            SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, scaled.data(), surface->w * 4,
                              surface->format->format, surface->pixels, surface->pitch);
        }
    }
    SDL_UpdateWindowSurface(window.sdl.get());
}

// Milliseconds since the process started, from the kernel's record of its start in boot-clock ticks.
long long milliseconds_since_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after_name = text.rfind(')');  // the command name may hold spaces
    if (after_name == std::string::npos) return -1;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long start_ticks = 0;
    if (!(fields >> start_ticks)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return now_ms - static_cast<long long>(start_ticks * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// With WIN32_REPORT_FIRST_PRESENT set, the first picture that reaches a visible window is timed, for
// measuring start-up from outside.
void report_first_present() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    if (const char* wanted = std::getenv("WIN32_REPORT_FIRST_PRESENT"); !wanted || !*wanted) return;
    // The picture is already shown: a report that cannot be made must not fail the present.
    try {
        std::fprintf(stderr, "first frame presented %lld ms after start\n", milliseconds_since_start());
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

namespace win32 {

bool client_size(HWND handle, int& width, int& height) {
    width = 0;
    height = 0;
    const Window* window = find_window(handle);
    if (!window) return false;
    if (!window->minimised) {
        width = window->client_width;
        height = window->client_height;
    }
    return true;
}

bool present(HWND handle, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t pitch) {
    Window* window = find_window(handle);
    if (!window || !pixels || width <= 0 || height <= 0 || pitch < width) return false;
    // Nothing of a minimised or empty client area can be seen: the picture is dropped, not an error.
    if (window->minimised || window->client_width <= 0 || window->client_height <= 0) return true;
    if (window->sdl) {
        if (window->visible) {
            present_sdl(*window, pixels, width, height, pitch);
            report_first_present();
        }
    } else {
        present_headless(*window, pixels, width, height, pitch);
    }
    return true;
}

bool present_exchange(HWND handle, std::vector<std::uint32_t>& pixels, int width, int height, bool& tops_set) {
    Window* window = find_window(handle);
    if (!window || window->sdl || window->minimised || width <= 0 || height <= 0) return false;
    if (window->client_width != width || window->client_height != height) return false;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels.size() != size) return false;
    if (!window->frame) window->frame.emplace();
    auto& frame = *window->frame;
    // Grown first, so that a failed allocation leaves both pictures as they were.
    try {
        frame.pixels.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool kept_tops_set = window->frame_tops_set && frame.width == width && frame.height == height;
    frame.width = width;
    frame.height = height;
    frame.pixels.swap(pixels);
    window->frame_tops_set = tops_set;
    tops_set = kept_tops_set;
    return true;
}

std::optional<Frame> last_presented_frame(HWND handle) {
    const Window* window = find_window(handle);
    if (!window) return std::nullopt;
    return window->frame;
}

}  // namespace win32
