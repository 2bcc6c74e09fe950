// GetKeyState over the table of key states that removed key messages (or tests) leave behind.
#include "win32/keyboard.h"
#include "win32/win32_control.h"

#include <array>

namespace {

struct KeyTable {
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
};

KeyTable g_keys;

bool valid_key(int virtual_key) { return virtual_key >= 0 && virtual_key < 256; }

}  // namespace

namespace win32 {

void record_key_message(int virtual_key, bool down) {
    if (!valid_key(virtual_key)) return;
    auto& was_down = g_keys.down[static_cast<std::size_t>(virtual_key)];
    // The toggle flips on each press, not on the repeats while the key is held.
    if (down && !was_down) g_keys.toggled[static_cast<std::size_t>(virtual_key)] ^= true;
    was_down = down;
}

void set_key_down(int virtual_key, bool down) { record_key_message(virtual_key, down); }

void reset_keys() { g_keys = KeyTable{}; }

}  // namespace win32

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (!valid_key(nVirtKey)) return 0;
    const auto key = static_cast<std::size_t>(nVirtKey);
    unsigned value = g_keys.down[key] ? 0xFF80u : 0u;
    if (g_keys.toggled[key]) value |= 1u;
    return static_cast<SHORT>(value);
}
