// GetKeyState over the table of key states that removed key messages (or tests) leave behind.
#include "win32/keyboard.h"
#include "win32/state.h"
#include "win32/win32_control.h"

#include <array>

namespace {

struct KeyTable {
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
};

KeyTable g_keys;

bool valid_key(int virtual_key) { return virtual_key >= 0 && virtual_key < 256; }

constexpr win32::Modifier kModifiers[] = {
    {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, 0x2A, 0x36, false},
    {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, 0x1D, 0x1D, true},
    {VK_MENU, VK_LMENU, VK_RMENU, 0x38, 0x38, true},
};

void set_down(int virtual_key, bool down) {
    auto& was_down = g_keys.down[static_cast<std::size_t>(virtual_key)];
    // The toggle flips on each press, not on the repeats while the key is held.
    if (down && !was_down) g_keys.toggled[static_cast<std::size_t>(virtual_key)] ^= true;
    was_down = down;
}

}  // namespace

namespace win32 {

const Modifier* modifier_of(int virtual_key) {
    for (const Modifier& m : kModifiers)
        if (virtual_key == m.plain || virtual_key == m.left || virtual_key == m.right) return &m;
    return nullptr;
}

void record_key_message(int virtual_key, bool down, LPARAM lparam) {
    if (!valid_key(virtual_key)) return;
    const Modifier* m = modifier_of(virtual_key);
    if (!m) {
        set_down(virtual_key, down);
        return;
    }
    int side = virtual_key;
    if (virtual_key == m->plain) {
        const bool right = m->right_extended ? ((lparam >> 24) & 1) != 0 : ((lparam >> 16) & 0xFF) == m->right_scan;
        side = right ? m->right : m->left;
    }
    set_down(side, down);
    // The plain code is down while either side is.
    set_down(m->plain, g_keys.down[static_cast<std::size_t>(m->left)] || g_keys.down[static_cast<std::size_t>(m->right)]);
}

void set_key_down(int virtual_key, bool down) { record_key_message(virtual_key, down); }

void reset_keys() {
    g_keys = KeyTable{};
    // The keyboard's side too, so that no press is taken for a repeat or held with Alt.
    auto& s = detail::state();
    s.hardware_down = {};
    s.alt_alone = false;
}

}  // namespace win32

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (!valid_key(nVirtKey)) return 0;
    const auto key = static_cast<std::size_t>(nVirtKey);
    unsigned value = g_keys.down[key] ? 0xFF80u : 0u;
    if (g_keys.toggled[key]) value |= 1u;
    return static_cast<SHORT>(value);
}
