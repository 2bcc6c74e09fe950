// The stand-in's state, SDL's video start, headless mode, the module and desktop handles, and SendMessage.
#include "win32/state.h"

#include <cstdlib>
#include <utility>

namespace {

// The first of X and Wayland whose session is named in the environment and starts.
bool start_display_driver() {
    const auto is_set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const std::pair<const char*, bool> drivers[] = {{"x11", is_set("DISPLAY")}, {"wayland", is_set("WAYLAND_DISPLAY")}};
    for (const auto& [driver, present] : drivers) {
        if (!present) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
}

}  // namespace

namespace win32::detail {

State& state() {
    static State s;
    return s;
}

bool start_video() {
    auto& s = state();
    if (s.video_tried) return s.video_ok;
    s.video_tried = true;
    // Ctrl+C must still end the process; SDL would turn it into an event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Each window's close button is a message to that window, never a request to end the process.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window's surface goes straight to the X server; a renderer behind it would re-create the window
    // at the first present, under a new X id, and wait on a GL context for no gain here.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetMainReady();
    // A display is an X or Wayland session. Left to itself SDL would fall back to drivers that draw
    // nowhere, and a window there is one nobody sees; a driver named in SDL_VIDEODRIVER is taken as asked.
    if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked) {
        s.video_ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    } else {
        s.video_ok = start_display_driver();
    }
    // Characters come from TranslateMessage; SDL's own text input (and its input method) is not wanted.
    if (s.video_ok) SDL_StopTextInput();
    return s.video_ok;
}

Window* find_window(HWND handle) {
    auto& windows = state().windows;
    const auto it = windows.find(handle);
    return it == windows.end() ? nullptr : &it->second;
}

Window* find_window(SDL_Window* sdl) {
    if (!sdl) return nullptr;
    for (auto& [handle, window] : state().windows)
        if (window.sdl.get() == sdl) return &window;
    return nullptr;
}

HWND desktop_window() {
    // A fixed handle below those given to windows, so that it is never mistaken for one.
    return reinterpret_cast<HWND>(std::uintptr_t{0x10010});
}

LRESULT send(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    const Window* window = find_window(handle);
    if (!window || !window->procedure) return 0;
    // Copied out first: the procedure may destroy the window and with it the record.
    const WNDPROC procedure = window->procedure;
    return procedure(handle, message, wparam, lparam);
}

}  // namespace win32::detail

namespace win32 {

void set_headless(bool headless) { detail::state().headless = headless; }

bool is_headless() {
    auto& s = detail::state();
    if (s.headless) return *s.headless;
    return !detail::start_video();
}

}  // namespace win32

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    // Only the program's own module exists here.
    if (lpModuleName) return nullptr;
    return reinterpret_cast<HMODULE>(std::uintptr_t{0x400000});
}

HWND WINAPI GetDesktopWindow() { return win32::detail::desktop_window(); }

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return win32::detail::send(hWnd, Msg, wParam, lParam);
}
