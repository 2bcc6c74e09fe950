// RegisterClassExA and UnregisterClassA over the table of window classes.
#include "win32/classes.h"
#include "win32/state.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace {

using win32::detail::state;

bool same_name(const std::string& a, const char* b) {
    // Class names compare without regard to case, as Win32 compares them.
    const std::size_t length = std::char_traits<char>::length(b);
    // The length test has to come first: std::equal is given no end for b and would otherwise read
    // past its terminator.
    return a.size() == length && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               // The casts matter for bytes from 0x80 up, which may be negative as char and are
               // then outside what std::tolower accepts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Null passes this test too, so callers rule it out beforehand.
bool is_atom(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF; }

HINSTANCE own_instance(HINSTANCE instance) { return instance ? instance : GetModuleHandleA(nullptr); }

}  // namespace

namespace win32::detail {

// The pointer leads into the shared table and must not be kept past the removal of its class. An
// atom is looked up by key, a name by a walk over the classes.
WindowClass* find_class(LPCSTR name) {
    if (!name) return nullptr;
    auto& classes = state().classes;
    if (is_atom(name)) {
        const auto it = classes.find(static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)));
        return it == classes.end() ? nullptr : &it->second;
    }
    for (auto& [atom, window_class] : classes)
        if (same_name(window_class.name, name)) return &window_class;
    return nullptr;
}

}  // namespace win32::detail

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx) {
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXA)) return 0;
    if (!lpwcx->lpfnWndProc || !lpwcx->lpszClassName || is_atom(lpwcx->lpszClassName)) return 0;
    if (lpwcx->lpszClassName[0] == '\0' || lpwcx->cbClsExtra < 0 || lpwcx->cbWndExtra < 0) return 0;
    // The lookup ignores case, so "Main" is refused once "MAIN" is registered.
    if (win32::detail::find_class(lpwcx->lpszClassName)) return 0;

    auto& s = state();
    // Zero is also the failure result, so it cannot serve as an atom. Once the counter is zero it
    // stays there, because unregistering a class does not give its atom back.
    if (s.next_atom == 0) return 0;  // every atom handed out
    win32::detail::WindowClass window_class;
    window_class.atom = s.next_atom;
    window_class.style = lpwcx->style;
    window_class.procedure = lpwcx->lpfnWndProc;
    window_class.instance = own_instance(lpwcx->hInstance);
    // Copied out because window_class is moved from below.
    const ATOM atom = window_class.atom;
    // Out of memory, the class is not registered and its atom stays free.
    try {
        window_class.name = lpwcx->lpszClassName;
        s.classes.emplace(atom, std::move(window_class));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ++s.next_atom;
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    const auto* window_class = win32::detail::find_class(lpClassName);
    // Both sides went through own_instance, so a class registered with a null instance can be
    // removed with null or with the module's handle.
    if (!window_class || window_class->instance != own_instance(hInstance)) return FALSE;
    if (window_class->windows > 0) return FALSE;
    state().classes.erase(window_class->atom);
    return TRUE;
}
