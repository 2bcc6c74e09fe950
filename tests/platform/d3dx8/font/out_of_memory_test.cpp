// Running out of memory while a font is made or draws: an error code or 0, and nothing half made left in
// the caches for later draws to trip on.
#include "font_fixture.h"
#include "support/failing_allocation.h"

namespace fonttest {
namespace {

using testsupport::FailingAllocations;

// Creation on fresh caches (the match, the font file, the face at its size), its allocations refused from
// each one on in turn: an error and no font every time, and no face left open.
TEST_F(FontTest, CreationReportsOutOfMemoryAndHandsOutNothing) {
    const LOGFONT lf = overlay_logfont();
    for (std::size_t allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 5000u) << "creation never stopped allocating";
        d3dx8::font::testing::use_font_directories(std::nullopt);
        ID3DXFont* font = nullptr;
        HRESULT hr = E_FAIL;
        std::size_t refused = 0;
        {
            const auto refuse = FailingAllocations::after(allowed);
            hr = D3DXCreateFontIndirect(device, &lf, &font);
            refused = refuse.refused();
        }
        if (refused == 0) {
            ASSERT_EQ(hr, D3D_OK);
            ASSERT_NE(font, nullptr);
            font->Release();
            break;
        }
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "with allocation " << allowed << " refused";
        EXPECT_EQ(font, nullptr) << "with allocation " << allowed << " refused";
        if (font) font->Release();
        // Nothing holds a face a failed creation opened.
        d3dx8::font::testing::use_font_directories(std::nullopt);
        EXPECT_EQ(d3dx8::font::cache_counts().faces_open, 0u) << "with allocation " << allowed << " refused";
        if (HasFailure()) break;
    }
}

// A first draw on fresh caches, its allocations refused from each one on in turn: the draw fails and draws
// nothing, and the same font then draws the text exactly as it does when nothing was refused.
TEST_F(FontTest, ADrawThatRunsOutOfMemoryLeavesTheGlyphCacheWhole) {
    const LOGFONT lf = overlay_logfont();
    const RECT rect{0, 0, 400, 400};
    d3dx8::font::testing::use_font_directories(std::nullopt);
    const std::size_t renders_before = d3dx8::font::cache_counts().glyph_renders;
    const int expected_height = draw(lf, kOverlayText, rect, 0);
    ASSERT_GT(expected_height, 0);
    const Picture expected = picture();
    const std::size_t glyphs = d3dx8::font::cache_counts().glyph_renders - renders_before;

    for (std::size_t allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 5000u) << "the draw never stopped allocating";
        d3dx8::font::testing::use_font_directories(std::nullopt);
        ID3DXFont* font = make_font(lf);
        ASSERT_NE(font, nullptr);
        RECT r = rect;
        begin();
        std::size_t refused = 0;
        int height = 0;
        {
            const auto refuse = FailingAllocations::after(allowed);
            height = font->DrawTextA(kOverlayText, -1, &r, 0, kOverlayColour);
            refused = refuse.refused();
        }
        end();
        const int drawn = picture().count_not();
        if (refused == 0) {
            // The whole draw needed fewer allocations: every one has been refused once, those of the
            // glyphs among them.
            EXPECT_EQ(height, expected_height);
            EXPECT_GT(allowed, glyphs);
            font->Release();
            break;
        }
        EXPECT_EQ(height, 0) << "with allocation " << allowed << " refused";
        EXPECT_EQ(drawn, 0) << "part of the text was drawn with allocation " << allowed << " refused";
        r = rect;
        begin();
        EXPECT_EQ(font->DrawTextA(kOverlayText, -1, &r, 0, kOverlayColour), expected_height);
        end();
        EXPECT_TRUE(picture().pixels == expected.pixels) << "after allocation " << allowed << " was refused";
        font->Release();
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace fonttest
