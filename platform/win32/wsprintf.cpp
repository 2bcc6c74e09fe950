// wsprintfA: the Win32 subset of printf-style formatting into a buffer of at most 1024 bytes.
#include "win32/code_page.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// The largest buffer Win32 allows is 1024 bytes, the terminating NUL among them.
constexpr std::size_t kMaxStored = 1023;

// Appends to the caller's buffer and silently drops whatever passes the limit.
class Output {
public:
    explicit Output(char* buffer) : m_buffer(buffer) {}

    void put(char c) {
        if (m_count < kMaxStored) m_buffer[m_count++] = c;
    }
    void put(std::string_view text) {
        for (char c : text) put(c);
    }
    void repeat(char c, int n) {
        for (; n > 0; --n) put(c);
    }
    bool full() const { return m_count >= kMaxStored; }
    int finish() {
        m_buffer[m_count] = '\0';
        return static_cast<int>(m_count);
    }

private:
    char* m_buffer;
    std::size_t m_count = 0;
};

struct Conversion {
    bool left = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // none given
    char size = 0;       // 'h', 'l' or none
};

// Pads the body (sign or prefix, then digits or text) out to the field width.
void emit_field(Output& out, const Conversion& conv, std::string_view prefix, int leading_zeros, std::string_view body) {
    const int length = static_cast<int>(prefix.size() + body.size()) + leading_zeros;
    const int pad = conv.width > length ? conv.width - length : 0;
    if (!conv.left) out.repeat(' ', pad);
    out.put(prefix);
    out.repeat('0', leading_zeros);
    out.put(body);
    if (conv.left) out.repeat(' ', pad);
}

void emit_integer(Output& out, const Conversion& conv, std::uint64_t magnitude, bool negative, unsigned base, bool upper,
                  std::string_view prefix) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];
    int n = 0;
    while (magnitude != 0) {
        text[sizeof text - 1 - n++] = digits[magnitude % base];
        magnitude /= base;
    }
    // Unlike C, Win32 takes a precision of 0 (or a bare '.') as 1, so the value 0 always shows a digit.
    if (n == 0) text[sizeof text - 1 - n++] = '0';
    const std::string_view body(text + sizeof text - n, static_cast<std::size_t>(n));

    const std::string_view sign = negative ? std::string_view("-") : prefix;
    int zeros = conv.precision > n ? conv.precision - n : 0;
    // The 0 flag fills the width with zeros after the sign, unless a precision or - says otherwise.
    if (conv.zero && !conv.left && conv.precision < 0) {
        const int length = static_cast<int>(sign.size()) + n;
        if (conv.width > length) zeros = conv.width - length;
    }
    emit_field(out, conv, sign, zeros, body);
}

// A 16-bit character as the ANSI code page has it; one the code page has no byte for becomes '?'.
char narrow_of(char16_t character) { return static_cast<char>(win32::ansi_of_unicode(character).value_or('?')); }

// A 16-bit string, for %ls and %S.
void emit_wide(Output& out, const Conversion& conv, const char16_t* text) {
    char narrow[kMaxStored];
    std::size_t n = 0;
    const std::size_t limit = conv.precision >= 0 ? static_cast<std::size_t>(conv.precision) : kMaxStored;
    for (; n < limit && n < kMaxStored && text[n] != 0; ++n)
        narrow[n] = narrow_of(text[n]);
    emit_field(out, conv, {}, 0, std::string_view(narrow, n));
}

}  // namespace

int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
    if (!lpOut) return 0;
    Output out(lpOut);
    if (!lpFmt) return out.finish();

    va_list args;
    va_start(args, lpFmt);
    const char* p = lpFmt;
    while (*p && !out.full()) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        const char* const start = ++p;
        Conversion conv;
        for (;; ++p) {
            if (*p == '-') conv.left = true;
            else if (*p == '#') conv.alternate = true;
            else if (*p == '0') conv.zero = true;
            else break;
        }
        for (; *p >= '0' && *p <= '9'; ++p) conv.width = conv.width < 10000 ? conv.width * 10 + (*p - '0') : conv.width;
        if (*p == '.') {
            conv.precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p)
                conv.precision = conv.precision < 10000 ? conv.precision * 10 + (*p - '0') : conv.precision;
        }
        if (*p == 'h' || *p == 'l') conv.size = *p++;

        switch (*p) {
            case 'd':
            case 'i': {
                const int raw = va_arg(args, int);
                const std::int64_t value = conv.size == 'h' ? static_cast<short>(raw) : raw;
                const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
                emit_integer(out, conv, magnitude, value < 0, 10, false, {});
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                const unsigned raw = va_arg(args, unsigned);
                const std::uint64_t value = conv.size == 'h' ? static_cast<unsigned short>(raw) : raw;
                const bool hex = *p != 'u';
                const std::string_view prefix = hex && conv.alternate && value != 0
                                                    ? std::string_view(*p == 'X' ? "0X" : "0x")
                                                    : std::string_view();
                emit_integer(out, conv, value, false, hex ? 16 : 10, *p == 'X', prefix);
                break;
            }
            case 'p': {
                // Every digit of the address, as the platform prints pointers.
                Conversion full = conv;
                if (full.precision < 0) full.precision = static_cast<int>(sizeof(void*) * 2);
                emit_integer(out, full, reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), false, 16, true, {});
                break;
            }
            case 'c':
            case 'C': {
                const int raw = va_arg(args, int);
                const bool wide = conv.size == 'l' || (*p == 'C' && conv.size != 'h');
                const int code = wide ? raw & 0xFFFF : raw & 0xFF;
                if (code == 0) break;  // Win32 ignores a character argument of zero: no NUL, no padding
                const char c = wide ? narrow_of(static_cast<char16_t>(code)) : static_cast<char>(code);
                emit_field(out, conv, {}, 0, std::string_view(&c, 1));
                break;
            }
            case 's':
            case 'S': {
                const bool wide = conv.size == 'l' || (*p == 'S' && conv.size != 'h');
                if (wide) {
                    const auto* text = va_arg(args, const char16_t*);
                    emit_wide(out, conv, text ? text : u"(null)");
                    break;
                }
                const char* text = va_arg(args, const char*);
                if (!text) text = "(null)";
                const std::size_t length =
                    conv.precision >= 0 ? strnlen(text, static_cast<std::size_t>(conv.precision)) : std::strlen(text);
                emit_field(out, conv, {}, 0, std::string_view(text, length));
                break;
            }
            case '%':
                if (p == start) {
                    out.put('%');
                    break;
                }
                [[fallthrough]];
            default:
                // Not a conversion: copied as it stands, its '%' included.
                out.put(std::string_view(start - 1, static_cast<std::size_t>(p - start + 1)));
                if (*p) out.put(*p);
                break;
        }
        if (*p) ++p;
    }
    va_end(args);
    return out.finish();
}
