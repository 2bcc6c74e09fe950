// The seam between a graphics device and the window it presents into.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win32 {

// The client area's size in pixels; false for a window that does not exist.
bool client_size(HWND window, int& width, int& height);

// Puts an X8R8G8B8 picture into the window's client area, stretched when the sizes differ.
// pitch is in pixels. False for a window that does not exist; nothing is kept of the pointer.
bool present(HWND window, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t pitch);

// Presents without a copy where one is not needed: a headless window whose client area has the picture's
// size keeps `pixels` (width * height, no padding) as its last frame, and gives back in exchange the
// storage of the frame it held, resized to match; what that holds is the picture presented before, or
// zeros. False, with nothing changed, for any other window, or a minimised one: present() is for those.
// tops_set says whether every pixel given has its top byte set, as the giver knows; on return, the same of
// the storage given back (so only for a picture that came by an exchange and was not written since).
bool present_exchange(HWND window, std::vector<std::uint32_t>& pixels, int width, int height, bool& tops_set);

}  // namespace win32
