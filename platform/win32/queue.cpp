// The message queue: posted messages, then input, then the quit message, then WM_PAINT; and dispatching.
#include "win32/keyboard.h"
#include "win32/state.h"

#include <algorithm>
#include <new>

namespace {

using win32::detail::find_window;
using win32::detail::state;
using win32::detail::Window;

// hWnd -1 asks for the messages that belong to no window.
const HWND kThreadMessages = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

constexpr int kCapsLock = 0x14;
constexpr int kNumpad0 = 0x60;

struct Filter {
    HWND window;
    UINT first;
    UINT last;

    bool wants_window(HWND message_window) const {
        if (!window) return true;
        if (window == kThreadMessages) return message_window == nullptr;
        return message_window == window;
    }
    bool wants_code(UINT code) const { return (first == 0 && last == 0) || (code >= first && code <= last); }
    bool wants(const MSG& message) const { return wants_window(message.hwnd) && wants_code(message.message); }
};

MSG make_message(HWND window, UINT code, WPARAM wparam, LPARAM lparam) {
    MSG message{};
    message.hwnd = window;
    message.message = code;
    message.wParam = wparam;
    message.lParam = lparam;
    message.time = GetTickCount();
    return message;
}

bool take(std::deque<MSG>& queue, const Filter& filter, bool remove, MSG& out) {
    const auto it = std::find_if(queue.begin(), queue.end(), [&](const MSG& m) { return filter.wants(m); });
    if (it == queue.end()) return false;
    out = *it;
    if (remove) queue.erase(it);
    return true;
}

bool key_down(int virtual_key) { return (GetKeyState(virtual_key) & 0x80) != 0; }

bool is_key_message(UINT code) {
    return code == WM_KEYDOWN || code == WM_KEYUP || code == WM_SYSKEYDOWN || code == WM_SYSKEYUP;
}
bool is_key_press(UINT code) { return code == WM_KEYDOWN || code == WM_SYSKEYDOWN; }

// The character a key gives on a US layout, 0 for keys that give none. Ctrl and Alt together give
// none: that layout has no characters on them.
char character_of(int virtual_key) {
    if (key_down(VK_CONTROL) && key_down(VK_MENU)) return 0;
    const bool shift = key_down(VK_SHIFT);
    if (virtual_key >= 'A' && virtual_key <= 'Z') {
        if (key_down(VK_CONTROL)) return static_cast<char>(virtual_key - 'A' + 1);
        const bool caps = (GetKeyState(kCapsLock) & 1) != 0;
        return static_cast<char>(shift != caps ? virtual_key : virtual_key - 'A' + 'a');
    }
    if (key_down(VK_CONTROL)) {
        // With Ctrl the layout's control characters; its other digits and signs give none.
        switch (virtual_key) {
        case VK_RETURN: return 0x0A;
        case VK_BACK: return 0x7F;
        case 0xDB: return 0x1B;  // [
        case 0xDC: return 0x1C;  // backslash
        case 0xDD: return 0x1D;  // ]
        case '6': return shift ? 0x1E : 0;
        case 0xBD: return shift ? 0x1F : 0;  // -
        default:
            if ((virtual_key >= '0' && virtual_key <= '9') || (virtual_key >= 0xBA && virtual_key <= 0xDE)) return 0;
        }
    }
    if (virtual_key >= '0' && virtual_key <= '9')
        return shift ? ")!@#$%^&*("[virtual_key - '0'] : static_cast<char>(virtual_key);
    if (virtual_key >= kNumpad0 && virtual_key <= kNumpad0 + 9) return static_cast<char>('0' + virtual_key - kNumpad0);
    struct Punctuation {
        int key;
        char plain;
        char shifted;
    };
    static constexpr Punctuation kKeys[] = {
        {VK_BACK, 0x08, 0x08}, {VK_TAB, 0x09, 0x09}, {VK_RETURN, 0x0D, 0x0D}, {VK_ESCAPE, 0x1B, 0x1B},
        {VK_SPACE, ' ', ' '},  {0x6A, '*', '*'},     {0x6B, '+', '+'},       {0x6D, '-', '-'},
        {0x6E, '.', '.'},      {0x6F, '/', '/'},     {0xBA, ';', ':'},       {0xBB, '=', '+'},
        {0xBC, ',', '<'},      {0xBD, '-', '_'},     {0xBE, '.', '>'},       {0xBF, '/', '?'},
        {0xC0, '`', '~'},      {0xDB, '[', '{'},     {0xDC, '\\', '|'},      {0xDD, ']', '}'},
        {0xDE, '\'', '"'},
    };
    for (const auto& entry : kKeys)
        if (entry.key == virtual_key) return shift ? entry.shifted : entry.plain;
    return 0;
}

}  // namespace

namespace win32::detail {

void drop_messages(HWND window) {
    auto& s = state();
    const auto of_window = [window](const MSG& m) { return m.hwnd == window; };
    std::erase_if(s.posted, of_window);
    std::erase_if(s.input, of_window);
}

void queue_input(HWND window, UINT code, WPARAM wparam, LPARAM lparam) {
    state().input.push_back(make_message(window, code, wparam, lparam));
}

}  // namespace win32::detail

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    win32::detail::pump_input();
    auto& s = state();
    const Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    const bool remove = (wRemoveMsg & PM_REMOVE) != 0;

    if (take(s.posted, filter, remove, *lpMsg)) return TRUE;
    if (take(s.input, filter, remove, *lpMsg)) {
        // The key state follows the key messages the program has taken, not the keyboard.
        if (remove && is_key_message(lpMsg->message))
            win32::record_key_message(static_cast<int>(lpMsg->wParam), is_key_press(lpMsg->message), lpMsg->lParam);
        return TRUE;
    }
    // The quit message waits for what was posted and typed before it, but not for painting, which would
    // otherwise hold it back for as long as a procedure leaves its window unpainted. Like Win32, it comes
    // whatever range of codes is asked for; it belongs to no window.
    if (s.quit_requested && filter.wants_window(nullptr)) {
        *lpMsg = make_message(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(s.quit_code)), 0);
        if (remove) s.quit_requested = false;
        return TRUE;
    }
    if (filter.wants_code(WM_PAINT)) {
        for (const auto& [handle, window] : s.windows) {
            if (window.visible && !window.minimised && window.needs_paint && filter.wants_window(handle)) {
                // WM_PAINT stays until the region is validated, whatever the remove flag says.
                *lpMsg = make_message(handle, WM_PAINT, 0, 0);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd && !find_window(hWnd)) return FALSE;
    try {
        state().posted.push_back(make_message(hWnd, Msg, wParam, lParam));
    } catch (const std::bad_alloc&) {
        return FALSE;  // the queue is full, as Win32 would say
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    auto& s = state();
    s.quit_requested = true;
    s.quit_code = nExitCode;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    if (!is_key_message(lpMsg->message)) return FALSE;
    if (is_key_press(lpMsg->message)) {
        const UINT code = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        if (const char c = character_of(static_cast<int>(lpMsg->wParam)))
            PostMessageA(lpMsg->hwnd, code, static_cast<WPARAM>(static_cast<unsigned char>(c)), lpMsg->lParam);
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd) return 0;
    return win32::detail::send(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_NCCREATE:
            return TRUE;  // lets creation go on
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 is the window menu's Close.
            if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29)) != 0) SendMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hWnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_PAINT:
            if (Window* window = find_window(hWnd)) window->needs_paint = false;
            return 0;
        default:
            return 0;
    }
}
