// Looking up a registered window class by name or atom, for window creation.
#pragma once

#include "win32/state.h"

namespace win32::detail {

// The class a name (or an atom made with MAKEINTATOM) stands for; null when none is registered.
WindowClass* find_class(LPCSTR name);

}  // namespace win32::detail
