// Input into the queue: SDL's keyboard and window events, and the same events injected by tests.
#include "win32/keyboard.h"
#include "win32/state.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

using win32::detail::find_window;
using win32::detail::InputEvent;
using win32::detail::queue_input;
using win32::detail::state;
using win32::detail::Window;

int virtual_key_of(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
    static constexpr std::pair<SDL_Keycode, int> kKeys[] = {
        {SDLK_ESCAPE, VK_ESCAPE},    {SDLK_SPACE, VK_SPACE},       {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, VK_RETURN},  {SDLK_BACKSPACE, VK_BACK},    {SDLK_TAB, VK_TAB},
        {SDLK_LEFT, VK_LEFT},        {SDLK_UP, VK_UP},             {SDLK_RIGHT, VK_RIGHT},
        {SDLK_DOWN, VK_DOWN},        {SDLK_LSHIFT, VK_LSHIFT},     {SDLK_RSHIFT, VK_RSHIFT},
        {SDLK_LCTRL, VK_LCONTROL},   {SDLK_RCTRL, VK_RCONTROL},    {SDLK_LALT, VK_LMENU},
        {SDLK_RALT, VK_RMENU},       {SDLK_CAPSLOCK, 0x14},        {SDLK_PAGEUP, 0x21},
        {SDLK_PAGEDOWN, 0x22},       {SDLK_END, 0x23},             {SDLK_HOME, 0x24},
        {SDLK_INSERT, 0x2D},         {SDLK_DELETE, 0x2E},          {SDLK_KP_0, 0x60},
        {SDLK_KP_MULTIPLY, 0x6A},    {SDLK_KP_PLUS, 0x6B},         {SDLK_KP_MINUS, 0x6D},
        {SDLK_KP_PERIOD, 0x6E},      {SDLK_KP_DIVIDE, 0x6F},       {SDLK_SEMICOLON, 0xBA},
        {SDLK_EQUALS, 0xBB},         {SDLK_COMMA, 0xBC},           {SDLK_MINUS, 0xBD},
        {SDLK_PERIOD, 0xBE},         {SDLK_SLASH, 0xBF},           {SDLK_BACKQUOTE, 0xC0},
        {SDLK_LEFTBRACKET, 0xDB},    {SDLK_BACKSLASH, 0xDC},       {SDLK_RIGHTBRACKET, 0xDD},
        {SDLK_QUOTE, 0xDE},
    };
    for (const auto& [sdl_key, virtual_key] : kKeys)
        if (sdl_key == key) return virtual_key;
    return 0;
}

// With num lock off the keypad's digits and point are the keys printed under them, as in Win32; SDL
// names them by the keypad whatever the lock says, and tells the lock in the modifiers.
int keypad_without_num_lock(SDL_Keycode key) {
    static constexpr std::pair<SDL_Keycode, int> kKeys[] = {
        {SDLK_KP_0, 0x2D},    {SDLK_KP_1, 0x23}, {SDLK_KP_2, VK_DOWN},  {SDLK_KP_3, 0x22},
        {SDLK_KP_4, VK_LEFT}, {SDLK_KP_5, 0x0C}, {SDLK_KP_6, VK_RIGHT}, {SDLK_KP_7, 0x24},
        {SDLK_KP_8, VK_UP},   {SDLK_KP_9, 0x21}, {SDLK_KP_PERIOD, 0x2E},
    };
    for (const auto& [sdl_key, virtual_key] : kKeys)
        if (sdl_key == key) return virtual_key;
    return 0;
}

// Layouts whose letter keys give no Latin letter still name the keys by their place.
int virtual_key_of(const SDL_Keysym& keysym) {
    if ((keysym.mod & KMOD_NUM) == 0)
        if (const int key = keypad_without_num_lock(keysym.sym)) return key;
    if (const int key = virtual_key_of(keysym.sym)) return key;
    if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z)
        return 'A' + (keysym.scancode - SDL_SCANCODE_A);
    if (keysym.scancode >= SDL_SCANCODE_1 && keysym.scancode <= SDL_SCANCODE_9)
        return '1' + (keysym.scancode - SDL_SCANCODE_1);
    if (keysym.scancode == SDL_SCANCODE_0) return '0';
    return 0;
}

