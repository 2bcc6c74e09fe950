// The ANSI code page, Windows-1252, between its bytes and UTF-16: what the A functions' text means.
#pragma once

#include <optional>

namespace win32 {

// The character a byte stands for; U+FFFD for the five bytes 1252 leaves undefined.
char16_t unicode_of_ansi(unsigned char byte);
// The byte for a character, or none where 1252 has no byte for it.
std::optional<unsigned char> ansi_of_unicode(char16_t character);

}  // namespace win32
