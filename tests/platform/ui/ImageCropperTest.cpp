#include "platform/ui/ImageCropper.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/TouchScript.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

struct Outcome : ImageCropperDelegate {
    std::vector<Image> finished;
    int cancelled = 0;
    void imageCropperDidFinish(ImageCropperViewController&, const Image& image) override { finished.push_back(image); }
    void imageCropperDidCancel(ImageCropperViewController&) override { ++cancelled; }
};

// A picture whose pixel at (x, y) is x + 1000 y, to see which part was cut.
Image numberedImage(int w, int h) {
    Bitmap b;
    b.width = w;
    b.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.pixels.push_back(uint32_t(x + 1000 * y));
    return Image::fromBitmap(std::move(b), 1.0);
}

class ImageCropperTest : public test::UiTest {};

TEST_F(ImageCropperTest, SquareFrameCutsThePartUnderItAndZoomStopsAtThree) {
    auto outcome = std::make_shared<Outcome>();
    Image portrait = numberedImage(640, 853);
    auto cropper = ImageCropperViewController::make(portrait, {0, 100, 375, 375}, 3);
    cropper->delegate = outcome;
    test::UiDriver ui(cropper);
    double h = 853 * 375.0 / 640;
    EXPECT_EQ(cropper->imageFrame(), Rect(0, 100 + (375 - h) / 2, 375, h));  // fits the frame's width

    Rect cut = cropper->cropRectInImage();
    EXPECT_NEAR(cut.width(), 640, 1e-9);
    EXPECT_NEAR(cut.y(), (853 - 640) / 2.0, 1e-9);
    ASSERT_TRUE(ui.tap(cropper->confirmButton()));
    ASSERT_EQ(outcome->finished.size(), 1u);
    Image result = outcome->finished[0];
    EXPECT_EQ(result.pixelWidth(), 640);
    auto bitmap = result.bitmap();
    ASSERT_TRUE(bitmap);
    int top = int(std::floor((853 - 640) / 2.0));
    EXPECT_EQ(bitmap->pixels[0], uint32_t(1000 * top));

    // A pinch far beyond the limit ends at three times the starting size.
    test::TouchScript(ui.window()).pinch({187, 287}, 50, 400, 0.3);
    advance(0.5);
    EXPECT_NEAR(cropper->imageFrame().width(), 3 * 375, 1e-6);
    Rect f = cropper->imageFrame();
    EXPECT_LE(f.x(), 0);
    EXPECT_GE(f.maxX(), 375);
    EXPECT_LE(f.y(), 100);
    EXPECT_GE(f.maxY(), 475);  // still covering the frame

    // Moving it away brings it back over the frame.
    cropper->setImageFrame(f.offsetBy(2000, 0));
    EXPECT_EQ(cropper->imageFrame().x(), 0);

    ASSERT_TRUE(ui.tap(cropper->cancelButton()));
    EXPECT_EQ(outcome->cancelled, 1);
}

// A landscape picture fills the square frame (no band above or below it), its middle in
// the square: the crop is the square shown, and a drag reaches the rest of it along its
// long side.
TEST_F(ImageCropperTest, ALandscapePictureFillsTheSquareAndItsCropIsThePartShown) {
    auto outcome = std::make_shared<Outcome>();
    auto cropper = ImageCropperViewController::make(numberedImage(853, 640), {0, 100, 375, 375}, 3);
    cropper->delegate = outcome;
    test::UiDriver ui(cropper);
    const double w = 853 * 375.0 / 640;
    const Rect frame = cropper->imageFrame();
    EXPECT_NEAR(frame.x(), (375 - w) / 2, 1e-9);
    EXPECT_NEAR(frame.y(), 100, 1e-9);
    EXPECT_NEAR(frame.width(), w, 1e-9);
    EXPECT_NEAR(frame.height(), 375, 1e-9);

    // "确定": the crop, a square of 640.
    auto confirmed = [&]() -> std::shared_ptr<const Bitmap> {
        const size_t before = outcome->finished.size();
        if (!ui.tap(cropper->confirmButton()) || outcome->finished.size() != before + 1) return nullptr;
        auto crop = outcome->finished.back().bitmap();
        if (!crop) return nullptr;
        EXPECT_EQ(crop->width, 640);
        EXPECT_EQ(crop->height, 640);
        return crop;
    };
    auto middle = confirmed();
    ASSERT_TRUE(middle);
    const int left = (853 - 640) / 2;
    EXPECT_EQ(middle->pixel(0, 0), uint32_t(left));
    EXPECT_EQ(middle->pixel(639, 639), uint32_t(left + 639 + 1000 * 639));

    // Dragged to the right as far as it goes: the left end of the picture.
    test::TouchScript(ui.window()).drag({100, 300}, {300, 300}, 0.3);
    advance(0.5);
    EXPECT_NEAR(cropper->imageFrame().x(), 0, 1e-9);
    auto leftEnd = confirmed();
    ASSERT_TRUE(leftEnd);
    EXPECT_EQ(leftEnd->pixel(0, 0), 0u);
}

TEST_F(ImageCropperTest, CropImageKeepsItsScaleAndStaysInside) {
    Image img = numberedImage(100, 50);
    Image part = cropImage(img, {90, 40, 30, 30});
    EXPECT_EQ(part.size(), Size(10, 10));
    EXPECT_EQ(part.bitmap()->pixels[0], uint32_t(90 + 1000 * 40));
    EXPECT_TRUE(cropImage(img, {200, 200, 10, 10}).isEmpty());
    Image solid = cropImage(Image::solid(Color::red(), {20, 20}, 2), {5, 5, 10, 10});
    EXPECT_EQ(solid.size(), Size(10, 10));
    EXPECT_EQ(*solid.solidColor(), Color::red());
}

TEST_F(ImageCropperTest, PhotoBrowserOpensOnAPhotoZoomsAndClosesOnATap) {
    test::UiDriver ui;
    std::vector<Image> photos;
    for (int i = 0; i < 5; ++i) photos.push_back(Image::solid(Color(i / 5.0, 0, 0), {300, 400}));
    auto browser = PhotoBrowser::showImages(photos, 2, ui.window());
    bool closed = false;
    browser->onClose = [&] { closed = true; };
    EXPECT_EQ(browser->currentIndex(), 2);
    EXPECT_EQ(browser->pager()->contentOffset().x, 2 * 375);
    EXPECT_EQ(browser->imageViewAt(2)->image(), photos[2]);

    test::TouchScript touches(ui.window());
    touches.drag({300, 300}, {100, 300}, 0.2);
    advance(1);
    EXPECT_EQ(browser->currentIndex(), 3);

    auto zoom = browser->pageScrollView(3);
    zoom->setZoomScale(5);
    EXPECT_EQ(zoom->zoomScale(), 2);
    zoom->setZoomScale(1);

    touches.tap({187, 333});
    advance(0.5);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(browser->superview());
}

}  // namespace
}  // namespace kit
