// DrawTextA on a device: alignment, clipping, blending, the value returned, and drawing only inside a scene.
#include "font_fixture.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace fonttest {
namespace {

// The top byte is dropped because pixels in a Picture are compared as plain RGB.
constexpr std::uint32_t kBg = kBackground & 0xFFFFFF;
constexpr int kCell = 16;  // the overlay font's cell

// Rounds towards minus infinity, where integer division rounds towards zero: -3 gives -2 here, but
// -3 / 2 is -1. The two differ only for odd negative sums, as when text is centred across the left
// or top edge.
int floor_half(int v) { return static_cast<int>(std::floor(v / 2.0)); }

// Most tests here compare pictures rather than stored images: the expected result is built from
// the simplest kind of drawing, left and top aligned and unclipped, and the feature under test
// must give the same pixels.
class DrawTest : public FontTest {
protected:
    // The text's width as the font measures it.
    int measured_width(const char* text, DWORD format = 0) {
        // Measuring starts from an empty rectangle at the origin, so its right side ends up as the
        // width. No scene is opened, as DT_CALCRECT does not need one. The font is made and
        // released on each call, so callers own nothing.
        ID3DXFont* font = make_font(overlay_logfont());
        RECT r{0, 0, 0, 0};
        font->DrawTextA(text, -1, &r, format | DT_CALCRECT, kOverlayColour);
        font->Release();
        return r.right - r.left;
    }

