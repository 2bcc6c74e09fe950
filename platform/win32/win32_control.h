// Controls of the Win32 stand-in for tests and tools: the tick source, the key-state table, headless windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace win32 {

// Replaces the millisecond clock behind GetTickCount; an empty function restores the monotonic clock.
void set_tick_source(std::function<DWORD()> source);

// Sets a key's state as GetKeyState reports it, as if its key message had just been removed from the queue.
void set_key_down(int virtual_key, bool down);
// Every key up, toggles off: in GetKeyState and in what the keyboard is taken to hold.
void reset_keys();

// While set, windows created afterwards are never shown on a display; they keep their last presented
// picture in memory instead. The default follows the environment: headless when no display can be opened.
void set_headless(bool headless);
bool is_headless();

// The picture last presented into a window's client area, X8R8G8B8 row by row with no padding.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
std::optional<Frame> last_presented_frame(HWND window);

// Input as SDL would deliver it, for driving the message queue without a display. It becomes messages at
// the next PeekMessageA, behind the input already waiting, exactly as SDL's own events do.
namespace testing {
// A key pressed (again, while held: a repeat) or released, for the window with the keyboard focus.
void push_key(int virtual_key, bool down);
// The window's close button.
void push_close(HWND window);
// The client area resized by the user.
void push_resize(HWND window, int width, int height);
void push_minimise(HWND window);
void push_restore(HWND window);
// The SDL window behind a real window (SDL_GetWindowFromID finds it), 0 for a headless or unknown one;
// for tests that feed SDL's own event queue or read the window's surface back.
std::uint32_t sdl_window_id(HWND window);
}  // namespace testing

}  // namespace win32
