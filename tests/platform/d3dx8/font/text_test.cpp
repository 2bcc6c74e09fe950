// Text blended into plain buffers: small and padded targets, the unused byte, clipping at every edge.
#include "d3dx8/font/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using d3dx8::font::FaceRequest;

constexpr std::uint32_t kBg = 0x00323232;
constexpr D3DCOLOR kColour = 0xFFBBBBFF;

// A buffer whose rows are padded past their width, the padding filled with a marker.
struct Buffer {
    static constexpr std::uint32_t kPad = 0xDEADBEEF;
    int width, height, pitch;
    std::vector<std::uint32_t> pixels;

    Buffer(int w, int h, int padding = 0, std::uint32_t fill = kBg)
        : width(w), height(h), pitch(w + padding), pixels(static_cast<std::size_t>(pitch) * h, fill) {
        for (int y = 0; y < h; ++y)
            for (int x = w; x < pitch; ++x) pixels[static_cast<std::size_t>(y) * pitch + x] = kPad;
    }
    d3d8::TargetView view() { return {pixels.data(), width, height, pitch}; }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * pitch + x]; }
};

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        FaceRequest request;
        request.family = "Arial";
        request.height = 16;
        request.weight = FW_BOLD;
        face = d3dx8::font::acquire_face(request);
        ASSERT_NE(face, nullptr);
    }

    int draw(Buffer& buffer, const char* text, RECT rect, DWORD format = 0, D3DCOLOR colour = kColour) {
        auto lock = d3dx8::font::text_lock();
        const auto view = buffer.view();
        return d3dx8::font::draw_text(*face, text, rect, format, colour, &view);
    }

    std::shared_ptr<d3dx8::font::SizedFace> face;
};

TEST_F(TextTest, ASmallTargetShowsItsWindowOfTheSameText) {
    Buffer big(200, 80);
    ASSERT_EQ(draw(big, "Window\nonto text", {0, 0, 200, 80}), 32);
    // Targets that see parts of the big one, the text moved so that the same glyphs land in them.
    struct Case {
        int x, y, w, h, padding;
    } cases[] = {{0, 0, 20, 10, 0}, {13, 5, 31, 17, 3}, {40, 20, 7, 9, 1}, {0, 15, 200, 3, 0}, {60, 0, 1, 32, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Buffer small(c.w, c.h, c.padding);
        EXPECT_EQ(draw(small, "Window\nonto text", {-c.x, -c.y, 200 - c.x, 80 - c.y}), 32);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) ASSERT_EQ(small.at(x, y), big.at(x + c.x, y + c.y)) << x << "," << y;
            for (int x = c.w; x < small.pitch; ++x) ASSERT_EQ(small.at(x, y), Buffer::kPad) << "padding written";
        }
    }
}

TEST_F(TextTest, TheUnusedByteOfEachPixelIsKept) {
    for (const std::uint32_t high : {0x00000000u, 0xFF000000u, 0x5A000000u}) {
        Buffer buffer(120, 20, 0, high | kBg);
        draw(buffer, "Keep it", {0, 0, 120, 20}, 0, 0xC0FFFFFF);
        int changed = 0;
        for (const auto pixel : buffer.pixels) {
            EXPECT_EQ(pixel & 0xFF000000u, high);
            changed += (pixel & 0xFFFFFF) != kBg;
        }
        EXPECT_GT(changed, 50);
    }
}

TEST_F(TextTest, MeasuringTouchesNoPixels) {
    auto lock = d3dx8::font::text_lock();
    RECT rect{5, 5, 5, 5};
    EXPECT_EQ(d3dx8::font::draw_text(*face, "only measure\nthis", rect, DT_CALCRECT, kColour, nullptr), 32);
    EXPECT_GT(rect.right, 5 + 50);
    EXPECT_EQ(rect.bottom, 5 + 32);
    RECT placed{0, 0, 100, 100};
    EXPECT_EQ(d3dx8::font::draw_text(*face, "no target", placed, DT_SINGLELINE | DT_BOTTOM, kColour, nullptr), 100);
}

TEST_F(TextTest, BytesAreReadInTheWesternCodePage) {
    auto lock = d3dx8::font::text_lock();
    const auto& notdef = face->glyph(0x7F);  // DEL: nothing in the face answers to it
    struct Case {
        unsigned char byte;
        unsigned char base;  // the letter it decorates, if any
    } cases[] = {{0x80, 0}, {0x8A, 'S'}, {0x9F, 'Y'}, {0xE9, 'e'}, {0xC5, 'A'}, {0x93, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte));
        const auto& glyph = face->glyph(c.byte);
        EXPECT_GT(glyph.advance, 0);
        EXPECT_NE(glyph.coverage, notdef.coverage);
        if (!c.base) continue;
        // An accented letter: as wide as its base letter and reaching higher.
        const auto& base = face->glyph(c.base);
        EXPECT_EQ(glyph.advance, base.advance);
        EXPECT_GT(glyph.top, base.top);
    }
}

// Faces made and drawn from several threads at once give what one thread alone gives.
TEST(TextThreads, ConcurrentFacesAndDrawsMatchSerialOnes) {
    constexpr int kThreads = 4;
    const auto render = [](int thread, int round) {
        FaceRequest request;
        request.family = round % 2 ? "Arial" : "Times New Roman";
        request.height = 10 + (thread * 7 + round) % 30;  // more sizes than the cache holds
        request.weight = thread % 2 ? FW_BOLD : FW_NORMAL;
        auto face = d3dx8::font::acquire_face(request);
        Buffer buffer(160, 40);
        if (!face) return buffer.pixels;
        auto lock = d3dx8::font::text_lock();
        const auto view = buffer.view();
        RECT rect{0, 0, 160, 40};
        d3dx8::font::draw_text(*face, "Thread\tsafe?", rect, DT_EXPANDTABS, kColour, &view);
        face.reset();  // perhaps the last hold, the cache having let it go: under the lock
        return buffer.pixels;
    };
    constexpr int kRounds = 24;
    std::vector<std::vector<std::vector<std::uint32_t>>> serial(kThreads), parallel(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) serial[t].push_back(render(t, r));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) parallel[t].push_back(render(t, r));
        });
    for (auto& thread : threads) thread.join();
    const std::vector<std::uint32_t> blank = Buffer(160, 40).pixels;
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) {
            EXPECT_NE(serial[t][r], blank) << t << " " << r << ": nothing drawn";
            EXPECT_EQ(parallel[t][r], serial[t][r]) << t << " " << r;
        }
}

}  // namespace
