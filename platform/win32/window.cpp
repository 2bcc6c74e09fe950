// Windows: creation with its messages, destruction, showing, painting once, and the client rectangle.
#include "win32/classes.h"
#include "win32/state.h"

#include <algorithm>
#include <new>

namespace {

using win32::detail::find_window;
using win32::detail::send;
using win32::detail::state;
using win32::detail::Window;

// A size left to the system; Win32 picks one from the screen, a fixed one does here.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

HWND next_handle() {
    // Handles are never reused, so that a destroyed window's handle stays invalid.
    auto& s = state();
    return reinterpret_cast<HWND>(std::uintptr_t{0x20000} + 4 * s.next_window++);
}

bool valid_parent(HWND parent) {
    return !parent || parent == win32::detail::desktop_window() || find_window(parent);
}

// A child or owned window of `parent` not already on its way out; null when none is left.
HWND first_child(HWND parent) {
    for (const auto& [other, record] : state().windows)
        if (record.parent == parent && !record.destroying) return other;
    return nullptr;
}

// The keyboard leaves a window that goes, hides or minimises for the newest other one still visible (and
// not minimised), or for none.
void pass_focus_from(HWND handle) {
    auto& s = state();
    if (s.focus != handle) return;
    s.focus = nullptr;
    for (const auto& [other, record] : s.windows)
        if (other != handle && record.visible && !record.minimised) s.focus = other;
}

// Takes the record away once no procedure can see the window any more.
void forget_window(HWND handle) {
    auto& s = state();
    Window* window = find_window(handle);
    if (!window) return;
    if (auto it = s.classes.find(window->class_atom); it != s.classes.end()) --it->second.windows;
    win32::detail::drop_messages(handle);
    pass_focus_from(handle);
    s.windows.erase(handle);  // the SDL window goes last, with the record
}

void set_visible(Window& window, bool visible) {
    if (window.visible == visible) return;
    window.visible = visible;
    if (visible) window.needs_paint = true;  // a window that appears has all of its client area to paint
    if (window.sdl) {
        if (visible)
            SDL_ShowWindow(window.sdl.get());
        else
            SDL_HideWindow(window.sdl.get());
    }
}

LPARAM size_lparam(const Window& window) {
    return MAKELPARAM(window.client_width, window.client_height);
}

}  // namespace

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    auto* window_class = win32::detail::find_class(lpClassName);
    if (!window_class || !valid_parent(hWndParent)) return nullptr;

    // The project's choice: nWidth x nHeight is the CLIENT area, so that the program's 600 x 600 request gives
    // a 600 x 600 back buffer; the frame the window manager adds comes on top.
    const int width = nWidth == CW_USEDEFAULT ? kDefaultWidth : std::max(nWidth, 0);
    const int height = nWidth == CW_USEDEFAULT ? kDefaultHeight : std::max(nHeight, 0);

    auto& s = state();
    HWND handle = nullptr;
    // Running out of memory for the record fails the call with nothing left behind: the SDL window goes
    // with the record, and the class counts the window only once it is in the table.
    try {
        Window window;
        window.parent = hWndParent == win32::detail::desktop_window() ? nullptr : hWndParent;
        window.class_atom = window_class->atom;
        window.procedure = window_class->procedure;
        window.style = dwStyle;
        window.title = lpWindowName ? lpWindowName : "";
        window.client_width = width;
        window.client_height = height;
        if (!win32::is_headless()) {
            if (!win32::detail::start_video()) return nullptr;
            Uint32 flags = SDL_WINDOW_HIDDEN;
            if (dwStyle & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
            const int x = X == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : X;
            const int y = X == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : Y;
            // SDL refuses an empty window; the record keeps the size that was asked for.
            window.sdl.reset(
                SDL_CreateWindow(window.title.c_str(), x, y, std::max(width, 1), std::max(height, 1), flags));
            if (!window.sdl) return nullptr;
        }
        handle = next_handle();
        window.handle = handle;
        s.windows.emplace(handle, std::move(window));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    ++window_class->windows;
    // Until a window is shown, the keyboard goes to the first one made, so that one never shown can be driven.
    if (!find_window(s.focus)) s.focus = handle;

    CREATESTRUCTA create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    create.cy = height;
    create.cx = width;
    create.y = Y;
    create.x = X;
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;
    const auto create_lparam = reinterpret_cast<LPARAM>(&create);

    if (!send(handle, WM_NCCREATE, 0, create_lparam)) {
        send(handle, WM_NCDESTROY, 0, 0);
        forget_window(handle);
        return nullptr;
    }
    if (!find_window(handle)) return nullptr;
    if (send(handle, WM_CREATE, 0, create_lparam) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!find_window(handle)) return nullptr;
    if (dwStyle & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    Window* window = find_window(hWnd);
    if (!window || window->destroying) return FALSE;
    window->destroying = true;
    set_visible(*window, false);
    pass_focus_from(hWnd);
    // WM_DESTROY goes to the window before its child and owned windows, which go before its WM_NCDESTROY.
    send(hWnd, WM_DESTROY, 0, 0);
    // One child at a time, looked up afresh: the procedures on the way may make or destroy windows, and
    // a destruction that allocated nothing cannot stop half way.
    while (HWND child = first_child(hWnd)) DestroyWindow(child);
    send(hWnd, WM_NCDESTROY, 0, 0);
    forget_window(hWnd);
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Window* window = find_window(hWnd);
    if (!window || nCmdShow < SW_HIDE || nCmdShow > 11) return FALSE;
    const BOOL was_visible = window->visible ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) {
        set_visible(*window, false);
        if (was_visible) pass_focus_from(hWnd);
        return was_visible;
    }
    set_visible(*window, true);
    // SHOWNOACTIVATE, SHOWMINNOACTIVE and SHOWNA leave the keyboard where it is; MINIMIZE and
    // FORCEMINIMIZE pass it on, once the window is minimised.
    const bool activates = nCmdShow != 4 && nCmdShow != 7 && nCmdShow != 8 && nCmdShow != SW_MINIMIZE && nCmdShow != 11;
    if (activates) state().focus = hWnd;

    enum class Placement { keep, normal, minimised, maximised };
    Placement placement = Placement::keep;
    switch (nCmdShow) {
        case SW_SHOWNORMAL: case 4: case SW_RESTORE: case SW_SHOWDEFAULT: placement = Placement::normal; break;
        case SW_SHOWMINIMIZED: case SW_MINIMIZE: case 7: case 11: placement = Placement::minimised; break;
        case SW_SHOWMAXIMIZED: placement = Placement::maximised; break;
        default: break;
    }
    // The size change is told to the procedure at once, as Win32 sends it from inside ShowWindow; the SDL
    // events that follow find the state already changed and add nothing.
    if (placement == Placement::minimised && !window->minimised) {
        window->minimised = true;
        if (window->sdl) SDL_MinimizeWindow(window->sdl.get());
        send(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
    } else if (placement == Placement::normal && (window->minimised || window->maximised)) {
        window->minimised = false;
        window->maximised = false;
        window->needs_paint = true;
        if (window->sdl) SDL_RestoreWindow(window->sdl.get());
        send(hWnd, WM_SIZE, SIZE_RESTORED, size_lparam(*window));
    } else if (placement == Placement::maximised && !window->maximised) {
        window->minimised = false;
        window->maximised = true;
        window->needs_paint = true;
        if (window->sdl) SDL_MaximizeWindow(window->sdl.get());
        send(hWnd, WM_SIZE, SIZE_MAXIMIZED, size_lparam(*window));
    }
    if (nCmdShow == SW_MINIMIZE || nCmdShow == 11) pass_focus_from(hWnd);
    return was_visible;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    const Window* window = find_window(hWnd);
    if (!window) return FALSE;
    if (window->visible && !window->minimised && window->needs_paint) send(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    return hWnd == win32::detail::desktop_window() || find_window(hWnd) ? TRUE : FALSE;
}

HWND WINAPI GetFocus() { return state().focus; }

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (!lpRect) return FALSE;
    *lpRect = RECT{};
    int width = 0;
    int height = 0;
    if (hWnd == win32::detail::desktop_window()) {
        SDL_DisplayMode mode{};
        if (!state().video_ok || SDL_GetDesktopDisplayMode(0, &mode) != 0) return FALSE;
        width = mode.w;
        height = mode.h;
    } else {
        const Window* window = find_window(hWnd);
        if (!window) return FALSE;
        if (!window->minimised) {
            width = window->client_width;
            height = window->client_height;
        }
    }
    lpRect->right = width;
    lpRect->bottom = height;
    return TRUE;
}
