// Laying text out as GDI's DrawText does and blending its glyphs into an X8R8G8B8 target.
#pragma once

#include "d3d8/d3d8_target.h"
#include "d3dx8/font/face.h"

#include <windows.h>

#include <string_view>

namespace d3dx8::font {

// Draws `text` (or, with DT_CALCRECT or no target, only measures it, and for DT_CALCRECT stores the
// text's extent in `rect`). Returns the height of the text; with DT_SINGLELINE and DT_VCENTER or
// DT_BOTTOM, the distance from the rectangle's top to the text's bottom.
int draw_text(SizedFace& face, std::string_view text, RECT& rect, DWORD format, D3DCOLOR colour,
              const d3d8::TargetView* target);

}  // namespace d3dx8::font
