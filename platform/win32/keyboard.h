// The key-state table behind GetKeyState, fed by the message queue as it removes key messages.
#pragma once

#include <windows.h>

namespace win32 {

// A modifier that comes as a left and a right key: key messages carry the plain code, and the sides
// differ in their scan codes (Shift) or in the extended bit (Ctrl, Alt).
struct Modifier {
    int plain, left, right;
    int left_scan, right_scan;
    bool right_extended;
};
// The modifier whose plain, left or right code this is; null for other keys.
const Modifier* modifier_of(int virtual_key);

// A key message taken from the queue; a modifier's side comes from lParam as the keyboard gave it.
void record_key_message(int virtual_key, bool down, LPARAM lparam = 0);

}  // namespace win32