    // The same text drawn left and top aligned with its first line's top-left corner at (x, y), unclipped:
    // a glyph may reach left of its pen.
    Picture reference(const char* text, int x, int y) {
        draw(overlay_logfont(), text, {x, y, x + 2000, y + 2000}, DT_NOCLIP);
        return picture();
    }
};

// A row holds its expectations as functions rather than numbers, because the start of the line
// depends on the text's width, which is known only once the font has measured it.
struct AlignCase {
    const char* name;
    DWORD format;
    RECT rect;
    // Where the text's first line should start, from the rectangle and the text's width.
    int (*x)(const RECT&, int width);
    int (*y)(const RECT&);
    // DrawTextA's result, from the rectangle and where the line starts.
    int (*result)(const RECT&, int top);
};

int at_left(const RECT& r, int) { return r.left; }
// With sides 101 and 300 and a text 60 wide, the start is 341 / 2, rounded down to 170.
int at_centre(const RECT& r, int w) { return floor_half(r.left + r.right - w); }
int at_right(const RECT& r, int w) { return r.right - w; }
int at_top(const RECT& r) { return r.top; }
// For a rectangle from 100 to 200 this gives (300 - 16) / 2 = 142. With the bottom at 201 the half
// is 142.5, which rounds down to 142 again.
int at_middle(const RECT& r) { return floor_half(r.top + r.bottom - kCell); }
int at_bottom(const RECT& r) { return r.bottom - kCell; }
int height_only(const RECT&, int) { return kCell; }
// When a line is moved down, the result runs from the rectangle's top to the line's bottom, not
// just the line's height. Centred between 100 and 200 the line starts at 142, so the result is 142
// + 16 - 100 = 58; at the bottom it is 100.
int to_bottom(const RECT& r, int top) { return top + kCell - r.top; }

TEST_F(DrawTest, AlignmentFlagsPlaceTheLineAsGdiDoes) {
    const AlignCase cases[] = {
        {"left top", DT_LEFT | DT_TOP, {100, 100, 300, 200}, at_left, at_top, height_only},
        {"centre", DT_CENTER, {100, 100, 300, 200}, at_centre, at_top, height_only},
        {"centre, odd width", DT_CENTER, {101, 100, 300, 200}, at_centre, at_top, height_only},
        {"right", DT_RIGHT, {100, 100, 300, 200}, at_right, at_top, height_only},
        {"vcentre alone is ignored", DT_VCENTER, {100, 100, 300, 200}, at_left, at_top, height_only},
        {"bottom alone is ignored", DT_BOTTOM, {100, 100, 300, 200}, at_left, at_top, height_only},
        {"single line vcentre", DT_SINGLELINE | DT_VCENTER, {100, 100, 300, 200}, at_left, at_middle, to_bottom},
        {"single line vcentre, odd", DT_SINGLELINE | DT_VCENTER, {100, 100, 300, 201}, at_left, at_middle, to_bottom},
        {"single line bottom", DT_SINGLELINE | DT_BOTTOM, {100, 100, 300, 200}, at_left, at_bottom, to_bottom},
        {"single line centred both ways", DT_SINGLELINE | DT_CENTER | DT_VCENTER, {100, 100, 300, 200}, at_centre,
         at_middle, to_bottom},
        {"single line right bottom", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, {100, 100, 300, 200}, at_right, at_bottom,
         to_bottom},
    };
    const char* text = "Align Hg";
    const int width = measured_width(text);
    // A font that failed to load or measured nothing would make left, centre and right
    // meaningless, so the test stops here instead.
    ASSERT_GT(width, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int x = c.x(c.rect, width), y = c.y(c.rect);
        const Picture expected = reference(text, x, y);
        const int result = draw(overlay_logfont(), text, c.rect, c.format);
        EXPECT_EQ(result, c.result(c.rect, y));
        const Picture actual = picture();
        // Two blank pictures would compare equal, so there has to be ink before the comparison
        // means anything.
        ASSERT_FALSE(actual.ink().empty());
        EXPECT_EQ(actual.pixels, expected.pixels) << "ink at " << actual.ink().left << "," << actual.ink().top
                                                  << " expected at " << expected.ink().left << ","
                                                  << expected.ink().top;
    }
}

TEST_F(DrawTest, MultiLineTextAlignsEachLineOnItsOwn) {
    const char* text = "wide first line\nshort";
    const int wide = measured_width("wide first line"), narrow = measured_width("short");
    const RECT rect{50, 40, 350, 300};
    // The rectangle's sides add up to 400, hence the 400 in the centred starts. Each line is
    // placed by its own width; if the block were aligned by its widest line, the short line would
    // start too far left.
    struct Case {
        DWORD format;
        int first_x, second_x;
    } cases[] = {
        {DT_CENTER, floor_half(400 - wide), floor_half(400 - narrow)},
        {DT_RIGHT, 350 - wide, 350 - narrow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Picture expected = reference("wide first line", c.first_x, 40);
        draw(overlay_logfont(), "short", {c.second_x, 40 + kCell, c.second_x + 1000, 1000}, DT_NOCLIP);
        // Combine: the second reference was drawn on a fresh clear, so take its lower cell.
        const Picture second = picture();
        // Only rows 56 to 71, the second line's cell, are copied over. The first line's rows in
        // the expected picture stay as they were drawn.
        for (int y = 40 + kCell; y < 40 + 2 * kCell; ++y)
            for (int x = 0; x < expected.width; ++x)
                expected.pixels[static_cast<std::size_t>(y) * expected.width + x] = second.at(x, y);
        EXPECT_EQ(draw(overlay_logfont(), text, rect, c.format), 2 * kCell);
        const Picture actual = picture();
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x) ASSERT_EQ(actual.at(x, y), expected.at(x, y)) << x << "," << y;
    }
}

TEST_F(DrawTest, ClipsToTheRectangleUnlessToldNotTo) {
    const char* text = "Clipped text\nsecond line";
    struct Case {
        const char* name;
        DWORD format;
        RECT rect;
        int x, y;  // where the text starts
        // The box is half open: its right column and bottom row are outside. Everything beyond it
        // must be plain background.
        Box kept;  // what of it shows
    } cases[] = {
        {"right and bottom cut", 0, {20, 30, 90, 52}, 20, 30, {20, 30, 90, 52}},
        {"no clip", DT_NOCLIP, {20, 30, 90, 52}, 20, 30, {0, 0, 600, 600}},
        // Centred in a rectangle lower than a line: its top and bottom are both cut.
        {"single line in a thin band", DT_SINGLELINE | DT_VCENTER, {20, 30, 90, 38}, 20, 26, {20, 30, 90, 38}},
        {"empty rectangle", 0, {20, 30, 20, 30}, 20, 30, {0, 0, 0, 0}},
        {"inverted rectangle", 0, {90, 52, 20, 30}, 90, 52, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With DT_SINGLELINE the second part of the text follows the first on the same line,
        // beyond the right side at 90 and so clipped away. The reference can therefore leave it
        // out. In the thin band the line starts at (30 + 38 - 16) / 2 = 26, so only rows 30 to 37
        // of its 26 to 41 remain.
        const Picture whole = reference(c.format & DT_SINGLELINE ? "Clipped text" : text, c.x, c.y);
        draw(overlay_logfont(), text, c.rect, c.format);
        const Picture p = picture();
        int shown = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const bool inside = x >= c.kept.left && x < c.kept.right && y >= c.kept.top && y < c.kept.bottom;
                ASSERT_EQ(p.at(x, y), inside ? whole.at(x, y) : kBg) << x << "," << y;
                shown += p.at(x, y) != kBg;
            }
        // Guards the comparison in both directions: a case with a box must show some ink, and an
        // empty or inverted rectangle must show none.
        EXPECT_EQ(shown > 0, !c.kept.empty());
    }
}

TEST_F(DrawTest, ClipsToTheTargetWhereverTheRectangleLies) {
    struct Case {
        const char* name;
        RECT rect;
        DWORD format;
    } cases[] = {
        {"off the left and top", {-30, -9, 200, 200}, 0},
        {"off the right and bottom", {560, 590, 900, 900}, 0},
        {"off everything, no clip", {-3000, -3000, -2000, -2000}, DT_NOCLIP},
        {"far right, no clip", {590, 300, 590, 300}, DT_NOCLIP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the height of the text as laid out, so it stays one cell even when part or
        // all of the line falls off the target.
        EXPECT_EQ(draw(overlay_logfont(), "Edge of the world", c.rect, c.format), kCell);
    }
    // What shows of a line half off the left edge is the right part of the same line drawn whole.
    const Picture whole = reference("Edge of the world", 0, 0);
    // The rectangle itself starts at -30, so it cuts nothing that is on screen; the target's edge
    // does the cutting. Column x here must then match column x + 30 of the whole line.
    draw(overlay_logfont(), "Edge of the world", {-30, 0, 400, 400}, 0);
    const Picture cut = picture();
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x + 30 < 400; ++x) ASSERT_EQ(cut.at(x, y), whole.at(x + 30, y)) << x << "," << y;
}

// Rectangles at the ends of LONG's range: sums of their sides must not wrap and bring lines back on
// screen, and a measured rectangle stops at the range's end.
TEST_F(DrawTest, RectanglesAtTheEndsOfTheRangeStayThere) {
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    // In the first row the lines start at kMax - 20 and kMax - 4, and the third would start 12
    // past the end. In the centred rows the sum of the two sides exceeds the range: kMax - 40 plus
    // kMax wraps to -42 in 32 bits, which would put the text beside the left edge of the screen.
    struct Case {
        const char* name;
        const char* text;
        RECT rect;
        DWORD format;
    } cases[] = {
        {"lines below the last row", "a\nb\nc", {0, kMax - 20, 40, kMax}, DT_NOCLIP},
        {"right of the last column", "WWWW", {kMax - 4, 0, kMax, 40}, DT_NOCLIP},
        {"centred far down", "W", {0, 0x40000000, 40, kMax}, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP},
        {"centred far right", "W", {kMax - 40, 0, kMax, 40}, DT_CENTER | DT_NOCLIP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        draw(overlay_logfont(), c.text, c.rect, c.format);
        EXPECT_EQ(picture().count_not(), 0);
    }
    ID3DXFont* font = make_font(overlay_logfont());
    // Only four pixels remain to the end of the range, while the text needs more both ways. Both
    // sides must stop at kMax, yet the returned height is still the full two lines.
    RECT r{kMax - 4, kMax - 4, kMax, kMax};
    EXPECT_EQ(font->DrawTextA("wide\nand tall", -1, &r, DT_CALCRECT, kOverlayColour), 2 * kCell);
    font->Release();
    EXPECT_EQ(r.right, kMax);
    EXPECT_EQ(r.bottom, kMax);

    // A rectangle as wide as the whole range fits both words on one line.
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    font = make_font(overlay_logfont());
    // The width is kMax - kMin, or 2^32 - 1, which reads as -1 in a signed 32-bit integer. A
    // layout that computed it that way would find no room and put "b" on a second line.
    RECT whole{kMin, 0, kMax, 100};
    EXPECT_EQ(font->DrawTextA("a b", -1, &whole, DT_WORDBREAK | DT_CALCRECT, kOverlayColour), kCell);
    font->Release();

    // More lines than an int's worth of height: the measure saturates rather than wraps.
    LOGFONTA large = overlay_logfont();
    large.lfHeight = 2048;
    font = make_font(large);
    // 2^20 breaks at a height of 2048 come to 2^31, one more than a LONG can hold, so both the
    // result and the bottom must stop at kMax.
    const std::string newlines(std::size_t{1} << 20, '\n');
    RECT tall{0, 0, 100, 100};
    EXPECT_EQ(font->DrawTextA(newlines.c_str(), -1, &tall, DT_CALCRECT, kOverlayColour), kMax);
    EXPECT_EQ(tall.bottom, kMax);
    font->Release();
}

TEST_F(DrawTest, AlphaScalesTheCoverageOverTheBackground) {
    // Drawn in draw()'s default colour, which must have the same RGB as the cases below for the
    // scaling to hold.
    const Picture opaque = reference("Blend me", 10, 10);
    struct Case {
        D3DCOLOR colour;
    } cases[] = {{0x80BBBBFF}, {0x40BBBBFF}, {0xC0BBBBFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        const double alpha = (c.colour >> 24) / 255.0;
        draw(overlay_logfont(), "Blend me", {10, 10, 400, 400}, 0, c.colour);
        const Picture p = picture();
        int changed = 0;
        for (std::size_t i = 0; i < p.pixels.size(); ++i)
            for (int shift : {0, 8, 16}) {
                const int bg = kBg >> shift & 0xFF;
                // How far full alpha moves this channel from the background. It can be negative
                // where the text is darker, so it is kept signed; at alpha 0x80 about half of it
                // should remain.
                const double full = (opaque.pixels[i] >> shift & 0xFF) - bg;
                const int got = p.pixels[i] >> shift & 0xFF;
                // Coverage and alpha are each rounded to a 255th once: two steps of tolerance.
                ASSERT_NEAR(got, bg + full * alpha, 2.0) << "pixel " << i;
                changed += got != bg;
            }
        // Counts channels, not pixels. It keeps the test from passing when both the reference and
        // the drawing are blank.
        EXPECT_GT(changed, 100);
    }
    // No alpha, no ink.
    draw(overlay_logfont(), "Blend me", {10, 10, 400, 400}, 0, 0x00FFFFFF);
    EXPECT_EQ(picture().count_not(), 0);
}

TEST_F(DrawTest, EachChannelIsTheRoundedMixOfColourAndBackgroundByAlphaTimesCoverage) {
    // One glyph: neighbours may overlap, and a pixel drawn twice is blended twice.
    const auto shot = [&](D3DCOLOR background, D3DCOLOR colour) {
        ID3DXFont* font = make_font(logfont("Arial", 40));
        begin(background);
        RECT rect{10, 10, 400, 400};
        font->DrawTextA("@", -1, &rect, 0, colour);
        end();
        font->Release();
        return picture();
    };
    // Opaque white over black leaves each pixel's coverage in every channel.
    const Picture coverage = shot(0xFF000000, 0xFFFFFFFF);
    // The formula below is only put to the test by a good spread of partial coverages. More than
    // 20 levels shows that the glyph has soft edges, and a level of 255 shows that it has a solid
    // inside too.
    std::set<std::uint32_t> levels;
    for (const auto pixel : coverage.pixels) levels.insert(pixel & 0xFF);
    ASSERT_GT(levels.size(), 20u);
    ASSERT_TRUE(levels.contains(255));

    // Over another background, coverage c and alpha A weigh the colour by w = A c / 255 and the background by
    // 255 - w, each rounded to the nearest 255th.
    constexpr std::uint32_t kUnder = 0x4080C0;
    // Half, full and low alpha. At full alpha the weight equals the coverage, so only the glyph's
    // soft edges are mixed.
    for (const D3DCOLOR colour : {0x80F02090u, 0xFFF02090u, 0x3F10FF70u}) {
        SCOPED_TRACE(std::to_string(colour >> 24));
        const Picture p = shot(0xFF000000 | kUnder, colour);
        int blended = 0;
        for (std::size_t i = 0; i < p.pixels.size(); ++i) {
            const int c = coverage.pixels[i] & 0xFF;
            // Rounding happens twice, here and in the final mix, and the order matters for an
            // exact match. With alpha 0x80 and coverage 100, w is 50.2, so 50; red then mixes 240
            // and 64 as (240 * 50 + 64 * 205) / 255 = 98.5, just over the half, so 99.
            const long w = std::lround((colour >> 24) * c / 255.0);
            for (int shift : {0, 8, 16}) {
                const int src = colour >> shift & 0xFF, dst = kUnder >> shift & 0xFF;
                const long want = std::lround((src * w + dst * (255 - w)) / 255.0);
                ASSERT_EQ(p.pixels[i] >> shift & 0xFF, static_cast<std::uint32_t>(want))
                    << "pixel " << i << " of coverage " << c << ", channel at bit " << shift;
            }
            // Pixels with a weight of 0 or 255 are plain background or plain colour and prove
            // nothing about mixing, so only those in between are counted.
            blended += w > 0 && w < 255;
        }
        EXPECT_GT(blended, 100);
    }
}

TEST_F(DrawTest, ReturnsTheHeightOfTheLinesDrawn) {
    // A carriage return with a line feed is one break, and a carriage return alone is a break too.
    // An empty line still has its height, so two breaks in a row give three lines, while no text
    // at all gives 0 rather than one line.
    struct Case {
        const char* text;
        int count;
        DWORD format;
        int height;
    } cases[] = {
        {"one line", -1, 0, kCell},
        {"a\nb\nc", -1, 0, 3 * kCell},
        {"a\r\nb", -1, 0, 2 * kCell},
        {"a\rb", -1, 0, 2 * kCell},
        {"a\n\nb", -1, 0, 3 * kCell},
        {"a\nb\nc", -1, DT_SINGLELINE, kCell},
        {"a\nb\nc", 3, 0, 2 * kCell},  // "a\nb"
        {"a\nb\nc", 1, 0, kCell},
        {"text", 0, 0, 0},
        {"", -1, 0, 0},
    };
    ID3DXFont* font = make_font(overlay_logfont());
    begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RECT r{0, 0, 400, 400};
        EXPECT_EQ(font->DrawTextA(c.text, c.count, &r, c.format, kOverlayColour), c.height);
    }
    end();
    font->Release();
}

TEST_F(DrawTest, CountLimitsTheTextDrawn) {
    const Picture expected = reference("Part", 0, 0);
    ID3DXFont* font = make_font(overlay_logfont());
    begin();
    RECT r{0, 0, 400, 400};
    // The first four characters of the longer text are "Part", so the whole picture must match
    // that word drawn alone: the rest leaves no mark.
    EXPECT_EQ(font->DrawTextA("Partial text", 4, &r, 0, kOverlayColour), kCell);
    end();
    font->Release();
    EXPECT_EQ(picture().pixels, expected.pixels);
}

TEST_F(DrawTest, SingleLineDrawsBreaksWithinOneLine) {
    ID3DXFont* font = make_font(overlay_logfont());
    begin();
    RECT r{0, 0, 400, 400};
    EXPECT_EQ(font->DrawTextA("top\nmore", -1, &r, DT_SINGLELINE, kOverlayColour), kCell);
    end();
    font->Release();
    const Box ink = picture().ink();
    EXPECT_LE(ink.bottom, kCell);
    // Ink reaching nearly as far as "topmore" shows that "more" follows "top" instead of being
    // drawn over it. The four pixels allow for the last glyph's ink ending short of its advance.
    EXPECT_GT(ink.right, measured_width("topmore") - 4);
}

TEST_F(DrawTest, CalcRectMeasuresWithoutDrawing) {
    ID3DXFont* font = make_font(overlay_logfont());
    begin();
    // The rectangle starts as a single pixel, too small for the text, so its right and bottom must
    // really be replaced. Its left and top are the anchor and stay put.
    RECT r{10, 20, 11, 21};
    EXPECT_EQ(font->DrawTextA("measure\nthis longer line", -1, &r, DT_CALCRECT, kOverlayColour), 2 * kCell);
    end();
    font->Release();
    EXPECT_EQ(picture().count_not(), 0);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 20 + 2 * kCell);
    // The measured width bounds the ink of the longest line, give or take a glyph's overhang.
    const Picture drawn = reference("this longer line", 10, 20);
    const Box ink = drawn.ink();
    EXPECT_LE(std::abs(ink.right - r.right), 2);
    EXPECT_LE(ink.left - r.left, 2);
}

TEST_F(DrawTest, DrawsNothingAndReturnsZeroOutsideAScene) {
    ID3DXFont* font = make_font(overlay_logfont());
    // The target is cleared directly, since the first call has to come before any scene is opened.
    // The second call comes after a scene has ended, to show that having had one is not enough.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    RECT r{0, 0, 400, 400};
    EXPECT_EQ(font->DrawTextA("not now", -1, &r, 0, kOverlayColour), 0);
    begin();
    end();
    EXPECT_EQ(font->DrawTextA("nor now", -1, &r, 0, kOverlayColour), 0);
    EXPECT_EQ(picture().count_not(), 0);
    font->Release();
}

TEST_F(DrawTest, BadArgumentsReturnZeroAndDrawNothing) {
    ID3DXFont* font = make_font(overlay_logfont());
    // A scene is open and each call has just one bad argument, so the zeros cannot be put down to
    // a missing scene. A count of -1 means text up to its terminator; -2 has no such meaning and
    // is refused.
    begin();
    RECT r{0, 0, 400, 400};
    EXPECT_EQ(font->DrawTextA(nullptr, -1, &r, 0, kOverlayColour), 0);
    EXPECT_EQ(font->DrawTextA("text", -1, nullptr, 0, kOverlayColour), 0);
    EXPECT_EQ(font->DrawTextA("text", -2, &r, 0, kOverlayColour), 0);
    end();
    font->Release();
    EXPECT_EQ(picture().count_not(), 0);
}

TEST_F(DrawTest, ExpandTabsMovesToStopsEightAverageCharactersApart) {
    const int b = measured_width("b");
    // The text starts at the left edge, so the tab alone decides where "b" begins. Taking off b's
    // width leaves the distance to the first stop.
    const int stop = measured_width("\tb", DT_EXPANDTABS) - b;
    // Eight average characters: a proportional face's average is about half an em (14.32 pixels here).
    EXPECT_GE(stop, 8 * 6);
    EXPECT_LE(stop, 8 * 10);
    // The same width as without the "a": a tab moves on to the next stop instead of adding a fixed
    // amount.
    EXPECT_EQ(measured_width("a\tb", DT_EXPANDTABS), stop + b);
    const int prefix = measured_width("abcdefghijklmnop");
    // Needed for the next check to reach beyond the first stop. With stops 56 apart and a prefix
    // of 130, the division gives 2, so "b" would start at the third stop, 168.
    ASSERT_GT(prefix, stop);
    EXPECT_EQ(measured_width("abcdefghijklmnop\tb", DT_EXPANDTABS), (prefix / stop + 1) * stop + b);
    // Without the flag a tab is only a character of the face.
    EXPECT_LT(measured_width("a\tb"), stop);
}

TEST_F(DrawTest, WordBreakWrapsBetweenWordsAtTheRectangleEdge) {
    // The exact width is measured so that the cases can sit on either side of the limit: a line
    // that just fills the rectangle stays whole, and one pixel less moves its last word down.
    const int two_words = measured_width("Wrap these");
    struct Case {
        const char* name;
        const char* text;
        int width;
        std::vector<const char*> lines;
    } cases[] = {
        {"all fits", "Wrap these words", 400, {"Wrap these words"}},
        {"two on the first line", "Wrap these words", two_words, {"Wrap these", "words"}},
        {"one short of two", "Wrap these words", two_words - 1, {"Wrap", "these", "words"}},
        {"a word wider than the rectangle", "Unbreakable x", 10, {"Unbreakable", "x"}},
        {"spaces at the break are dropped", "Wrap    these", measured_width("Wrap   "), {"Wrap", "these"}},
        {"hard breaks still count", "Wrap\nthese words", 400, {"Wrap", "these words"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each expected line drawn on its own, at its own line's top.
        Picture expected;
        // The first line's picture becomes the base, and then each line's own 16 rows are copied
        // in: the second line supplies rows 36 to 51. Copying only that band keeps the lines
        // above, because every draw starts from a fresh background.
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            draw(overlay_logfont(), c.lines[i], {20, 20 + static_cast<LONG>(i) * kCell, 1000, 1000}, DT_NOCLIP);
            const Picture one = picture();
            if (i == 0) expected = one;
            for (int y = 20 + static_cast<int>(i) * kCell; y < 20 + static_cast<int>(i + 1) * kCell; ++y)
                for (int x = 0; x < one.width; ++x)
                    expected.pixels[static_cast<std::size_t>(y) * one.width + x] = one.at(x, y);
        }
        // DT_NOCLIP lets the wide word show in full beyond its 10-pixel rectangle, so that where
        // the lines break is tested apart from clipping.
        EXPECT_EQ(draw(overlay_logfont(), c.text, {20, 20, 20 + c.width, 400}, DT_WORDBREAK | DT_NOCLIP),
                  static_cast<int>(c.lines.size()) * kCell);
        EXPECT_EQ(picture().pixels, expected.pixels);
    }
    // A single line is never broken.
    EXPECT_EQ(draw(overlay_logfont(), "Wrap these words", {20, 20, 40, 400}, DT_WORDBREAK | DT_SINGLELINE), kCell);
}

}  // namespace
}  // namespace fonttest
