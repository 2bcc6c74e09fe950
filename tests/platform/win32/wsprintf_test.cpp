// Tests of wsprintfA: conversions, flags, width and precision, the 1024-character limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The tests run wsprintfA into buffers and compare the text, the returned count and, where the
// buffer is filled with a marker, the byte after the terminator. A table of fixed cases covers the
// conversions and the places where Win32 differs from C, and a sweep over flags, widths and
// precisions uses snprintf as the reference for integers. Pointers, the length limit and null
// arguments have tests of their own. The count leaves out the terminating NUL throughout.
constexpr std::size_t kLimit = 1023;  // characters: with the NUL, the 1024-byte buffer Win32 allows
// Room past the limit, filled with a marker, so that a write beyond it shows.
constexpr std::size_t kBuffer = kLimit + 64;

// Variable arguments cannot be kept in a table, so each case stores a call that already contains
// them. The format is kept beside it to name the case when a check fails.
struct Case {
    const char* format;
    std::string expected;
    std::function<int(char*)> call;
};

// __VA_OPT__ adds the comma only when there are arguments, so CASE("", "") passes the format
// alone.
#define CASE(expected, format, ...) \
    Case { format, expected, [](char* out) { return wsprintfA(out, format __VA_OPT__(, ) __VA_ARGS__); } }

// Some rows are easy to misread. %hd keeps the low 16 bits, so 0xFFFF prints as -1. A %c whose low
// byte is 0 stores nothing, not even its padding, so 0x100 with %3c leaves []. The width of %#06x
// includes the prefix: 255 gives 0x00ff. Minus overrides the zero flag, and unknown conversions
// are copied as written.
const std::vector<Case>& cases() {
    // Static because the lambdas made by CASE capture nothing, and a static can be named in them
    // without a capture.
    static const char16_t wide[] = u"wide\u0416!";
    static const std::vector<Case> table = {
        CASE("", ""),
        CASE("plain text", "plain text"),
        CASE(" Frames Per Second: 57\n", " Frames Per Second: %d\n", 57),
        CASE("-2147483648 2147483647", "%d %i", -2147483647 - 1, 2147483647),
        CASE("0 -1", "%d %i", 0, -1),
        CASE("4294967295 0", "%u %u", 0xFFFFFFFFu, 0u),
        CASE("deadbeef DEADBEEF", "%x %X", 0xDEADBEEFu, 0xDEADBEEFu),
        CASE("0x1f 0X1F 0", "%#x %#X %#x", 31u, 31u, 0u),
        CASE("[   42] [42   ] [00042] [-0042]", "[%5d] [%-5d] [%05d] [%05d]", 42, 42, 42, -42),
        CASE("[42   ]", "[%-05d]", 42),
        CASE("[  007] [-007] [0] [0] [    0] [0]", "[%5.3d] [%.3d] [%.0d] [%.d] [%5.0u] [%.0x]", 7, -7, 0, 0, 0u, 0u),
        CASE("[0x00ff]", "[%#06x]", 255u),
        CASE("-1 65535 ffff", "%hd %hu %hx", 0xFFFF, 0xFFFF, 0x1FFFF),
        CASE("-5 4294967291 7fffffff", "%ld %lu %lx", -5, -5, 0x7FFFFFFF),
        CASE("A[  B][C  ]", "%c[%3c][%-3c]", 'A', 'B', 'C'),
        CASE("ab[]", "a%cb[%3c]", 0, 0x100),
        CASE("text [   ab] [ab   ] [tex]", "%s [%5s] [%-5s] [%.3s]", "text", "ab", "ab", "text"),
        CASE("(null)", "%s", static_cast<const char*>(nullptr)),
        CASE("wide?! w ?", "%ls %lc %lc", wide, u'w', u'\u0416'),
        // The ANSI code page is 1252: the euro and curly quotes have bytes, the C1 controls and U+FFFD none.
        CASE("\x80\x92\xE9 \x9F ??", "%ls %lc %lc%lc", u"\u20AC\u2019\u00E9", u'\u0178', u'\u0085', u'\uFFFD'),
        CASE("100% %y %5q [%]", "100%% %y %5q [%]"),
        CASE("%", "%"),
        CASE("[%5%] [%-l]", "[%5%] [%-l]"),
        CASE("a%", "a%"),
    };
    return table;
}
#undef CASE

TEST(WsprintfTable, FormatsEachCaseAndCountsWhatItStored) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.format);
        std::vector<char> buffer(kBuffer, '#');
        const int stored = c.call(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(stored, static_cast<int>(c.expected.size()));
        // The NUL is at index size and the first byte that must stay untouched is one further: for
        // "0 -1" these are 4 and 5.
        EXPECT_EQ(buffer[c.expected.size() + 1], '#') << "wrote past the terminator";
    }
}

