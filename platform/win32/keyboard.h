// The key-state table behind GetKeyState, fed by the message queue as it removes key messages.
#pragma once

namespace win32 {

void record_key_message(int virtual_key, bool down);

}  // namespace win32