LPARAM size_lparam(const Window& window) { return MAKELPARAM(window.client_width, window.client_height); }

void apply_key(const InputEvent& event) {
    auto& s = state();
    if (event.virtual_key <= 0 || event.virtual_key > 0xFF) return;
    // A modifier is a physical key, left or right (the plain code counts as the left one); its messages
    // carry the plain code, and its scan code and extended bit tell the sides apart.
    const win32::Modifier* modifier = win32::modifier_of(event.virtual_key);
    const int physical = modifier ? (event.virtual_key == modifier->plain ? modifier->left : event.virtual_key)
                                  : event.virtual_key;
    auto& was_down = s.hardware_down[static_cast<std::size_t>(physical)];
    // lParam: a repeat count of 1, the scan code (modifiers only; 0 for the others, not known here), bit 24
    // for the right Ctrl and Alt, bit 30 the key's previous state, bit 31 set for a release.
    LPARAM lparam = 1;
    if (modifier) {
        const bool right = physical == modifier->right;
        lparam |= static_cast<LPARAM>(right ? modifier->right_scan : modifier->left_scan) << 16;
        if (right && modifier->right_extended) lparam |= LPARAM{1} << 24;
    }
    if (was_down || !event.down) lparam |= LPARAM{1} << 30;
    if (!event.down) lparam |= LPARAM{1} << 31;
    const bool is_alt = modifier && modifier->plain == VK_MENU;
    HWND target = find_window(event.window) ? event.window : s.focus;
    if (!find_window(target)) {  // no window has the keyboard
        was_down = event.down;
        if (event.down) s.alt_alone = false;
        return;
    }
    // System keystrokes: F10, and keys pressed or released while Alt is held, with bit 29 saying Alt is
    // down. Not with Ctrl as well: Ctrl and Alt together type characters on many layouts. An Alt key's
    // own release is one only when no other key went down while it was held.
    const auto held = [&s](int key) { return s.hardware_down[static_cast<std::size_t>(key)]; };
    const bool other_alt = held(physical == VK_LMENU ? VK_RMENU : VK_LMENU);
    const bool alt_down = is_alt ? event.down || other_alt : held(VK_LMENU) || held(VK_RMENU);
    const bool ctrl_down = held(VK_LCONTROL) || held(VK_RCONTROL);
    const bool lone_alt_release = is_alt && !event.down && s.alt_alone && !other_alt;
    const bool system = event.virtual_key == VK_F10 || (!ctrl_down && (alt_down || lone_alt_release));
    if (alt_down && !ctrl_down) lparam |= LPARAM{1} << 29;
    const int message_key = modifier ? modifier->plain : event.virtual_key;
    const UINT code = system ? (event.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (event.down ? WM_KEYDOWN : WM_KEYUP);
    queue_input(target, code, static_cast<WPARAM>(message_key), lparam);
    // Only once the message is queued: a press that could not be told is still up for the next one.
    was_down = event.down;
    if (event.down) s.alt_alone = is_alt && (!other_alt || s.alt_alone);
}

void apply(const InputEvent& event) {
    if (event.kind == InputEvent::Kind::key) {
        apply_key(event);
        return;
    }
    Window* window = find_window(event.window);
    if (!window) return;
    const HWND handle = event.window;
    // Each change of state is told once: events that only confirm the state already known add nothing.
    switch (event.kind) {
        case InputEvent::Kind::close:
            queue_input(handle, WM_CLOSE, 0, 0);
            break;
        case InputEvent::Kind::resize:
            if (event.width == window->client_width && event.height == window->client_height) break;
            window->client_width = std::max(event.width, 0);
            window->client_height = std::max(event.height, 0);
            window->needs_paint = true;
            if (!window->minimised)
                queue_input(handle, WM_SIZE, window->maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, size_lparam(*window));
            break;
        case InputEvent::Kind::minimise:
            if (window->minimised) break;
            window->minimised = true;
            queue_input(handle, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case InputEvent::Kind::restore:
            if (!window->minimised && !window->maximised) break;
            window->minimised = false;
            window->maximised = false;
            window->needs_paint = true;
            queue_input(handle, WM_SIZE, SIZE_RESTORED, size_lparam(*window));
            break;
        case InputEvent::Kind::expose:
            window->needs_paint = true;
            break;
        case InputEvent::Kind::key:
            break;
    }
}

HWND window_of(Uint32 window_id) {
    const Window* window = find_window(SDL_GetWindowFromID(window_id));
    return window ? window->handle : nullptr;
}

std::optional<InputEvent> translate(const SDL_Event& event) {
    InputEvent input;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            input.kind = InputEvent::Kind::key;
            input.window = window_of(event.key.windowID);
            input.virtual_key = virtual_key_of(event.key.keysym);
            input.down = event.type == SDL_KEYDOWN;
            if (!input.virtual_key) return std::nullopt;
            return input;
        case SDL_WINDOWEVENT:
            input.window = window_of(event.window.windowID);
            if (!input.window) return std::nullopt;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: input.kind = InputEvent::Kind::close; return input;
                case SDL_WINDOWEVENT_MINIMIZED: input.kind = InputEvent::Kind::minimise; return input;
                case SDL_WINDOWEVENT_RESTORED: input.kind = InputEvent::Kind::restore; return input;
                case SDL_WINDOWEVENT_EXPOSED: input.kind = InputEvent::Kind::expose; return input;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    if (Window* window = find_window(input.window)) {
                        window->maximised = true;
                        window->minimised = false;
                    }
                    return std::nullopt;
                case SDL_WINDOWEVENT_FOCUS_GAINED: state().focus = input.window; return std::nullopt;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    input.kind = InputEvent::Kind::resize;
                    input.width = event.window.data1;
                    input.height = event.window.data2;
                    return input;
                default: return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

}  // namespace

namespace win32::detail {

void pump_input() {
    auto& s = state();
    // An event whose message cannot be queued for want of memory is lost, as a full queue loses it in
    // Win32; the rest still come.
    const auto apply_or_drop = [](const InputEvent& input) {
        try {
            apply(input);
        } catch (const std::bad_alloc&) {
        }
    };
    if (s.video_ok) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (const auto input = translate(event)) apply_or_drop(*input);
    }
    // Taken out first: a procedure is never called from here, but the list must not change under the loop.
    auto injected = std::exchange(s.injected, {});
    for (const auto& input : injected) apply_or_drop(input);
}

}  // namespace win32::detail

namespace win32::testing {

namespace {
void inject(InputEvent event) { state().injected.push_back(event); }
}  // namespace

void push_key(int virtual_key, bool down) {
    InputEvent event;
    event.kind = InputEvent::Kind::key;
    event.virtual_key = virtual_key;
    event.down = down;
    inject(event);
}

void push_close(HWND window) {
    InputEvent event;
    event.kind = InputEvent::Kind::close;
    event.window = window;
    inject(event);
}

void push_resize(HWND window, int width, int height) {
    InputEvent event;
    event.kind = InputEvent::Kind::resize;
    event.window = window;
    event.width = width;
    event.height = height;
    inject(event);
}

void push_minimise(HWND window) {
    InputEvent event;
    event.kind = InputEvent::Kind::minimise;
    event.window = window;
    inject(event);
}

void push_restore(HWND window) {
    InputEvent event;
    event.kind = InputEvent::Kind::restore;
    event.window = window;
    inject(event);
}

std::uint32_t sdl_window_id(HWND handle) {
    const Window* window = find_window(handle);
    return window && window->sdl ? SDL_GetWindowID(window->sdl.get()) : 0;
}

}  // namespace win32::testing