// Integer conversions agree with C's printf wherever the two define the same thing; a precision of 0
// is one digit for Win32, which C writes as .1.
TEST(WsprintfIntegers, AgreeWithCOverFlagsWidthsAndPrecisions) {
    const char* flags[] = {"", "-", "0", "#", "-#", "#0", "-0"};
    const char* widths[] = {"", "1", "6", "12"};
    const char* precisions[] = {"", ".0", ".3", ".8"};
    const char conversions[] = {'d', 'i', 'u', 'x', 'X'};
    const int values[] = {0, 1, -1, 9, 10, 255, -256, 65535, 123456789, -2147483647 - 1, 2147483647};
    int compared = 0;
    for (const char* flag : flags)
        for (const char* width : widths)
            for (const char* precision : precisions)
                for (const char conversion : conversions) {
                    if (std::strchr(flag, '#') && (conversion == 'd' || conversion == 'i' || conversion == 'u'))
                        continue;  // undefined in C
                    const std::string format = std::string("<%") + flag + width + precision + conversion + ">";
                    // strcmp is non-zero for every precision except ".0", so only that one is
                    // replaced: <%6.0d> is checked against <%6.1d>. For the value 0, C prints no
                    // digit with .0 but a "0" with .1.
                    const std::string c_format =
                        std::string("<%") + flag + width + (std::strcmp(precision, ".0") ? precision : ".1") + conversion + ">";
                    for (const int value : values) {
                        char expected[64];
                        std::snprintf(expected, sizeof expected, c_format.c_str(), value);
                        char actual[kBuffer];
                        const int stored = wsprintfA(actual, format.c_str(), value);
                        ASSERT_STREQ(actual, expected) << format << " of " << value;
                        ASSERT_EQ(stored, static_cast<int>(std::strlen(expected)));
                        ++compared;
                    }
                }
    // The four flag sets without # give 4 * 16 * 5 * 11 = 3520 comparisons and the three with it 3
    // * 16 * 2 * 11 = 1056. The check guards against a skip that quietly empties the sweep.
    EXPECT_GT(compared, 1000);
}

TEST(WsprintfPointer, PrintsEveryHexDigitOfTheAddressInCapitals) {
    int object = 0;
    void* pointer = &object;
    char expected[64];
    // The star takes the width from the argument, two digits for each byte of a pointer, so
    // leading zeros are expected: 16 digits where pointers have 8 bytes.
    std::snprintf(expected, sizeof expected, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    char actual[kBuffer];
    EXPECT_EQ(wsprintfA(actual, "%p", pointer), static_cast<int>(sizeof(void*) * 2));
    EXPECT_STREQ(actual, expected);
    wsprintfA(actual, "%p", static_cast<void*>(nullptr));
    EXPECT_EQ(std::string(actual), std::string(sizeof(void*) * 2, '0'));
}

// The calls capture the long strings of the test by reference, so they must run while that test is
// active. expected_start is compared with the whole result, not just its beginning.
struct LimitCase {
    const char* name;
    std::function<int(char*)> call;
    std::string expected_start;
};

TEST(WsprintfLimit, FillsAtMost1024BytesAndAlwaysTerminates) {
    const std::string long_text(3000, 'z');
    const std::string exact(kLimit, 'e');
    const std::string one_short(kLimit - 1, 's');
    // Each case reaches the limit in a different part of the output. %2000d needs 1999 spaces
    // before its digit, so only spaces fit. After one_short, 1022 characters long, a single place
    // is left: 98765 stores just its 9, and %-10s stores the x but neither padding nor the bar.
    const std::vector<LimitCase> limits = {
        {"long literal", [&](char* out) { return wsprintfA(out, long_text.c_str()); }, std::string(kLimit, 'z')},
        {"long %s", [&](char* out) { return wsprintfA(out, "ab%s", long_text.c_str()); },
         "ab" + std::string(kLimit - 2, 'z')},
        {"wide field", [](char* out) { return wsprintfA(out, "%2000d", 7); }, std::string(kLimit, ' ')},
        {"exactly the limit", [&](char* out) { return wsprintfA(out, "%s", exact.c_str()); }, exact},
        {"number cut at the limit", [&](char* out) { return wsprintfA(out, "%s%d", one_short.c_str(), 98765); },
         one_short + "9"},
        {"left field cut", [&](char* out) { return wsprintfA(out, "%s%-10s|", one_short.c_str(), "x"); },
         one_short + "x"},
    };
    for (const auto& c : limits) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(kBuffer, '#');
        const int stored = c.call(buffer.data());
        EXPECT_EQ(stored, static_cast<int>(kLimit));
        // Index 1023 is the last of the 1024 bytes and must hold the NUL; the marker after it
        // shows that nothing was written further on.
        EXPECT_EQ(buffer[kLimit], '\0');
        EXPECT_EQ(buffer[kLimit + 1], '#');
        EXPECT_EQ(std::string(buffer.data()), c.expected_start);
    }
}

TEST(WsprintfArguments, NullFormatStoresAnEmptyStringAndNullOutputStoresNothing) {
    // Starts filled with text, so the empty string checked below must come from a NUL stored by
    // the call.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(wsprintfA(buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(wsprintfA(nullptr, "%d", 5), 0);
}

}  // namespace
