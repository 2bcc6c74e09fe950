// Running out of memory while a font is made or draws: an error code or 0, and nothing half made left in
// the caches for later draws to trip on.
#include "font_fixture.h"
#include "support/failing_allocation.h"

namespace fonttest {
namespace {

using testsupport::FailingAllocations;

TEST_F(FontTest, CreationReportsOutOfMemoryAndHandsOutNothing) {
    const LOGFONT lf = overlay_logfont();
    ID3DXFont* font = nullptr;
    {
        const auto refuse = FailingAllocations::after(0);
        EXPECT_EQ(D3DXCreateFontIndirect(device, &lf, &font), E_OUTOFMEMORY);
    }
    EXPECT_EQ(font, nullptr);
    font = make_font(lf);
    ASSERT_NE(font, nullptr);
    font->Release();
}

// Each allocation of a first draw refused in turn, on fresh caches: the draw fails, and the same font then
// draws the text exactly as it does when nothing was refused.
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
        if (refused == 0) {
            // The whole draw needed fewer allocations: every one has been refused once, those of the
            // glyphs among them.
            EXPECT_EQ(height, expected_height);
            EXPECT_GT(allowed, glyphs);
            font->Release();
            break;
        }
        EXPECT_EQ(height, 0) << "with allocation " << allowed << " refused";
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
