// The Win32 stand-in's one state: window classes, windows, the message queue and the link to SDL's video.
#pragma once

#include "win32/win32_control.h"

#include <windows.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win32::detail {

struct SdlWindowDeleter {
    // The process entry shuts SDL down before static state goes; by then SDL has taken its windows with it.
    void operator()(SDL_Window* window) const {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_DestroyWindow(window);
    }
};
using SdlWindow = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    int windows = 0;  // live windows of the class: it cannot be unregistered while any exist
};

struct Window {
    HWND handle = nullptr;
    HWND parent = nullptr;  // parent or owner: the window goes when it goes; null for the desktop's
    ATOM class_atom = 0;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    std::string title;
    int client_width = 0;  // the restored client size; a minimised window reports none
    int client_height = 0;
    bool visible = false;
    bool minimised = false;
    bool maximised = false;
    bool needs_paint = false;  // the update region: all of the client area or nothing
    bool destroying = false;
    SdlWindow sdl;  // null for a headless window
    std::optional<Frame> frame;  // headless windows keep what was last presented
    bool frame_tops_set = false;  // every pixel of frame has top byte 0xFF, as the device that gave it vouched
};

// Input as it comes from SDL or from tests, before it becomes window messages.
struct InputEvent {
    enum class Kind { key, close, resize, minimise, restore, expose };
    Kind kind = Kind::key;
    HWND window = nullptr;  // null: the window with the keyboard focus
    int virtual_key = 0;
    bool down = false;
    int width = 0;
    int height = 0;
};

struct State {
    std::map<ATOM, WindowClass> classes;
    ATOM next_atom = 0xC000;  // where Win32 starts its string atoms
    std::map<HWND, Window> windows;
    std::uintptr_t next_window = 1;
    HWND focus = nullptr;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::vector<InputEvent> injected;
    bool quit_requested = false;
    int quit_code = 0;
    std::optional<bool> headless;  // unset: decided by whether SDL's video starts
    bool video_tried = false;
    bool video_ok = false;
    std::array<bool, 256> hardware_down{};  // what the keyboard did, for the previous-state bit of key messages
    bool alt_alone = false;  // an Alt key went down and no other key has since
};

State& state();

// Starts SDL's video once; false when there is no display.
bool start_video();

Window* find_window(HWND handle);
Window* find_window(SDL_Window* sdl);
HWND desktop_window();

// Calls the window's procedure as SendMessage does; 0 for a window that does not exist.
LRESULT send(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Turns waiting SDL events and injected test input into messages on the input queue.
void pump_input();

// Appends a message to the input queue, behind the input already waiting.
void queue_input(HWND window, UINT code, WPARAM wparam, LPARAM lparam);

// Forgets every waiting message of a window that is going away.
void drop_messages(HWND window);

}  // namespace win32::detail
