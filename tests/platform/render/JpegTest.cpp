// JPEG encoding of rendered frames: a 480 x 640 cover keeps its colours at quality 1.0,
// lower quality is smaller, files are written whole or not at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Files.h"
#include "platform/net/DecodedImage.h"
#include "platform/render/JpegEncoder.h"
#include "platform/render/Renderer.h"
#include "platform/ui/View.h"
#include "tests/support/TestEnv.h"

namespace kit::render {
namespace {

// Four colour blocks and a fine checkerboard strip at the bottom.
Frame cover() {
    Frame frame(480, 640);
    const uint32_t colours[4] = {0xffe03020, 0xff20a040, 0xff2040c0, 0xfff0f0f0};
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 480; ++x) {
            uint32_t c = colours[(y < 300 ? 0 : 2) + (x < 240 ? 0 : 1)];
            if (y >= 600) c = ((x / 2 + y / 2) % 2) ? 0xff000000 : 0xffffffff;
            frame.data()[size_t(y) * 480 + x] = c;
        }
    return frame;
}

uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xff; }

TEST(JpegEncoder, KeepsACoversColoursAtFullQuality) {
    Frame frame = cover();
    std::string error;
    auto bytes = encodeJpeg(frame, 1.0, &error);
    ASSERT_TRUE(bytes) << error;
    ASSERT_EQ(sniffImageFormat(*bytes), ImageFormat::Jpeg);
    auto decoded = decodeImage(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 480);
    EXPECT_EQ(decoded->height, 640);
    for (auto [x, y] : {std::pair{100, 100}, {400, 100}, {100, 500}, {400, 500}}) {
        const uint32_t want = frame.pixel(x, y), got = decoded->pixel(x, y);
        for (int shift : {0, 8, 16}) EXPECT_NEAR(channel(got, shift), channel(want, shift), 3) << x << "," << y;
    }
}

TEST(JpegEncoder, LowerQualityGivesFewerBytes) {
    Frame frame = cover();
    auto best = encodeJpeg(frame, 1.0), middle = encodeJpeg(frame, 0.5), worst = encodeJpeg(frame, 0.0);
    ASSERT_TRUE(best && middle && worst);
    EXPECT_GT(best->size(), middle->size());
    EXPECT_GT(middle->size(), worst->size());
    // Out of range is clamped, not refused.
    EXPECT_EQ(encodeJpeg(frame, 7.0)->size(), best->size());
}

TEST(JpegEncoder, RefusesAnEmptyPicture) {
    std::string error;
    EXPECT_FALSE(encodeJpeg(Frame(), 1.0, &error));
    EXPECT_FALSE(error.empty());
}

TEST(JpegEncoder, WritesAFileWholeOrReportsWhyNot) {
    kit::test::TempDir dir;
    const std::string path = (dir.path() / "cover.jpg").string();
    ASSERT_TRUE(writeJpeg(cover(), path, 1.0));
    auto bytes = files::readFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(sniffImageFormat(*bytes), ImageFormat::Jpeg);
    // A folder in the way of the path cannot become one.
    ASSERT_TRUE(files::writeFileAtomic((dir.path() / "plain").string(), "x"));
    std::string error;
    EXPECT_FALSE(writeJpeg(cover(), (dir.path() / "plain" / "cover.jpg").string(), 1.0, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

// The cover road: a view tree drawn into 480 x 640, then encoded.
TEST(JpegEncoder, EncodesARenderedViewTree) {
    auto root = View::create({0, 0, 480, 640});
    root->setBackgroundColor(Color{0.2, 0.4, 0.8, 1});
    Renderer renderer({480, 640}, 1);
    Frame frame;
    renderer.renderView(*root, frame);
    auto decoded = decodeImage(*encodeJpeg(frame, 1.0));
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(channel(decoded->pixel(240, 320), 0), 204, 3);
    EXPECT_NEAR(channel(decoded->pixel(240, 320), 16), 51, 3);
}

// A view deep in a tree, drawn alone and stretched over a frame of another size.
TEST(JpegEncoder, DrawsOneViewStretchedOverAFrame) {
    auto root = View::create({0, 0, 375, 667});
    root->setBackgroundColor(Color::white());
    auto cover = View::create({40, 60, 300, 400});
    cover->setBackgroundColor(Color{0, 0, 1, 1});
    auto corner = View::create({0, 0, 150, 200});
    corner->setBackgroundColor(Color{1, 0, 0, 1});
    cover->addSubview(corner);
    root->addSubview(cover);
    Frame frame(480, 640);
    ASSERT_TRUE(Renderer::drawViewFilling(*cover, frame));
    EXPECT_NEAR(frame.colorAt(10, 10).r, 1, 0.01);    // the corner, scaled by 1.6
    EXPECT_NEAR(frame.colorAt(230, 310).r, 1, 0.01);
    EXPECT_NEAR(frame.colorAt(250, 330).b, 1, 0.01);  // the cover past the corner
    EXPECT_NEAR(frame.colorAt(470, 630).b, 1, 0.01);  // nothing of the root's white
    auto none = View::create({0, 0, 0, 0});
    EXPECT_FALSE(Renderer::drawViewFilling(*none, frame));
}

}  // namespace
}  // namespace kit::render
