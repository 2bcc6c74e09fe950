// The decoders on their own: every JPEG and PNG variant to pixels, and every kind of bad input refused.
#include "d3dx8/texture/image.h"
#include "platform/d3dx8/texture/fixtures.h"

#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using namespace d3dx8::texture;
using texture_test::Fixture;

// Room for every fixture, the largest being 32 x 16. Cases that use it fail for another reason,
// unless their header claims more than 4096.
constexpr Limits kRoomy{4096, 4096};

// The largest difference in any of the four bytes, alpha included: 0xFF102030 against 0xFF142031
// differs by 4 and 1, which gives 4. Taking the maximum keeps one bad channel from being averaged
// away.
int channel_distance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

// Reports the first pixel off by more than the fixture allows, with both values.
void expect_pixels(const Fixture& f, const std::vector<std::uint32_t>& actual) {
    // Equal sizes make the indexing of f.expected below valid. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(actual.size(), f.expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<std::size_t>(f.width));
        // Skips the columns around a colour edge, where subsampled chroma blends both sides.
        // Column 16 with margin 3 leaves out 13 to 18; a negative margin compares every column.
        if (f.edge_margin >= 0 && x >= f.edge_column - f.edge_margin && x < f.edge_column + f.edge_margin)
            continue;
        if (channel_distance(actual[i], f.expected[i]) > f.tolerance) {
            ADD_FAILURE() << f.name << ": pixel (" << i % f.width << ", " << i / f.width << ") is 0x" << std::hex
                          << actual[i] << ", expected 0x" << f.expected[i] << " within " << std::dec << f.tolerance;
            // One report per image is enough; a wholly wrong picture would otherwise add a failure
            // for every pixel.
            return;
        }
    }
}

// Takes a whole Fixture as parameter, so each image is a test of its own and one failure does not
// hide the others.
class DecodeEveryVariant : public ::testing::TestWithParam<Fixture> {};

TEST_P(DecodeEveryVariant, GivesTheWrittenPixels) {
    const Fixture& f = GetParam();
    DecodeResult result = decode_image(f.bytes, kRoomy);
    // The pointer looks into result, which therefore has to stay a named variable. In the
    // assertion below, error->reason is read only if error is not null.
    const auto* error = std::get_if<DecodeError>(&result);
    ASSERT_EQ(error, nullptr) << error->reason;
    const Image& image = std::get<Image>(result);
    EXPECT_EQ(image.width, static_cast<std::uint32_t>(f.width));
    EXPECT_EQ(image.height, static_cast<std::uint32_t>(f.height));
    EXPECT_EQ(image.has_alpha, f.has_alpha);
    expect_pixels(f, image.pixels);
}

// The fixture name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeEveryVariant, ::testing::ValuesIn(texture_test::all_fixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(SniffFormat, LooksAtTheBytesOnly) {
    const auto png = texture_test::make_png_fixture(texture_test::png_variants()[0]).bytes;
    const auto jpeg = texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[0]).bytes;
    EXPECT_EQ(sniff_format(png), FileFormat::png);
    EXPECT_EQ(sniff_format(jpeg), FileFormat::jpeg);
    // One byte short of the eight-byte PNG signature. The JPEG check below likewise gets only the
    // two bytes of the start marker, which must not be enough.
    EXPECT_EQ(sniff_format(std::span(png).first(7)), FileFormat::unknown);
    EXPECT_EQ(sniff_format(std::span(jpeg).first(2)), FileFormat::unknown);
    const std::uint8_t bmp[] = {'B', 'M', 0, 0, 0, 0};
    EXPECT_EQ(sniff_format(bmp), FileFormat::bmp);
    // Shares its first letter with a BMP file, so the second byte has to decide.
    const std::uint8_t text[] = {'B', 'a', 'd'};
    EXPECT_EQ(sniff_format(text), FileFormat::unknown);
}

// The bytes are held as a function, so a damaged file is built when its test runs and not while
// the list of cases is put together.
struct BadInput {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    Limits limits;
    HRESULT code;
    const char* reason_starts;
};

// Index 11 is the rgb8 variant, 13 x 11 pixels. The limits and messages in bad_inputs depend on
// that size, as they do on the 32 x 16 of the JPEG at index 0.
std::vector<std::uint8_t> good_png() { return texture_test::make_png_fixture(texture_test::png_variants()[11]).bytes; }
std::vector<std::uint8_t> good_jpeg() { return texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[0]).bytes; }
std::vector<std::uint8_t> good_progressive() {
    return texture_test::make_jpeg_fixture(texture_test::jpeg_variants()[1]).bytes;
}
// Works on its own copy. keep must not exceed the size, since resize would then append zeros
// instead of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> v, std::size_t keep) {
    v.resize(keep);
    return v;
}

