// Windows-1252 both ways: Latin-1 but for 0x80-0x9F, where 1252 puts punctuation and a few letters.
#include "win32/code_page.h"

#include <array>

namespace win32 {

namespace {

constexpr char16_t k_undefined = 0xFFFD;
constexpr std::array<char16_t, 32> k_high = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

}  // namespace

char16_t unicode_of_ansi(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? k_high[byte - 0x80] : byte;
}

std::optional<unsigned char> ansi_of_unicode(char16_t character) {
    // U+0080-U+009F are C1 controls, which 1252 has no byte for: its bytes there are the table's.
    if (character < 0x80 || (character >= 0xA0 && character < 0x100)) return static_cast<unsigned char>(character);
    if (character == k_undefined) return std::nullopt;
    for (std::size_t i = 0; i < k_high.size(); ++i)
        if (k_high[i] == character) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

}  // namespace win32
