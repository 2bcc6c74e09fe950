// The program's overlay text drawn on a real device: where its lines and baselines fall, its colour, a PNG.
#include "font_fixture.h"

#include <cmath>
#include <set>

namespace fonttest {
namespace {

// Liberation Sans, like Arial: 2048 units to the em, win ascent 1854, win descent 434; capitals about 0.716 em.
constexpr double kEmForCell16 = 16.0 * 2048 / (1854 + 434);
constexpr int kLinePitch = 16;
constexpr int kBaseline = 13;

class OverlayTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        if (HasFatalFailure()) return;
        height = draw(overlay_logfont(), kOverlayText, {0, 0, 400, 400}, 0);
        shot = picture();
        save_png(shot, output_dir() / "overlay.png");
    }

    // The leading capital of a line: the first ink from the left edge, within that line's cell.
    Box first_capital(int line) const {
        const Box cell{0, line * kLinePitch, 20, (line + 1) * kLinePitch};
        Box b = shot.ink(kBackground & 0xFFFFFF, cell);
        // Keep only the first letter's columns: up to the first empty column after ink.
        for (int x = b.left; x < b.right; ++x)
            if (shot.ink(kBackground & 0xFFFFFF, {x, cell.top, x + 1, cell.bottom}).empty()) {
                b.right = x;
                break;
            }
        return shot.ink(kBackground & 0xFFFFFF, {b.left, cell.top, b.right, cell.bottom});
    }

    int height = 0;
    Picture shot;
};

TEST_F(OverlayTest, ReturnsThreeLinesOfSixteenPixels) { EXPECT_EQ(height, 3 * kLinePitch); }

TEST_F(OverlayTest, EachLineSitsOnABaselineThirteenPixelsBelowItsTop) {
    // Hinting puts a capital's foot on the baseline and rounds its height to whole pixels.
    const int cap_height = static_cast<int>(std::lround(0.716 * kEmForCell16));
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const Box capital = first_capital(line);
        ASSERT_FALSE(capital.empty());
        EXPECT_EQ(capital.bottom, line * kLinePitch + kBaseline);
        EXPECT_EQ(capital.bottom - capital.top, cap_height);
        // Each line begins with a space, about a quarter em wide.
        EXPECT_GE(capital.left, 3);
        EXPECT_LE(capital.left, 6);
    }
}

TEST_F(OverlayTest, LinesWithTheSameWordsAreTheSamePixelsTwoPitchesApart) {
    // " Press " opens the first and the third line.
    const Box word = shot.ink(kBackground & 0xFFFFFF, {0, 0, 44, kLinePitch});
    ASSERT_FALSE(word.empty());
    for (int y = 0; y < kLinePitch; ++y)
        for (int x = 0; x < 44; ++x) ASSERT_EQ(shot.at(x, y), shot.at(x, y + 2 * kLinePitch)) << x << "," << y;
}

TEST_F(OverlayTest, InkStaysInTheTextLinesAndTheRectangle) {
    const Box all = shot.ink();
    EXPECT_GE(all.top, 0);
    EXPECT_LE(all.bottom, 3 * kLinePitch);
    EXPECT_LE(all.right, 400);
    // Each line has ink: none of them is lost or merged.
    for (int line = 0; line < 3; ++line)
        EXPECT_FALSE(shot.ink(kBackground & 0xFFFFFF, {0, line * kLinePitch, 400, (line + 1) * kLinePitch}).empty());
}

TEST_F(OverlayTest, InkIsTheColourBlendedOverTheBackgroundWithGreyLevels) {
    std::set<std::uint32_t> levels;
    int full = 0;
    for (const auto pixel : shot.pixels) {
        if (pixel == (kBackground & 0xFFFFFF)) continue;
        const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        // Between 0x323232 and 0xBBBBFF on the line joining them, to within rounding.
        ASSERT_GE(r, 0x32);
        ASSERT_LE(r, 0xBB);
        ASSERT_EQ(r, g);
        const double t = (r - 0x32) / double(0xBB - 0x32);
        ASSERT_NEAR(b, 0x32 + t * (0xFF - 0x32), 2.0) << std::hex << pixel;
        levels.insert(pixel);
        full += pixel == (kOverlayColour & 0xFFFFFF);
    }
    EXPECT_GT(full, 300);
    EXPECT_GT(levels.size(), 10u) << "antialiasing gives many grey levels";
}

}  // namespace
}  // namespace fonttest