// The size limits sit one below the picture: 12 for a width of 13, 10 for a height of 11, 31 for a
// width of 32. The cuts include files whose pixels are all present: six bytes off a PNG leave half
// of its 12-byte IEND chunk, and two bytes off a JPEG remove just the end marker.
std::vector<BadInput> bad_inputs() {
    return {
        {"empty", [] { return std::vector<std::uint8_t>{}; }, kRoomy, D3DXERR_INVALIDDATA, "file is empty"},
        {"text", [] { return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}; }, kRoomy, D3DXERR_INVALIDDATA,
         "not a JPEG, PNG or BMP file"},
        {"png_signature_only", [] { return cut(good_png(), 8); }, kRoomy, D3DXERR_INVALIDDATA, "truncated PNG data"},
        {"png_cut_in_pixels", [] { auto v = good_png(); return cut(v, v.size() / 2); }, kRoomy, D3DXERR_INVALIDDATA,
         "truncated PNG data"},
        {"png_cut_before_iend", [] { auto v = good_png(); return cut(v, v.size() - 6); }, kRoomy,
         D3DXERR_INVALIDDATA, "truncated PNG data"},
        {"png_pixel_data_damaged",
         [] {
             auto v = good_png();
             // Four bytes into the compressed data, past the two-byte zlib header, so the chunk
             // structure stays intact and only its content is wrong.
             v[texture_test::png_chunk_data(v, "IDAT") + 4] ^= 0x5A;  // the CRC no longer matches
             return v;
         },
         kRoomy, D3DXERR_INVALIDDATA, "corrupt PNG data"},
        {"png_zero_width", [] { return texture_test::with_png_size(good_png(), 0, 11); }, kRoomy,
         D3DXERR_INVALIDDATA, "corrupt PNG data"},
        {"png_too_wide", [] { return good_png(); }, Limits{12, 4096}, D3DERR_NOTAVAILABLE, "image is 13 x 11, larger"},
        {"png_too_tall", [] { return good_png(); }, Limits{4096, 10}, D3DERR_NOTAVAILABLE, "image is 13 x 11, larger"},
        // A header that claims far more than the data holds: refused from the header, so neither an
        // allocation of 40 GB nor a truncation is ever reached.
        {"png_huge_header", [] { return texture_test::with_png_size(good_png(), 100000, 100000); }, kRoomy,
         D3DERR_NOTAVAILABLE, "image is 100000 x 100000, larger"},
        {"jpeg_soi_only", [] { return cut(good_jpeg(), 3); }, kRoomy, D3DXERR_INVALIDDATA, "truncated JPEG data"},
        {"jpeg_cut_in_header", [] { return cut(good_jpeg(), 100); }, kRoomy, D3DXERR_INVALIDDATA,
         "truncated JPEG data"},
        {"jpeg_cut_in_scan", [] { auto v = good_jpeg(); return cut(v, v.size() - 40); }, kRoomy,
         D3DXERR_INVALIDDATA, "truncated JPEG data"},
        {"jpeg_cut_before_eoi", [] { auto v = good_jpeg(); return cut(v, v.size() - 2); }, kRoomy,
         D3DXERR_INVALIDDATA, "truncated JPEG data"},
        {"progressive_cut_between_scans", [] { auto v = good_progressive(); return cut(v, v.size() * 2 / 3); },
         kRoomy, D3DXERR_INVALIDDATA, "truncated JPEG data"},
        {"jpeg_zero_height", [] { return texture_test::with_jpeg_size(good_jpeg(), 32, 0); }, kRoomy,
         D3DXERR_INVALIDDATA, "corrupt JPEG data"},
        {"jpeg_too_wide", [] { return good_jpeg(); }, Limits{31, 4096}, D3DERR_NOTAVAILABLE, "image is 32 x 16, larger"},
        {"jpeg_huge_header", [] { return texture_test::with_jpeg_size(good_jpeg(), 60000, 60000); }, kRoomy,
         D3DERR_NOTAVAILABLE, "image is 60000 x 60000, larger"},
        {"jpeg_twelve_bit_precision",
         [] {
             auto v = good_jpeg();
             // Looks for the baseline frame header, FF C0, starting after the two-byte start
             // marker. Two marker bytes and two length bytes precede the precision, hence i + 4.
             for (std::size_t i = 2; i + 4 < v.size(); ++i)
                 if (v[i] == 0xFF && v[i + 1] == 0xC0) {
                     v[i + 4] = 12;
                     break;
                 }
             return v;
         },
         kRoomy, D3DXERR_INVALIDDATA, "corrupt JPEG data"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.name; }

class DecodeRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(DecodeRefuses, WithItsReason) {
    const BadInput& bad = GetParam();
    const std::vector<std::uint8_t> bytes = bad.bytes();
    DecodeResult result = decode_image(bytes, bad.limits);
    const auto* error = std::get_if<DecodeError>(&result);
    ASSERT_NE(error, nullptr) << "decoded anyway";
    // The code alone cannot tell truncated from corrupt data, as both give D3DXERR_INVALIDDATA;
    // the start of the reason does that.
    EXPECT_EQ(error->code, bad.code) << error->reason;
    EXPECT_EQ(error->reason.rfind(bad.reason_starts, 0), 0u) << error->reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRefuses, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
