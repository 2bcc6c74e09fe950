// The font object and its creation: references, arguments, face matching, sizes, qualities, the caches.
#include "font_fixture.h"

#include <fontconfig/fontconfig.h>

#include <unistd.h>

#include <cmath>
#include <set>

namespace fonttest {
namespace {

using d3dx8::font::cache_counts;
using d3dx8::font::testing::matched_face;

// Picture drops the top byte of each pixel, so the background is masked the same way before any
// comparison: 0xFF323232 becomes 0x323232.
constexpr std::uint32_t kBg = kBackground & 0xFFFFFF;

// Counts are compared with the values taken before creation, because the fixture already holds
// references of its own. The font adds exactly one to the device and one to the live count, and
// its last Release has to take both back.
TEST_F(FontTest, HoldsAReferenceOnItsDeviceUntilReleased) {
    const ULONG before = d3d8test::ref_count(device);
    ID3DXFont* font = make_font(overlay_logfont());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(d3d8test::ref_count(device), before + 1);
    EXPECT_EQ(d3dx8::font::live_fonts(), fonts_before + 1);

    EXPECT_EQ(font->AddRef(), 2u);
    EXPECT_EQ(font->Release(), 1u);

    IDirect3DDevice8* got = nullptr;
    EXPECT_EQ(font->GetDevice(&got), D3D_OK);
    EXPECT_EQ(got, device);
    // GetDevice hands the caller a reference of its own. One for the font and one for got make
    // before + 2, and without the Release that follows the final count would be one too high.
    EXPECT_EQ(d3d8test::ref_count(device), before + 2);
    got->Release();
    EXPECT_EQ(font->GetDevice(nullptr), D3DERR_INVALIDCALL);

    EXPECT_EQ(font->Release(), 0u);
    EXPECT_EQ(d3d8test::ref_count(device), before);
    EXPECT_EQ(d3dx8::font::live_fonts(), fonts_before);
}

// The order matters: GetDevice has to return its reference before the font is released. The other
// way round the device's last reference would go with the font, and TearDown, which still uses the
// device, would be left with a dangling pointer.
TEST_F(FontTest, KeepsItsDeviceAliveAfterTheCreatorLetsGo) {
    ID3DXFont* font = make_font(overlay_logfont());
    ASSERT_NE(font, nullptr);
    device->Release();  // the font's reference is the last one
    IDirect3DDevice8* got = nullptr;
    ASSERT_EQ(font->GetDevice(&got), D3D_OK);
    device = got;  // the fixture releases it
    font->Release();
}

TEST_F(FontTest, ReportsTheDescriptionItWasMadeFromAndBracketsSucceed) {
    LOGFONT lf = overlay_logfont();
    // Underline and pitch are zero in what logfont() returns. Giving them values makes the byte
    // comparison cover fields that the font has to carry along.
    lf.lfUnderline = 1;
    lf.lfPitchAndFamily = 0x22;
    ID3DXFont* font = make_font(lf);
    ASSERT_NE(font, nullptr);
    LOGFONT back{};
    // The buffer starts as a pattern that is not zero, so a byte GetLogFont fails to write shows
    // up in memcmp. A zeroed buffer would match the many zero fields of lf by accident.
    std::memset(&back, 0x5A, sizeof back);
    EXPECT_EQ(font->GetLogFont(&back), D3D_OK);
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
    EXPECT_EQ(font->GetLogFont(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(font->Begin(), D3D_OK);
    EXPECT_EQ(font->End(), D3D_OK);
    font->Release();
}

TEST_F(FontTest, BadArgumentsFailWithANullFont) {
    const LOGFONT good = overlay_logfont();
    LOGFONT huge = good;
    huge.lfHeight = 100000;
    LOGFONT very_negative = good;
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
    // It is an edge case of its own: a negative height means a character height, and this one has
    // no positive counterpart in 32 bits.
    very_negative.lfHeight = -2147483647 - 1;
    LOGFONT wide = good;
    wide.lfWidth = 50000;
    struct Case {
        const char* name;
        IDirect3DDevice8* device;
        const LOGFONT* lf;
    } cases[] = {
        {"no device", nullptr, &good},
        {"no description", device, nullptr},
        {"height too large", device, &huge},
        {"most negative height", device, &very_negative},
        {"width too large", device, &wide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer starts as a junk value, never dereferenced, so that finding it null
        // afterwards shows the failing call stored null itself.
        auto* font = reinterpret_cast<ID3DXFont*>(0x1234);
        EXPECT_EQ(D3DXCreateFontIndirect(c.device, c.lf, &font), D3DERR_INVALIDCALL);
        EXPECT_EQ(font, nullptr);
    }
    // This case stands outside the table because there is no output pointer to look at, only the
    // return code.
    EXPECT_EQ(D3DXCreateFontIndirect(device, &good, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(FontTest, FailsWhenTheMachineHasNoFontsAndRecoversWhenItDoes) {
    // An empty list means no fonts at all, while std::nullopt further down goes back to the
    // machine's own directories. The setting is shared by the whole process rather than tied to a
    // font, so a test that changes it has to set it back.
    d3dx8::font::testing::use_font_directories(std::vector<std::string>{});
    auto* font = reinterpret_cast<ID3DXFont*>(0x1234);
    const LOGFONT lf = overlay_logfont();
    const HRESULT hr = D3DXCreateFontIndirect(device, &lf, &font);
    EXPECT_TRUE(hr == E_FAIL || hr == D3DERR_NOTAVAILABLE) << std::hex << hr;
    EXPECT_EQ(font, nullptr);

    d3dx8::font::testing::use_font_directories(std::nullopt);
    font = make_font(overlay_logfont());
    ASSERT_NE(font, nullptr);
    font->Release();
}

TEST_F(FontTest, OnlyTheFontsInTheGivenDirectoriesAreMatched) {
    d3dx8::font::testing::use_font_directories(std::vector<std::string>{"/usr/share/fonts/truetype/liberation2"});
    ID3DXFont* font = make_font(logfont("DejaVu Sans", 16, FW_NORMAL));
    // The default comes back before the first ASSERT, since a failing ASSERT returns from the test
    // and would leave the restriction in force. The font was matched while the restriction held
    // and is still expected to report that face.
    d3dx8::font::testing::use_font_directories(std::nullopt);
    ASSERT_NE(font, nullptr);
    const auto face = matched_face(font);
    ASSERT_TRUE(face);
    EXPECT_NE(face->file.find("/liberation2/"), std::string::npos) << face->file;
    font->Release();
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// What fontconfig itself matches for a name such as "sans-serif" or "Arial:bold:italic": family and file.
struct FontconfigMatch {
    std::string family, file;
};
// Loads a fresh configuration on each call, so the answer depends neither on the directories set
// for the font code nor on its caches. The two substitution calls must come before FcFontMatch,
// which expects a pattern with aliases and defaults already filled in. If nothing matches, both
// strings stay empty, and callers assert on that before they compare.
FontconfigMatch fontconfig_match(const std::string& query) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(query.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FontconfigMatch out;
    FcChar8* value = nullptr;
    // The string returned belongs to the match pattern, so it is copied into out before the
    // pattern is destroyed.
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        out.family = reinterpret_cast<char*>(value);
    if (match && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        out.file = reinterpret_cast<char*>(value);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return out;
}
std::string fontconfig_family(const char* name) { return fontconfig_match(name).family; }

// FW_DONTCARE has to give the regular file, a lower-case name the same file as the usual spelling,
// and weight 900 the bold file, the heaviest among the styles listed.
TEST_F(FontTest, FacesAreMatchedByNameWeightAndStyle) {
    // Liberation Sans is on every machine the tests run on, in four styles: weight and slant pick one.
    struct Case {
        const char* face;
        LONG weight;
        BYTE italic;
        const char* file;
    } cases[] = {
        {"Liberation Sans", FW_BOLD, 0, "LiberationSans-Bold.ttf"},
        {"Liberation Sans", FW_NORMAL, 0, "LiberationSans-Regular.ttf"},
        {"Liberation Sans", FW_DONTCARE, 0, "LiberationSans-Regular.ttf"},
        {"liberation sans", FW_NORMAL, 0, "LiberationSans-Regular.ttf"},
        {"Liberation Sans", FW_BOLD, 1, "LiberationSans-BoldItalic.ttf"},
        {"Liberation Sans", FW_NORMAL, 1, "LiberationSans-Italic.ttf"},
        {"Liberation Sans", 900, 0, "LiberationSans-Bold.ttf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.weight) + (c.italic ? " italic" : ""));
        ID3DXFont* font = make_font(logfont(c.face, 16, c.weight, ANTIALIASED_QUALITY, c.italic));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(file_name(matched_face(font)->file), c.file);
        font->Release();
    }
}

TEST_F(FontTest, WindowsFaceNamesGetTheFaceFontconfigMatchesForThem) {
    // Which face answers "Arial" is the machine's: a real Arial, or the metric-compatible Liberation faces
    // fontconfig substitutes. Whichever it is, the style asked for reaches the match.
    struct Case {
        const char* face;
        LONG weight;
        BYTE italic;
        // The same style as weight and italic, in fontconfig's query syntax. It is appended to the
        // face, as in "Arial:bold:italic", so a new row has to keep the three in step.
        const char* style;
    } cases[] = {
        {"Arial", FW_BOLD, 0, ":bold"},          {"Arial", FW_NORMAL, 0, ":regular"},
        {"Arial", FW_DONTCARE, 0, ":regular"},   {"arial", FW_NORMAL, 0, ":regular"},
        {"Arial", FW_BOLD, 1, ":bold:italic"},   {"Arial", FW_NORMAL, 1, ":regular:italic"},
        {"Times New Roman", FW_BOLD, 0, ":bold"}, {"Courier New", FW_NORMAL, 0, ":regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.face) + c.style);
        const std::string expected = fontconfig_match(std::string(c.face) + c.style).file;
        ASSERT_FALSE(expected.empty());
        ID3DXFont* font = make_font(logfont(c.face, 16, c.weight, ANTIALIASED_QUALITY, c.italic));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(matched_face(font)->file, expected);
        font->Release();
    }
}

TEST_F(FontTest, UnknownOrMissingNamesGetTheSansSerifFace) {
    const std::string sans = fontconfig_family("sans-serif");
    ASSERT_FALSE(sans.empty());
    // One name that no font has and one that is empty: both have to end at the family fontconfig
    // gives for "sans-serif", which is asked for at run time because it differs between machines.
    for (const char* name : {"No Such Face Anywhere 1234", ""}) {
        SCOPED_TRACE(name);
        ID3DXFont* font = make_font(logfont(name, 16, FW_NORMAL));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(matched_face(font)->family, sans);
        font->Release();
    }
}

TEST_F(FontTest, NameFillingTheWholeFieldNeedsNoTerminator) {
    LOGFONT lf = overlay_logfont();
    // Fills all LF_FACESIZE characters and leaves no null. The name is the last field of LOGFONT,
    // so code that read it as a plain C string would run past the end of the structure.
    std::memset(lf.lfFaceName, 'Q', LF_FACESIZE);
    ID3DXFont* font = make_font(lf);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(matched_face(font)->family, fontconfig_family("sans-serif"));
    font->Release();
}

// Ink rows of the first and of the second line of "H\nH" with the font, and what DrawTextA returned.
struct Lines {
    int result;
    Box first, second;
};

class SizeTest : public FontTest {
protected:
    // Draws two capitals one above the other from row 10 and splits the ink at the first empty row
    // between them. With height 16 the baseline is 13 rows below the line's top and a capital is
    // about 10 rows tall, so the first box covers about rows 13 to 22 and the second rows 29 to
    // 38.
    Lines measure(LONG height) {
        Lines l{};
        // The face the numbers below are about, whatever face the machine gives "Arial".
        l.result = draw(logfont("Liberation Sans", height), "H\nH", {10, 10, 300, 300}, 0);
        const Picture p = picture();
        const Box all = p.ink();
        // The first line's ink ends where the gap between the two begins.
        int gap = all.top;
        while (gap < all.bottom && !p.ink(kBg, {0, gap, 600, gap + 1}).empty()) ++gap;
        l.first = p.ink(kBg, {0, 0, 600, gap});
        // ink() trims empty rows, so starting at the gap still gives the second letter's own top.
        // If the two lines ran together or nothing was drawn, this box is empty, which the caller
        // asserts against before using it.
        l.second = p.ink(kBg, {0, gap, 600, 600});
        return l;
    }
};

TEST_F(SizeTest, PositiveHeightsAreCellsAndNegativeOnesCharacterHeights) {
    // Liberation Sans: 2048 units to the em, win ascent 1854 and descent 434.
    const auto cell_for_em = [](double em) { return static_cast<int>(std::lround(em * (1854 + 434) / 2048.0)); };
    struct Case {
        LONG height;
        int cell;
    } cases[] = {
        {16, 16}, {12, 12}, {40, 40}, {7, 7}, {-16, cell_for_em(16)}, {-12, cell_for_em(12)}, {-30, cell_for_em(30)},
        {0, d3dx8::font::kDefaultCellHeight},
    };
    // A negative height is an em size that has to be turned into a cell: -16 gives 16 * 2288 /
    // 2048 = 17.875, so 18 rows, -12 gives 13 and -30 gives 34. Positive heights are the cell
    // itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const Lines l = measure(c.height);
        EXPECT_EQ(l.result, 2 * c.cell);
        ASSERT_FALSE(l.second.empty());
        EXPECT_EQ(l.second.top - l.first.top, c.cell) << "line pitch";
        EXPECT_EQ(l.second.bottom - l.first.bottom, c.cell);
        // The capital's foot is on the baseline, the ascent below the line's top.
        const double em = c.height < 0 ? -c.height : (c.height ? c.height : c.cell) * 2048.0 / (1854 + 434);
        // For a cell of 16 the em is 16 * 2048 / 2288, about 14.3, and the ascent about 13.0. The
        // rectangle starts at row 10, hence the subtraction. The tolerance allows for the baseline
        // being rounded to a whole row.
        EXPECT_NEAR(l.first.bottom - 10, 1854 * em / 2048, 0.75);
        // Capitals are about 0.716 em tall; hinting rounds them to whole pixels.
        EXPECT_NEAR(l.first.bottom - l.first.top, 0.716 * em, 1.0);
    }
}

TEST_F(SizeTest, WidthNarrowsOrWidensTheGlyphs) {
    // Gives the ink width of four capitals for an lfWidth, where 0 keeps the face's natural
    // proportions. The checks are ratios to that natural width, because the face behind "Arial"
    // depends on the machine.
    const auto ink_width = [&](LONG width) {
        LOGFONT lf = logfont("Arial", 16);
        lf.lfWidth = width;
        draw(lf, "HHHH", {10, 10, 590, 300}, 0);
        const Box b = picture().ink();
        return b.right - b.left;
    };
    const int natural = ink_width(0), narrow = ink_width(4), wide = ink_width(16);
    EXPECT_LT(narrow, natural * 2 / 3);
    EXPECT_GT(wide, natural * 4 / 3);
}

TEST_F(FontTest, QualitySelectsGreyLevelsOrPlainCoverage) {
    struct Case {
        BYTE quality;
        bool grey;
    } cases[] = {
        {ANTIALIASED_QUALITY, true}, {DEFAULT_QUALITY, true}, {PROOF_QUALITY, true}, {DRAFT_QUALITY, true},
        {NONANTIALIASED_QUALITY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.quality));
        // White text makes full coverage come out as exactly 0xFFFFFF. Without antialiasing a
        // pixel is either covered or not, so the set of colours must be just the background and
        // white; with it, the edges add shades in between.
        draw(logfont("Arial", 16, FW_BOLD, c.quality), "Quality of edges", {0, 0, 400, 400}, 0, 0xFFFFFFFF);
        const Picture shot = picture();
        save_png(shot, output_dir() / ("quality-" + std::to_string(c.quality) + ".png"));
        std::set<std::uint32_t> levels;
        for (const auto pixel : shot.pixels) levels.insert(pixel);
        if (c.grey)
            EXPECT_GT(levels.size(), 10u);
        else
            EXPECT_EQ(levels, (std::set<std::uint32_t>{kBg, 0xFFFFFF}));
    }
}

int first_column(const Picture& p, int y);

// The text starts at row 10 with a 16-pixel cell, so the baseline is near row 23 and a capital
// spans about ten rows above it. Rows 14 and 21 therefore both cross the letter I, one near its
// top and one near its foot.
TEST_F(FontTest, ItalicSlantsTheSameText) {
    draw(logfont("Arial", 16, FW_BOLD), "IIII", {10, 10, 400, 400}, 0);
    const Picture upright = picture();
    draw(logfont("Arial", 16, FW_BOLD, ANTIALIASED_QUALITY, 1), "IIII", {10, 10, 400, 400}, 0);
    const Picture italic = picture();
    // An upright stem has the same columns at its top and foot; a slanted one leans right at the top.
    EXPECT_EQ(first_column(upright, 14), first_column(upright, 21));
    EXPECT_GT(first_column(italic, 14), first_column(italic, 21));
}

// With only an upright regular face on the machine, bold and italic are made from it.
class OneFaceTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        if (HasFatalFailure()) return;
        // The process id keeps test processes that run at the same time from sharing this
        // directory, which TearDown deletes.
        dir = std::filesystem::temp_directory_path() / ("water-one-face-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                   dir / "only.ttf", std::filesystem::copy_options::overwrite_existing);
        d3dx8::font::testing::use_font_directories(std::vector<std::string>{dir.string()});
    }
    void TearDown() override {
        // The default directories are restored before the temporary one is deleted, so that no
        // later lookup is pointed at a directory that is gone.
        d3dx8::font::testing::use_font_directories(std::nullopt);
        std::filesystem::remove_all(dir);
        FontTest::TearDown();
    }

    struct Drawn {
        std::string file;
        Picture picture;
    };
    // The font made here only serves to read which file was matched; draw() then makes its own
    // from the same description. If creation fails, the result has an empty file name and an empty
    // picture.
    Drawn draw_with(LONG weight, BYTE italic) {
        const LOGFONT lf = logfont("Arial", 16, weight, ANTIALIASED_QUALITY, italic);
        ID3DXFont* font = make_font(lf);
        Drawn d;
        if (!font) return d;
        d.file = matched_face(font)->file;
        font->Release();
        draw(lf, "IIII", {10, 10, 400, 400}, 0);
        d.picture = picture();
        return d;
    }

    std::filesystem::path dir;
};

// Summed coverage: emboldening adds ink.
double ink_amount(const Picture& p) {
    double sum = 0;
    // Only the blue byte is read, less the background's 0x32. A background pixel adds 0, a fully
    // covered one in the overlay colour 0xFF - 0x32 = 205, and an edge pixel something between, so
    // thicker stems raise the sum.
    for (const auto pixel : p.pixels) sum += (pixel & 0xFF) - 0x32;
    return sum;
}

// A row without ink gives 0, so the row passed in has to cross the letters for a comparison to
// mean anything.
int first_column(const Picture& p, int y) { return p.ink(kBg, {0, y, 600, y + 1}).left; }

TEST_F(OneFaceTest, BoldAndItalicAreSynthesizedFromTheRegularFace) {
    const Drawn regular = draw_with(FW_NORMAL, 0);
    ASSERT_EQ(file_name(regular.file), "only.ttf");
    const Drawn bold = draw_with(FW_BOLD, 0);
    const Drawn italic = draw_with(FW_NORMAL, 1);
    save_png(bold.picture, output_dir() / "synthetic-bold.png");
    save_png(italic.picture, output_dir() / "synthetic-italic.png");
    // Both styles have to come from the same file as the regular text, so the differences in the
    // pictures checked below can only have been made from that face.
    EXPECT_EQ(bold.file, regular.file);
    EXPECT_EQ(italic.file, regular.file);

    EXPECT_GT(ink_amount(bold.picture), 1.2 * ink_amount(regular.picture));
    EXPECT_EQ(first_column(regular.picture, 14), first_column(regular.picture, 21));
    // Emboldening has to thicken the stems without slanting them.
    EXPECT_EQ(first_column(bold.picture, 14), first_column(bold.picture, 21));
    EXPECT_GT(first_column(italic.picture, 14), first_column(italic.picture, 21));
}

// draw() makes and releases a font each time, so counters that stand still over 50 rounds show
// that the match, the face and the glyphs outlive the font that first needed them.
TEST_F(FontTest, RepeatedCreateDrawReleaseLoadsNothingNew) {
    const LOGFONT lf = overlay_logfont();
    draw(lf, kOverlayText, {0, 0, 400, 400}, 0);
    const auto warm = cache_counts();
    for (int frame = 0; frame < 50; ++frame) draw(lf, kOverlayText, {0, 0, 400, 400}, 0);
    const auto after = cache_counts();
    EXPECT_EQ(after.pattern_lookups, warm.pattern_lookups);
    EXPECT_EQ(after.face_loads, warm.face_loads);
    EXPECT_EQ(after.glyph_renders, warm.glyph_renders);
    // New characters are rendered once each.
    draw(lf, "~~~", {0, 0, 400, 400}, 0);
    // Three copies of one character that the overlay text does not contain: the first has to be
    // rendered and the other two come from the cache, so the count rises by 1, not 3.
    EXPECT_EQ(cache_counts().glyph_renders, after.glyph_renders + 1);
}

// A face at a large size caches glyphs up to its budget of coverage; those past it are rendered as they
// are drawn, and look the same as when they were cached.
TEST_F(FontTest, LargeGlyphsPastTheBudgetAreDrawnUncached) {
    const LOGFONT lf = logfont("Arial", -300);
    const RECT rect{0, 0, 400, 400};
    // Setting the directories, even to the default, also starts the caches afresh, so Q is
    // rendered and cached here with the whole budget free.
    d3dx8::font::testing::use_font_directories(std::nullopt);
    ASSERT_GT(draw(lf, "Q", rect, 0), 0);
    const Picture cached = picture();
    ASSERT_GT(cached.count_not(), 1000);

    // The caches are emptied again so that Q is absent while all the other characters use up the
    // budget.
    d3dx8::font::testing::use_font_directories(std::nullopt);
    std::string every;
    for (int c = 0x21; c <= 0xFF; ++c)
        if (c != 'Q') every += static_cast<char>(c);
    // DT_CALCRECT writes the measured size into the rectangle, so it gets a copy and rect stays as
    // it was for the draws below.
    RECT measured = rect;
    ID3DXFont* font = make_font(lf);
    ASSERT_NE(font, nullptr);
    // Measuring draws nothing but still has to render the glyphs, which is what fills the cache
    // here.
    EXPECT_GT(font->DrawTextA(every.c_str(), -1, &measured, DT_CALCRECT, kOverlayColour), 0);
    font->Release();
    const auto filled = cache_counts();
    EXPECT_GT(filled.glyph_bytes_cached, d3dx8::font::kGlyphBytesPerSize / 2);
    EXPECT_LE(filled.glyph_bytes_cached, d3dx8::font::kGlyphBytesPerSize);

    std::size_t renders = filled.glyph_renders;
    for (int pass = 1; pass <= 3; ++pass) {
        EXPECT_GT(draw(lf, "Q", rect, 0), 0);
        EXPECT_EQ(picture().pixels, cached.pixels) << "pass " << pass;
        // Once found past the budget, a glyph is rendered once a draw, as it is drawn.
        const std::size_t now = cache_counts().glyph_renders;
        // Q is first found not to fit during pass 1, so the number of renders in that pass is left
        // open. From pass 2 on each draw must add exactly one to the count left by the pass
        // before.
        if (pass > 1) {
            EXPECT_EQ(now, renders + 1) << "pass " << pass;
        }
        renders = now;
    }
    // An unchanged total shows that Q was not added to the cache.
    EXPECT_EQ(cache_counts().glyph_bytes_cached, filled.glyph_bytes_cached);
}

TEST_F(FontTest, CachesStayBoundedAndLiveFontsOutlastEviction) {
    ID3DXFont* kept = make_font(logfont("Arial", 23));
    ASSERT_NE(kept, nullptr);
    RECT rect{0, 0, 400, 400};
    begin();
    kept->DrawTextA("Survivor", -1, &rect, 0, kOverlayColour);
    end();
    const Picture before = picture();

    for (LONG height = 8; height < 8 + 3 * static_cast<LONG>(d3dx8::font::kSizeCacheCapacity); ++height) {
        ID3DXFont* font = make_font(logfont("Arial", height));
        font->Release();
    }
    // Each name is new, so each needs a match of its own, and twice the capacity forces the match
    // cache to drop entries.
    for (int i = 0; i < 2 * static_cast<int>(d3dx8::font::kMatchCacheCapacity); ++i) {
        ID3DXFont* font = make_font(logfont(("Unheard-of Face " + std::to_string(i)).c_str(), 16));
        font->Release();
    }
    const auto counts = cache_counts();
    EXPECT_LE(counts.sizes_cached, d3dx8::font::kSizeCacheCapacity);
    EXPECT_LE(counts.matches_cached, d3dx8::font::kMatchCacheCapacity);
    // The one extra face allows for the live font, which may keep its own open after its size has
    // left the cache.
    EXPECT_LE(counts.faces_open, d3dx8::font::kSizeCacheCapacity + 1);

    begin();
    // One line of text returns its cell height, 23. The pixels compared next must be the same as
    // before the caches were overrun.
    EXPECT_EQ(kept->DrawTextA("Survivor", -1, &rect, 0, kOverlayColour), 23);
    end();
    EXPECT_EQ(picture().pixels, before.pixels);
    kept->Release();
}

}  // namespace
}  // namespace fonttest
