// Colour cubes: built from tile images (which images fit a dimension, which tile is
// which blue slice), from image bytes, and applied (identity, a look, by name).

#include <gtest/gtest.h>

#include <cstring>

#include "platform/filters/ColorCube.h"
#include "platform/filters/Filter.h"
#include "tests/platform/filters/Pictures.h"
#include "tests/support/TestImages.h"

namespace kit::filters {
namespace {

// The identity drawn as tiles: `columns` tiles a row, tile z holding blue level z.
RgbaImage identityTiles(int n, int columns) {
    // `columns` has to divide n: the division drops a remainder, and the last tiles would then
    // fall below the image. 64 in 8 columns gives 8 rows, a 512 x 512 picture.
    const int rows = n / columns;
    RgbaImage image(n * columns, n * rows);
    // With n 16 and 4 columns, tile 6 starts at (32, 16): column 6 % 4 = 2, row 6 / 4 = 1.
    // Dividing by n - 1 puts the first place of each axis at 0 and the last at 1, so n must be at
    // least 2.
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                image.setPixel((z % columns) * n + x, (z / columns) * n + y, test::level(x / double(n - 1)),
                               test::level(y / double(n - 1)), test::level(z / double(n - 1)));
    return image;
}

// pngBytes is given no stride, so this counts on rows that follow each other without padding.
std::string png(const RgbaImage& image) {
    return kit::test::pngBytes(image.width(), image.height(), std::vector<uint8_t>(image.data(), image.data() + image.stride() * image.height()));
}

// The images that fit have sides that are multiples of the dimension and an area of dimension
// cubed: 512 x 512 = 64 x 64 x 64.
struct TileCase {
    int width, height, dimension;
    bool fits;
};

// The plain TESTs further down share this suite name but not the fixture, so they have no
// parameter to read.
class CubeFromTiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(CubeFromTiles, AcceptsOnlyAWholeGridOfNTiles) {
    const TileCase& c = GetParam();
    const RgbaImage image = test::flat(c.width, c.height, 0.2, 0.4, 0.6);
    auto fromImage = ColorCube::fromTileImage(image, c.dimension);
    // The same picture by way of PNG, which is lossless: both routes must agree on whether it
    // fits, and on the exact floats where it does.
    auto fromBytes = ColorCube::fromImageData(png(image), c.dimension);
    EXPECT_EQ(fromImage.has_value(), c.fits);
    EXPECT_EQ(fromBytes.has_value(), c.fits);
    if (fromImage) {
        EXPECT_EQ(fromImage->dimension, c.dimension);
        // Four floats an entry: dimension 8 gives 512 entries, 2048 floats.
        EXPECT_EQ(fromImage->entries.size(), size_t(c.dimension) * c.dimension * c.dimension * 4);
        EXPECT_EQ(fromImage->entries, fromBytes->entries);
    }
}

// The last case has whole tiles of 10, but 100 of them where 10 slices are wanted.
INSTANTIATE_TEST_SUITE_P(Sizes, CubeFromTiles,
                         ::testing::Values(TileCase{512, 512, 64, true},   // 8 x 8 tiles of 64
                                           TileCase{64, 8, 8, true},       // one row of 8 tiles
                                           TileCase{8, 64, 8, true},       // one column of 8 tiles
                                           TileCase{64, 64, 8, false},     // 64 tiles, not 8
                                           TileCase{60, 8, 8, false},      // not whole tiles
                                           TileCase{64, 8, 0, false},      // no dimension
                                           TileCase{8, 8, 4, true},        // 2 x 2 tiles of 4
                                           TileCase{100, 100, 10, false}));

TEST(CubeFromTiles, TileInRowRAndColumnCIsBlueSliceRTimesColumnsPlusC) {
    // Dimension 4 as 2 x 2 tiles: each pixel carries its own tile and place.
    const int n = 4, columns = 2;
    RgbaImage image(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Pixel (5, 6) lies in tile (6 / 4) * 2 + 5 / 4 = 3, at place (1, 2), and so carries
            // the colour (10, 20, 30).
            const int tile = (y / n) * columns + x / n;
            image.setPixel(x, y, uint8_t(x % n * 10), uint8_t(y % n * 10), uint8_t(tile * 10), 255);
        }
    auto cube = ColorCube::fromTileImage(image, n);
    ASSERT_TRUE(cube);
    // That pixel must come back as entry r 1, g 2, b 3. As each channel encodes one coordinate,
    // swapped axes or tiles counted down the columns would show up here.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float* e = cube->entry(r, g, b);
                EXPECT_FLOAT_EQ(e[0], r * 10 / 255.f);
                EXPECT_FLOAT_EQ(e[1], g * 10 / 255.f);
                EXPECT_FLOAT_EQ(e[2], b * 10 / 255.f);
                EXPECT_FLOAT_EQ(e[3], 1.f);
            }
}

// The image is given straight colours at half alpha, and the entries hold them multiplied by it:
// red 1.0 becomes 0.5 and green 0.5 becomes 0.25. The tolerance is under one 8-bit level (0.0039)
// but leaves room for 0.5 being stored as 128 / 255 = 0.502.
TEST(CubeFromTiles, ReadsPremultipliedColours) {
    RgbaImage image = test::flat(64, 8, 1.0, 0.5, 0.0, 0.5);
    auto cube = ColorCube::fromTileImage(image, 8);
    ASSERT_TRUE(cube);
    EXPECT_NEAR(cube->entries[0], 0.5f, 0.003f);
    EXPECT_NEAR(cube->entries[1], 0.25f, 0.003f);
    EXPECT_NEAR(cube->entries[3], 0.5f, 0.003f);
}

struct BytesCase {
    const char* name;
    std::string bytes;
};

class CubeFromBytes : public ::testing::TestWithParam<BytesCase> {};

// Dimension 8 is accepted above with proper pictures, so the refusal comes from the bytes.
TEST_P(CubeFromBytes, IsRefused) { EXPECT_FALSE(ColorCube::fromImageData(GetParam().bytes, 8)) << GetParam().name; }

// Test names may hold only letters, digits and underscores, so the cases are numbered and the
// readable name is printed on failure. The explicit lengths count the bytes: 4 of signature and 7
// of "rubbish" make 11.
INSTANTIATE_TEST_SUITE_P(
    NoImage, CubeFromBytes,
    ::testing::Values(BytesCase{"four bytes with the PNG signature", std::string("\x89PNG", 4)},
                      BytesCase{"the PNG signature and rubbish", std::string("\x89PNG\r\n\x1a\nrubbish")},
                      BytesCase{"the JPEG signature and rubbish", std::string("\xFF\xD8\xFF\xE0rubbish", 11)},
                      BytesCase{"a JPEG without the JFIF marker", std::string("\xFF\xD8\xFF\xE1rubbish", 11)},
                      BytesCase{"a GIF", std::string("GIF89a....")},
                      BytesCase{"nothing", std::string()}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ColorCubeApply, TheIdentityCubeKeepsEveryColourWithinOneLevel) {
    // Every colour of an 8-level step grid and the extremes, through identities made
    // by drawing tiles and by arithmetic, at several dimensions.
    std::vector<int> levels;
    for (int v = 0; v < 256; v += 8) levels.push_back(v);
    // The steps end at 248, so white and the other corners at full level need 255 added. That
    // makes 33 levels and 33 x 33 x 33 = 35937 colours.
    levels.push_back(255);
    const int count = int(levels.size() * levels.size() * levels.size());
    // Rounded up to whole rows: 35937 colours take 562 rows of 64, with 31 pixels left over at the
    // end.
    RgbaImage colours(64, (count + 63) / 64);
    int i = 0;
    for (int b : levels)
        for (int g : levels)
            for (int r : levels) colours.setPixel(i % 64, i / 64, uint8_t(r), uint8_t(g), uint8_t(b)), ++i;
    // Dimension 2 has entries at the corners alone, so nearly all its colours come from
    // interpolation; 33 is an odd size that the tile layouts here don't cover.
    std::vector<ColorCube> cubes{*ColorCube::fromTileImage(identityTiles(64, 8), 64),
                                 *ColorCube::fromTileImage(identityTiles(16, 4), 16), ColorCube::identity(2),
                                 ColorCube::identity(33)};
    Context context(2);
    for (const ColorCube& cube : cubes) {
        RgbaImage out = cube.apply(colours, colours.extent(), context);
        test::Difference d = test::compare(out, colours);
        // One level of slack, because tile entries pass through 8 bits: entry 5 of 64 would be
        // 20.24 and has to be stored as a whole level.
        EXPECT_LE(d.largest, 1) << "dimension " << cube.dimension;
    }
}

TEST(ColorCubeApply, ALookCubeHitsItsEntriesAndInterpolatesBetween) {
    // Five entries an axis stand at 0, 0.25, 0.5, 0.75 and 1. Squaring green makes the function
    // curved, so a straight line between two entries differs from the function itself.
    ColorCube invert = ColorCube::fromFunction(
        5, [](float r, float g, float b) { return std::array<float, 3>{1 - r, g * g, b}; });
    RgbaImage image(3, 1);
    image.setPixel(0, 0, 0, 0, 0);
    image.setPixel(1, 0, 255, 255, 255);
    image.setPixel(2, 0, 96, 96, 96);  // between the entries 0.25 and 0.5
    RgbaImage out = invert.apply(image, image.extent());
    EXPECT_EQ(out.pixel(0, 0)[0], 255);
    EXPECT_EQ(out.pixel(1, 0)[0], 0);
    EXPECT_EQ(out.pixel(1, 0)[1], 255);
    // 96 / 255 * 4 is 1.506, so t is 0.506 and green should be about 40. Evaluating g * g directly
    // would give 36, outside the tolerance.
    const double t = 96 / 255.0 * 4 - 1;  // position between entry 1 and entry 2
    EXPECT_NEAR(out.pixel(2, 0)[1], (0.0625 + t * (0.25 - 0.0625)) * 255, 1);
}

TEST(ColorCubeFilter, AppliesCubeDataOfTheRightSizeAndLeavesThePictureOtherwise) {
    auto filter = Filter::named("CIColorCube");
    ASSERT_TRUE(filter);
    auto input = std::make_shared<const RgbaImage>(test::portrait(40, 30));
    // The look rotates the channels, so a filter that ignored its cube would not match it.
    ColorCube look = ColorCube::fromFunction(8, [](float r, float g, float b) { return std::array<float, 3>{b, r, g}; });
    filter->setValue("inputImage", input);
    filter->setValue("inputCubeDimension", 8.0);
    filter->setValue("inputCubeData", std::make_shared<const std::string>(look.data()));
    ImagePtr out = filter->outputImage();
    ASSERT_TRUE(out);
    EXPECT_EQ(test::compare(*out, look.apply(*input, input->extent())).largest, 0);

    filter->setValue("inputCubeDimension", 16.0);  // the data is of dimension 8
    // Dimension 16 needs 4096 entries and the data has 512. The mismatch yields the input
    // unchanged, not an empty result.
    EXPECT_EQ(test::compare(*filter->outputImage(), *input).largest, 0);
    // The matching dimension goes back first, so that the cleared data is the one thing wrong in
    // the last check.
    filter->setValue("inputCubeDimension", 8.0);
    filter->setValue("inputCubeData", Value{});
    EXPECT_EQ(test::compare(*filter->outputImage(), *input).largest, 0);
}

TEST(ColorCubeData, RoundTripsAndChecksItsSize) {
    ColorCube cube = ColorCube::identity(4);
    auto back = ColorCube::fromData(cube.data(), 4);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, cube.entries);
    // Dimension 5 needs 125 entries where the data has 64. The next check drops a single byte, so
    // the size has to match exactly and not just be large enough.
    EXPECT_FALSE(ColorCube::fromData(cube.data(), 5));
    EXPECT_FALSE(ColorCube::fromData(cube.data().substr(1), 4));
}

}  // namespace
}  // namespace kit::filters
