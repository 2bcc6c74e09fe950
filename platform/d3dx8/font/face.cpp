// Faces at one size over fontconfig and FreeType, and the caches that make a font cheap to create.
#include "d3dx8/font/face.h"

#include "d3dx8/font/font_control.h"
#include "win32/code_page.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace d3dx8::font {

namespace {

// Turns a font request into a FreeType face at one size and renders its glyphs, with a cache at
// each step. acquire_face looks for an equal request, then for a remembered fontconfig match, then
// for a file already open, before it loads anything. One State holds these caches, and its mutex
// guards the FreeType objects too. acquire_face and cache_counts lock it themselves, while glyph
// relies on a caller that holds text_lock; the mutex is not recursive, so neither of the first two
// may be called with that lock held.
struct Library {
    FT_Library handle = nullptr;
    Library() {
        // A null handle marks the failure; open_source tests it and then opens nothing.
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~Library() {
        if (handle) FT_Done_FreeType(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// Where a match points: one face of one file, and what must be synthesized to give what was asked.
struct Location {
    std::string file;
    int index = 0;
    std::string family;
    SizedFace::Synthesis synthesis;
};

// Height and width are not part of the key, since they do not affect which file is chosen. A
// search that found nothing is remembered as well, so it is not repeated while the entry lasts.
struct MatchEntry {
    std::string family;
    int weight;
    bool italic;
    std::optional<Location> location;  // nothing: no usable font at all
    std::uint64_t used;
};

// Eviction drops just the cache's hold: a font that still uses the face keeps it alive, and a
// later equal request builds another.
struct SizeEntry {
    FaceRequest request;
    std::shared_ptr<SizedFace> face;
    std::uint64_t used;
};

// Everything the layer keeps, in one place, under one lock.
struct State {
    std::mutex lock;
    // Faces keep the library alive, so a font released after this state still closes cleanly.
    std::shared_ptr<Library> library = std::make_shared<Library>();
    FcConfig* config = nullptr;
    // Tells a load that failed from one not yet tried, so a null config is not loaded again at
    // each match.
    bool config_ready = false;
    std::vector<MatchEntry> matches;
    std::vector<SizeEntry> sizes;
    // Weak, so the list keeps no file open: a source closes with the last sized face that uses it.
    std::vector<std::pair<std::string, std::weak_ptr<SizedFace::Source>>> open;  // key: file and index
    // Counts uses, not time. Both caches stamp their entries from it, and the lowest stamp is
    // evicted first.
    std::uint64_t clock = 0;
    CacheCounts counts;

    ~State() {
        if (config) FcConfigDestroy(config);
    }

    FcConfig* fontconfig() {
        if (!config_ready) {
            config = FcInitLoadConfigAndFonts();
            config_ready = true;
        }
        return config;
    }
};

State& state() {
    static State s;
    return s;
}

}  // namespace

// One open font file, shared by the sizes made from it. The destructor body closes the face before
// the library member is let go, the order FreeType needs.
struct SizedFace::Source {
    std::shared_ptr<Library> library;
    FT_Face face = nullptr;
    std::string file;
    std::string family;

    ~Source() {
        if (face) FT_Done_Face(face);
    }
};

namespace {

// Gives the open source for a file and face index, or opens it; null when FreeType cannot read it,
// it does not scale or it has no Unicode character map. The newline in the key keeps name and
// index apart: without it, "a1" with index 2 and "a" with index 12 would be the same key.
std::shared_ptr<SizedFace::Source> open_source(State& s, const Location& where) {
    const std::string key = where.file + '\n' + std::to_string(where.index);
    for (auto& [k, weak] : s.open)
        if (k == key)
            if (auto source = weak.lock()) return source;
    // Reached on a miss, so a dead entry for this key goes before the new one is added, and the
    // list does not grow as fonts come and go.
    std::erase_if(s.open, [](const auto& entry) { return entry.second.expired(); });

    if (!s.library->handle) return nullptr;
    // Made before the face it owns, so that nothing after the face is opened can leave it open.
    auto source = std::make_shared<SizedFace::Source>();
    source->library = s.library;
    FT_Face face = nullptr;
    ++s.counts.face_loads;
    if (FT_New_Face(s.library->handle, where.file.c_str(), where.index, &face) != 0) return nullptr;
    // From here the source owns the face, so the refusal below closes it as well.
    source->face = face;
    source->file = where.file;
    source->family = where.family.empty() && face->family_name ? face->family_name : where.family;
    if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return nullptr;
    s.open.emplace_back(key, source);
    return source;
}

// Describes the wanted font as a pattern, has fontconfig sort its fonts by closeness and takes the
// first that open_source accepts. The source opened for that test is not kept here; the result is
// just the location and the synthesis it needs.
std::optional<Location> run_match(State& s, const std::string& family, int weight, bool italic) {
    FcConfig* config = s.fontconfig();
    if (!config) return std::nullopt;
    ++s.counts.pattern_lookups;

    // Owned, so that running out of memory part way leaks none of them.
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> owned_pattern(FcPatternCreate(), &FcPatternDestroy);
    FcPattern* pattern = owned_pattern.get();
    if (!pattern) return std::nullopt;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A name nothing answers to still gets a face: the generic sans-serif one.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration's rules and then the defaults have to fill in the pattern before the sort,
    // which compares against the completed pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::optional<Location> found;
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> sorted(
        FcFontSort(config, pattern, FcFalse, nullptr, &result), &FcFontSetDestroy);
    for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
        const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> owned_prepared(
            FcFontRenderPrepare(config, pattern, sorted->fonts[i]), &FcPatternDestroy);
        // The file and family strings read below belong to this pattern, so they are copied before
        // it is destroyed at the end of the turn.
        FcPattern* prepared = owned_prepared.get();
        if (!prepared) continue;
        FcBool scalable = FcTrue;
        FcChar8* file = nullptr;
        if (FcPatternGetString(prepared, FC_FILE, 0, &file) == FcResultMatch && file &&
            !(FcPatternGetBool(prepared, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)) {
            Location where;
            where.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(prepared, FC_INDEX, 0, &where.index);
            FcChar8* name = nullptr;
            if (FcPatternGetString(prepared, FC_FAMILY, 0, &name) == FcResultMatch && name)
                where.family = reinterpret_cast<const char*>(name);
            // As GDI does, a face lighter or more upright than asked for is emboldened or slanted here,
            // whatever the configuration says.
            int face_weight = FC_WEIGHT_REGULAR, face_slant = FC_SLANT_ROMAN;
            // A pattern without these values counts as regular and upright. Asking for 700 and
            // getting a regular face leads to emboldening; asking for 500 does not.
            FcPatternGetInteger(prepared, FC_WEIGHT, 0, &face_weight);
            FcPatternGetInteger(prepared, FC_SLANT, 0, &face_slant);
            where.synthesis.embolden = weight >= 600 && face_weight < FC_WEIGHT_DEMIBOLD;
            if (italic && face_slant == FC_SLANT_ROMAN) {
                where.synthesis.transformed = true;
                where.synthesis.xy = 0.2;  // FreeType's y grows upwards: tops lean right
            }
            // A file FreeType cannot read is passed over for the next best.
            if (open_source(s, where)) found = std::move(where);
        }
    }
    return found;
}

// Evicts the least recently used entries until one more fits, so it is called just before an
// insertion. The capacity must be at least 1, as with 0 the loop would go on to an empty vector.
template <class Entry>
void make_room(std::vector<Entry>& entries, std::size_t capacity) {
    while (entries.size() >= capacity) {
        const auto oldest = std::min_element(entries.begin(), entries.end(),
                                             [](const Entry& a, const Entry& b) { return a.used < b.used; });
        entries.erase(oldest);
    }
}

// The pointer itself is not null, but the optional behind it may be empty. It points into the
// match cache and holds until that vector next changes, so it must be used under the same lock.
const std::optional<Location>* find_location(State& s, const FaceRequest& request) {
    for (auto& entry : s.matches)
        if (entry.weight == request.weight && entry.italic == request.italic && entry.family == request.family) {
            entry.used = ++s.clock;
            return &entry.location;
        }
    auto location = run_match(s, request.family, request.weight, request.italic);
    make_room(s.matches, kMatchCacheCapacity);
    s.matches.push_back({request.family, request.weight, request.italic, std::move(location), ++s.clock});
    return &s.matches.back().location;
}

// GDI's cell: the win ascent and descent scaled so that their sum is the requested height, or so that the em
// is the requested character height.
CellMetrics cell_metrics(FT_Face face, const FaceRequest& request) {
    // These values serve when the OS/2 table is missing or its win values are zero. FreeType gives
    // the descender as negative below the baseline, hence the sign change.
    double ascent_units = face->ascender;
    double descent_units = -face->descender;
    double average_units = 0;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            ascent_units = os2->usWinAscent;
            descent_units = os2->usWinDescent;
        }
        average_units = os2->xAvgCharWidth;
    }
    const double units_per_em = face->units_per_EM ? face->units_per_EM : 2048;
    // Keeps the division by the cell below from meeting zero or a negative size.
    if (ascent_units + descent_units <= 0) ascent_units = units_per_em;

    CellMetrics m;
    const double cell_units = ascent_units + descent_units;
    if (request.height < 0) {
        // With 2048 units per em, ascent 1854 and descent 434, a height of -16 sets the em to 16
        // pixels, and the cell comes to 2288 / 128 = 17.9, rounded to 18.
        m.em = -request.height;
    } else {
        const int cell = request.height > 0 ? request.height : kDefaultCellHeight;
        // The same face at height 16 has an em of 16 * 2048 / 2288 = 14.32 pixels, then ascent 13,
        // descent 3 and internal leading 2.
        m.em = cell * units_per_em / cell_units;
    }
    const double scale = m.em / units_per_em;
    m.height = std::max(1, static_cast<int>(std::lround(cell_units * scale)));
    m.ascent = std::clamp(static_cast<int>(std::lround(ascent_units * scale)), 0, m.height);
    // Taken as the remainder, not rounded by itself, so that ascent and descent add up to the
    // height exactly.
    m.descent = m.height - m.ascent;
    m.internal_leading = std::max(0, m.height - static_cast<int>(std::lround(m.em)));
    m.average_width = static_cast<int>(std::lround(average_units * scale));
    return m;
}

}  // namespace

std::unique_lock<std::mutex> text_lock() { return std::unique_lock(state().lock); }

std::shared_ptr<SizedFace> acquire_face(const FaceRequest& request) {
    State& s = state();
    std::lock_guard guard(s.lock);
    for (auto& entry : s.sizes)
        if (entry.request == request) {
            entry.used = ++s.clock;
            return entry.face;
        }

    const std::optional<Location>* location = find_location(s, request);
    if (!*location) return nullptr;
    auto source = open_source(s, **location);
    if (!source) return nullptr;

    CellMetrics metrics = cell_metrics(source->face, request);
    // A size object of its own lets several heights share one open face without overwriting each
    // other's scale.
    FT_Size size = nullptr;
    if (FT_New_Size(source->face, &size) != 0) return nullptr;
    // Freed here unless the sized face below comes to own it.
    std::unique_ptr<FT_SizeRec_, decltype(&FT_Done_Size)> owned_size(size, &FT_Done_Size);
    // FT_Set_Char_Size changes the face's active size, so without this it would rescale another
    // font's.
    FT_Activate_Size(size);
    // At 72 dots per inch a point is a pixel; the em may be fractional, as GDI's is.
    const auto em_height = static_cast<FT_F26Dot6>(std::lround(metrics.em * 64));
    // A requested width stretches the em sideways only: em 14.32, average width 7 and request 10
    // give 14.32 * 64 * 10 / 7 = 1309 in 64ths of a pixel. With no average width known, the shape
    // stays as it is.
    FT_F26Dot6 em_width = em_height;
    if (request.width != 0 && metrics.average_width > 0)
        em_width = static_cast<FT_F26Dot6>(
            std::lround(metrics.em * 64 * std::abs(request.width) / metrics.average_width));
    if (FT_Set_Char_Size(source->face, em_width, em_height, 72, 72) != 0) return nullptr;
    if (request.width != 0) metrics.average_width = std::abs(request.width);

    auto face = std::make_shared<SizedFace>(std::move(source), size, metrics, request.antialiased,
                                            (*location)->synthesis);
    // Let go only after construction succeeded; had the allocation thrown, the size would still be
    // freed here, ahead of the source declared before it.
    owned_size.release();
    // An evicted face may be destroyed at this point, which is allowed because the lock is held.
    make_room(s.sizes, kSizeCacheCapacity);
    s.sizes.push_back({request, face, ++s.clock});
    return face;
}

// Takes over the size, so the caller must give up its own hold once this returns.
SizedFace::SizedFace(std::shared_ptr<Source> source, FT_SizeRec_* size, const CellMetrics& metrics,
                     bool antialiased, const Synthesis& synthesis)
    : m_source(std::move(source)), m_size(size), m_metrics(metrics), m_antialiased(antialiased),
      m_synthesis(synthesis) {}

// The size is freed in the body, while m_source still holds the face open; closing the face first
// would free its sizes and leave m_size dangling.
SizedFace::~SizedFace() {
    if (m_size) FT_Done_Size(m_size);
}

const std::string& SizedFace::family() const { return m_source->family; }
const std::string& SizedFace::file() const { return m_source->file; }

const Glyph& SizedFace::glyph(unsigned char code) {
    auto& slot = m_glyphs[code];
    if (slot) return *slot;
    ++state().counts.glyph_renders;
    // Made apart and cached whole: should an allocation fail, no glyph whose size promises more coverage
    // than it holds stays in the cache.
    Glyph made = render(code);
    // Cached glyphs are not evicted, so the byte count only grows. A small glyph may still fit
    // after a larger one was turned away, but a code once marked stays uncached.
    if (m_uncached_codes.test(code) || m_glyph_bytes + made.coverage.size() > kGlyphBytesPerSize) {
        m_uncached_codes.set(code);
        m_uncached = std::move(made);
        return m_uncached;
    }
    m_glyph_bytes += made.coverage.size();
    slot = std::move(made);
    return *slot;
}

// A glyph that fails to load comes back empty; one that loads but fails to render keeps its
// advance, so the text after it stays in place. glyph caches either like any other, and the
// failure is not retried.
Glyph SizedFace::render(unsigned char code) {
    Glyph made;
    FT_Face face = m_source->face;
    // The active size and the transform belong to the shared FT_Face, and another sized face may
    // have changed both since the last call, so each render sets them again.
    FT_Activate_Size(m_size);
    if (m_synthesis.transformed) {
        // FreeType takes the matrix in 16.16 fixed point: a slant of 0.2 becomes 13107.
        FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(m_synthesis.xx * 65536)),
                         static_cast<FT_Fixed>(std::lround(m_synthesis.xy * 65536)),
                         static_cast<FT_Fixed>(std::lround(m_synthesis.yx * 65536)),
                         static_cast<FT_Fixed>(std::lround(m_synthesis.yy * 65536))};
        FT_Set_Transform(face, &matrix, nullptr);
    } else {
        FT_Set_Transform(face, nullptr, nullptr);
    }
    // A character the font lacks gives index 0, which loads the font's missing-glyph shape.
    const FT_UInt index = FT_Get_Char_Index(face, win32::unicode_of_ansi(code));
    const FT_Int32 load = m_antialiased ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO;
    if (FT_Load_Glyph(face, index, load) != 0) return made;
    FT_GlyphSlot loaded = face->glyph;
    // Done before the advance is read, because emboldening widens that too.
    if (m_synthesis.embolden) FT_GlyphSlot_Embolden(loaded);
    // Advances are in 64ths of a pixel and round to the nearest whole: 7.5 pixels is 480, and (480
    // + 32) >> 6 = 8.
    made.advance = static_cast<int>((loaded->advance.x + 32) >> 6);
    if (FT_Render_Glyph(loaded, m_antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return made;

    const FT_Bitmap& bitmap = loaded->bitmap;
    made.left = loaded->bitmap_left;
    made.top = loaded->bitmap_top;
    made.width = static_cast<int>(bitmap.width);
    made.rows = static_cast<int>(bitmap.rows);
    // A space has no rows or columns, so its coverage is empty and adds nothing to the budget.
    made.coverage.assign(static_cast<std::size_t>(made.width) * made.rows, 0);
    const int pitch = std::abs(bitmap.pitch);
    for (int y = 0; y < made.rows; ++y) {
        // A negative pitch stores the rows bottom first.
        const int stored_row = bitmap.pitch >= 0 ? y : made.rows - 1 - y;
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(stored_row) * pitch;
        std::uint8_t* out = made.coverage.data() + static_cast<std::size_t>(y) * made.width;
        for (int x = 0; x < made.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Stretches the bitmap's own gray range to 0..255; with 256 grays the values pass
                // unchanged.
                const unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
                out[x] = static_cast<std::uint8_t>(row[x] * 255u / levels);
            }
        }
    }
    return made;
}

CacheCounts cache_counts() {
    State& s = state();
    std::lock_guard guard(s.lock);
    CacheCounts counts = s.counts;
    counts.matches_cached = s.matches.size();
    counts.sizes_cached = s.sizes.size();
    // Covers the faces still in the size cache. One that was evicted but is still used by a font
    // is missing from this sum, yet its file counts as open below.
    for (const auto& entry : s.sizes) counts.glyph_bytes_cached += entry.face->glyph_bytes();
    counts.faces_open = static_cast<std::size_t>(
        std::count_if(s.open.begin(), s.open.end(), [](const auto& entry) { return !entry.second.expired(); }));
    return counts;
}

namespace testing {
// Without a list, the usual configuration is loaded again at the next match; with one, a
// configuration is built at once. Both caches are emptied first because their entries came from
// the old configuration, while fonts already created keep their faces.
void use_font_directories(std::optional<std::vector<std::string>> directories) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.matches.clear();
    s.sizes.clear();
    if (s.config) FcConfigDestroy(s.config);
    s.config = nullptr;
    s.config_ready = false;
    if (!directories) return;
    // A configuration of only these directories, with the user's cache so that nothing complains.
    std::string xml = "<?xml version=\"1.0\"?><fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir>";
    for (const auto& directory : *directories) {
        xml += "<dir>";
        // Escaped so that a path holding one of these characters does not break the XML.
        for (const char c : directory) {
            if (c == '&') xml += "&amp;";
            else if (c == '<') xml += "&lt;";
            else if (c == '>') xml += "&gt;";
            else xml += c;
        }
        xml += "</dir>";
    }
    xml += "</fontconfig>";
    s.config = FcConfigCreate();
    if (!FcConfigParseAndLoadFromMemory(s.config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue) ||
        !FcConfigBuildFonts(s.config)) {
        FcConfigDestroy(s.config);
        s.config = nullptr;
    }
    // Set after a failure too: matches then find nothing, where otherwise fontconfig() would load
    // the usual configuration instead.
    s.config_ready = true;
}
}  // namespace testing

}  // namespace d3dx8::font
