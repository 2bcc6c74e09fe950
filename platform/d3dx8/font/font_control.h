// Controls of the D3DX text layer for tests and tools: live fonts, cache counters, the font directories.
#pragma once

#include <d3dx8.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace d3dx8::font {

// ID3DXFont objects that exist now.
std::size_t live_fonts();

// What the layer has done since it started, and what its caches hold now.
struct CacheCounts {
    std::size_t pattern_lookups = 0;  // fontconfig matches run
    std::size_t face_loads = 0;       // font files opened with FreeType
    std::size_t glyph_renders = 0;    // glyphs rasterized
    std::size_t matches_cached = 0;
    std::size_t sizes_cached = 0;     // faces at one size and rendering mode
    std::size_t glyph_bytes_cached = 0;  // coverage the cached sizes hold
    std::size_t faces_open = 0;
};
CacheCounts cache_counts();

// Cache bounds: older entries go first once these are reached.
inline constexpr std::size_t kMatchCacheCapacity = 64;
inline constexpr std::size_t kSizeCacheCapacity = 16;
// Coverage a face at one size keeps cached; glyphs past it are rendered each time they are drawn. A font of
// some hundred pixels keeps all its glyphs; one of 2048 would otherwise hold half a gigabyte.
inline constexpr std::size_t kGlyphBytesPerSize = std::size_t{4} << 20;

// The cell height used when LOGFONT.lfHeight is 0.
inline constexpr int kDefaultCellHeight = 12;

namespace testing {
// The font file and family a font of this layer was given; nothing for any other object.
struct MatchedFace {
    std::string file;
    std::string family;
};
std::optional<MatchedFace> matched_face(ID3DXFont* font);

// Matches only the fonts in these directories (none at all for an empty list) instead of the system's
// configuration; nullopt restores the system's. Empties the caches; fonts that exist keep their faces.
void use_font_directories(std::optional<std::vector<std::string>> directories);
}  // namespace testing

}  // namespace d3dx8::font
