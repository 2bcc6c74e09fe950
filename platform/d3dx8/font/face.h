// Faces at one size: the layer's cache of fontconfig matches, FreeType faces and rendered glyphs.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FT_SizeRec_;

namespace d3dx8::font {

// A glyph's coverage, 0 (none) to 255 (full), placed relative to the pen on the baseline.
struct Glyph {
    int left = 0;  // from the pen to the first column
    int top = 0;   // from the baseline up to the first row
    int width = 0;
    int rows = 0;
    int advance = 0;  // whole pixels, as laid out
    std::vector<std::uint8_t> coverage;
};

// Cell metrics in whole pixels: lines are `height` apart and the baseline is `ascent` below a line's top.
struct CellMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int internal_leading = 0;
    int average_width = 0;
    double em = 0;  // the em square in pixels, vertically
};

// What a LOGFONT asks of the layer.
struct FaceRequest {
    std::string family;
    int height = 0;  // LOGFONT.lfHeight
    int width = 0;   // LOGFONT.lfWidth
    int weight = 400;
    bool italic = false;
    bool antialiased = true;

    bool operator==(const FaceRequest&) const = default;
};

class SizedFace;

// Null when no usable font exists on the machine.
std::shared_ptr<SizedFace> acquire_face(const FaceRequest& request);

class SizedFace {
public:
    struct Source;
    struct Synthesis {
        bool embolden = false;
        bool transformed = false;
        double xx = 1, xy = 0, yx = 0, yy = 1;  // an oblique made from an upright face
    };
    SizedFace(std::shared_ptr<Source> source, FT_SizeRec_* size, const CellMetrics& metrics, bool antialiased,
              const Synthesis& synthesis);
    ~SizedFace();
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    const CellMetrics& metrics() const { return m_metrics; }
    const std::string& family() const;
    const std::string& file() const;

    // Rendered on first use; the text is in the ANSI code page (1252). The caller holds text_lock().
    // The reference lasts until the next call: a glyph past the face's budget is not cached but held
    // in one slot that the next such glyph takes over.
    const Glyph& glyph(unsigned char code);
    // Renders into the cache ahead of a draw what the cache will take; a glyph past the budget is left to
    // be rendered as it is drawn.
    void prepare(unsigned char code) {
        if (!m_glyphs[code] && !m_uncached_codes.test(code)) glyph(code);
    }
    std::size_t glyph_bytes() const { return m_glyph_bytes; }

private:
    Glyph render(unsigned char code);

    std::shared_ptr<Source> m_source;
    FT_SizeRec_* m_size;  // owned; goes before the face it belongs to
    CellMetrics m_metrics;
    bool m_antialiased;
    Synthesis m_synthesis;
    std::array<std::optional<Glyph>, 256> m_glyphs;
    std::size_t m_glyph_bytes = 0;  // coverage held in m_glyphs
    std::bitset<256> m_uncached_codes;  // glyphs that found the budget spent
    Glyph m_uncached;
};

// FreeType objects are not safe across threads; every use of a face runs under this lock, and so does
// dropping a face that may be the last hold on it (the cache drops its own under it).
std::unique_lock<std::mutex> text_lock();

}  // namespace d3dx8::font
