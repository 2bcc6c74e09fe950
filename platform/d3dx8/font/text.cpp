// Laying text out as GDI's DrawText does and blending its glyphs into an X8R8G8B8 target.
#include "d3dx8/font/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <emmintrin.h>

namespace d3dx8::font {

namespace {

// Placement runs in 64 bits: a rectangle near the ends of LONG's range must not wrap a sum of its sides,
// nor a long text the sum of its advances or line heights.
using Coord = std::int64_t;

struct Line {
    std::string_view text;
    Coord width = 0;
};

// A tab moves the pen to the next stop, eight average characters apart, counted from the line's start.
Coord next_tab_stop(Coord pen, const CellMetrics& metrics) {
    const Coord stop = std::max(1, metrics.average_width * 8);
    return (pen / stop + 1) * stop;
}

// The pen after the text, from `pen` at its start.
template <class Visit>
Coord walk_line(SizedFace& face, std::string_view text, bool expand_tabs, Visit&& visit, Coord pen = 0) {
    for (const char c : text) {
        if (expand_tabs && c == '\t') {
            pen = next_tab_stop(pen, face.metrics());
            continue;
        }
        const Glyph& glyph = face.glyph(static_cast<unsigned char>(c));
        visit(glyph, pen);
        pen += glyph.advance;
    }
    return pen;
}

std::vector<Line> split_lines(std::string_view text, bool single_line) {
    std::vector<Line> lines;
    if (single_line) {
        lines.push_back({text});
        return lines;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back({text.substr(start, i - start)});
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back({text.substr(start)});
    return lines;
}

// Greedy breaking between words: a line takes words while they fit; a word wider than the rectangle
// gets a line of its own and overflows it. The spaces at a break are dropped.
std::vector<Line> wrap_words(SizedFace& face, const std::vector<Line>& lines, Coord max_width, bool expand_tabs) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    std::vector<Line> out;
    for (const Line& hard : lines) {
        std::string_view rest = hard.text;
        while (true) {
            std::size_t end = 0;  // end of the words taken so far
            Coord width = 0;      // their width: each word is measured on from it, once
            std::size_t scan = 0;
            while (scan < rest.size()) {
                std::size_t word_end = scan;
                while (word_end < rest.size() && is_space(rest[word_end])) ++word_end;
                while (word_end < rest.size() && !is_space(rest[word_end])) ++word_end;
                const Coord with_word =
                    walk_line(face, rest.substr(end, word_end - end), expand_tabs, [](const Glyph&, Coord) {}, width);
                if (end > 0 && with_word > max_width) break;
                end = scan = word_end;
                width = with_word;
            }
            if (end >= rest.size()) {
                out.push_back({rest});
                break;
            }
            out.push_back({rest.substr(0, end)});
            std::size_t next = end;
            while (next < rest.size() && is_space(rest[next])) ++next;
            if (next >= rest.size()) break;
            rest = rest.substr(next);
        }
    }
    return out;
}

Coord floor_half(Coord value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

LONG saturate(Coord value) {
    return static_cast<LONG>(std::clamp<Coord>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// v / 255 rounded to nearest, for v up to 255 * 255, without a division.
constexpr unsigned div255(unsigned v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

struct Clip {
    int left, top, right, bottom;
};

// div255 in eight 16-bit lanes, each at most 255 * 255.
__m128i div255_lanes(__m128i v) {
    v = _mm_add_epi16(v, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
}

void blend_glyph(const d3d8::TargetView& target, const Clip& clip, const Glyph& glyph, Coord x0, Coord y0,
                 D3DCOLOR colour) {
    const unsigned red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
    const unsigned alpha = colour >> 24;
    // Four pixels at a time in 16-bit lanes, each channel b, g, r, x weighed as the scalar mix below does;
    // x weighs 0, which keeps the pixel's top byte. Weight 0 and 255 need no case of their own: the mix
    // then gives back the pixel or the colour exactly.
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i alpha_lanes = _mm_set1_epi16(static_cast<short>(alpha));
    const __m128i colour_lanes = _mm_setr_epi16(static_cast<short>(blue), static_cast<short>(green),
                                                static_cast<short>(red), 0, static_cast<short>(blue),
                                                static_cast<short>(green), static_cast<short>(red), 0);
    const __m128i channels = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const auto mix_pair = [&](__m128i dst, __m128i a) {
        a = _mm_and_si128(a, channels);
        return div255_lanes(_mm_add_epi16(_mm_mullo_epi16(colour_lanes, a), _mm_mullo_epi16(dst, _mm_sub_epi16(full, a))));
    };
    // Inside the clip, and so in int range, whenever the glyph shows at all.
    const Coord first_x = std::max<Coord>(x0, clip.left), last_x = std::min<Coord>(x0 + glyph.width, clip.right);
    const Coord first_y = std::max<Coord>(y0, clip.top), last_y = std::min<Coord>(y0 + glyph.rows, clip.bottom);
    for (Coord y = first_y; y < last_y; ++y) {
        const std::uint8_t* coverage = glyph.coverage.data() + static_cast<std::size_t>(y - y0) * glyph.width;
        std::uint32_t* row = target.pixels + y * target.pitch;
        Coord x = first_x;
        for (; x + 4 <= last_x; x += 4) {
            std::uint32_t four;
            std::memcpy(&four, coverage + (x - x0), sizeof four);
            const __m128i a = div255_lanes(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero),
                                                           alpha_lanes));
            const __m128i a_twice = _mm_unpacklo_epi16(a, a);
            auto* at = reinterpret_cast<__m128i*>(row + x);
            const __m128i under = _mm_loadu_si128(at);
            const __m128i low = mix_pair(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi32(a_twice, a_twice));
            const __m128i high = mix_pair(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi32(a_twice, a_twice));
            _mm_storeu_si128(at, _mm_packus_epi16(low, high));
        }
        for (; x < last_x; ++x) {
            const unsigned a = div255(alpha * coverage[x - x0]);
            const std::uint32_t under = row[x];
            const auto mix = [a](unsigned src, unsigned dst) { return div255(src * a + dst * (255 - a)); };
            row[x] = (under & 0xFF000000u) | (mix(red, (under >> 16) & 0xFF) << 16) |
                     (mix(green, (under >> 8) & 0xFF) << 8) | mix(blue, under & 0xFF);
        }
    }
}

}  // namespace

int draw_text(SizedFace& face, std::string_view text, RECT& rect, DWORD format, D3DCOLOR colour,
              const d3d8::TargetView* target) {
    const CellMetrics& metrics = face.metrics();
    const bool single_line = format & DT_SINGLELINE;
    const bool expand_tabs = format & DT_EXPANDTABS;
    auto lines = split_lines(text, single_line);
    if ((format & DT_WORDBREAK) && !single_line)
        lines = wrap_words(face, lines, Coord{rect.right} - rect.left, expand_tabs);
    // Widths matter only for placing lines from the right or the centre, and for measuring.
    Coord widest = 0;
    if (format & (DT_CENTER | DT_RIGHT | DT_CALCRECT))
        for (auto& line : lines) {
            line.width = walk_line(face, line.text, expand_tabs, [](const Glyph&, Coord) {});
            widest = std::max(widest, line.width);
        }
    const Coord height = static_cast<Coord>(lines.size()) * metrics.height;

    if (format & DT_CALCRECT) {
        rect.right = saturate(Coord{rect.left} + widest);
        rect.bottom = saturate(Coord{rect.top} + height);
        return saturate(height);
    }

    // Vertical placement other than the top belongs to single lines only.
    Coord top = rect.top;
    if (single_line && (format & DT_VCENTER))
        top = floor_half(Coord{rect.top} + rect.bottom - metrics.height);
    else if (single_line && (format & DT_BOTTOM))
        top = Coord{rect.bottom} - metrics.height;
    const int result =
        saturate(single_line && (format & (DT_VCENTER | DT_BOTTOM)) ? top + height - rect.top : height);
    if (!target) return result;

    Clip clip{0, 0, target->width, target->height};
    if (!(format & DT_NOCLIP)) {
        clip.left = std::max(clip.left, static_cast<int>(rect.left));
        clip.top = std::max(clip.top, static_cast<int>(rect.top));
        clip.right = std::min(clip.right, static_cast<int>(rect.right));
        clip.bottom = std::min(clip.bottom, static_cast<int>(rect.bottom));
    }
    if (clip.left >= clip.right || clip.top >= clip.bottom) return result;

    // Every glyph the cache takes rendered before the first pixel is drawn: running out of memory then
    // draws nothing (unless a glyph past the face's budget is what runs out).
    for (const Line& line : lines)
        for (const char c : line.text) face.prepare(static_cast<unsigned char>(c));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const Coord line_top = top + static_cast<Coord>(i) * metrics.height;
        Coord x = rect.left;
        if (format & DT_CENTER)
            x = floor_half(Coord{rect.left} + rect.right - line.width);
        else if (format & DT_RIGHT)
            x = Coord{rect.right} - line.width;
        const Coord baseline = line_top + metrics.ascent;
        walk_line(face, line.text, expand_tabs, [&](const Glyph& glyph, Coord pen) {
            if (glyph.width > 0)
                blend_glyph(*target, clip, glyph, x + pen + glyph.left, baseline - glyph.top, colour);
        });
    }
    return result;
}

}  // namespace d3dx8::font
