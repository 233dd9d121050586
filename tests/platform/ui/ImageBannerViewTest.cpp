/*
 * Builds image banners in a test window, moves time on with advance() and checks the index,
 * picture and page control shown. A recording delegate and a click callback collect what the
 * banner reports. Waits add up within a test, so changing one shifts the checks after it.
 */
#include "platform/ui/ImageBannerView.h"

#include <gtest/gtest.h>

#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

struct Turns : ImageBannerViewDelegate {
    std::vector<int> scrolled, selected;
    void didScrollToIndex(ImageBannerView&, int index) override { scrolled.push_back(index); }
    void didSelectItemAtIndex(ImageBannerView&, int index) override { selected.push_back(index); }
};

class ImageBannerViewTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        turns = std::make_shared<Turns>();
    }
    ImageBannerViewPtr makeBanner(int count) {
        // The height keeps the pictures' shape at this width: 375 * 180 / 640 = 105.46875.
        auto banner = ImageBannerView::make({0, 0, 375, 105.46875}, Image::solid(Color::gray(), {1, 1}));
        banner->delegate = turns;
        std::vector<Image> images;
        // Each picture gets its own blue, 0, 0.1, 0.2 and so on, so a comparison can tell them
        // apart.
        for (int i = 0; i < count; ++i) images.push_back(Image::solid(Color(0, 0, i / 10.0), {640, 180}));
        images_ = images;
        banner->setLocalImages(images);
        window->addSubview(banner);
        return banner;
    }

    std::shared_ptr<Turns> turns;
    std::vector<Image> images_;
};

TEST_F(ImageBannerViewTest, TurnsEveryThreeSecondsAndLoopsRound) {
    auto banner = makeBanner(3);
    EXPECT_TRUE(banner->isAutoScrolling());
    EXPECT_EQ(banner->currentImageView()->image(), images_[0]);
    advance(2.9);
    EXPECT_EQ(banner->currentIndex(), 0);
    // Puts the next checks at 3.4, 6.4 and 9.4 s, each 0.4 s after a turn is due.
    advance(0.5);
    EXPECT_EQ(banner->currentIndex(), 1);
    EXPECT_EQ(banner->currentImageView()->image(), images_[1]);
    EXPECT_EQ(banner->pageControl()->currentPage(), 1);
    advance(3);
    EXPECT_EQ(banner->currentIndex(), 2);
    advance(3);
    EXPECT_EQ(banner->currentIndex(), 0);  // round to the first
    EXPECT_EQ(turns->scrolled, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(banner->scrollView()->contentOffset().x, 375);  // the middle page always shows
}

TEST_F(ImageBannerViewTest, TapReportsTheShownIndexAndDraggingPausesTheTurning) {
    auto banner = makeBanner(4);
    int clicked = -1;
    banner->clickItemOperationBlock = [&](int i) { clicked = i; };
    // Moves on to index 1, so the tap cannot pass by reporting the starting index.
    advance(3.4);
    test::TouchScript touches(window);
    touches.tap({100, 50});
    advance(0.5);  // past the double-tap interval
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(turns->selected, std::vector<int>{1});

    touches.drag({350, 50}, {50, 50}, 0.5, 10, false);  // held: no turning meanwhile
    advance(5);
    window->touchEnded(touches.lastTouchId(), {50, 50});
    advance(0.5);
    EXPECT_EQ(banner->currentIndex(), 2);  // the drag turned one page
    // 2.9 s since the finger lifted, then 3.4 s below: the interval restarts at the lift, whatever
    // time was spent holding.
    advance(2.4);
    EXPECT_EQ(banner->currentIndex(), 2);  // a full interval after the lift
    advance(0.5);
    EXPECT_EQ(banner->currentIndex(), 3);
}

TEST_F(ImageBannerViewTest, OnePictureNeitherTurnsNorShowsTheIndicator) {
    auto banner = makeBanner(1);
    EXPECT_FALSE(banner->isAutoScrolling());
    EXPECT_FALSE(banner->scrollView()->isScrollEnabled());
    EXPECT_TRUE(banner->pageControl()->isHidden());
    advance(10);
    EXPECT_EQ(banner->currentIndex(), 0);
}

TEST_F(ImageBannerViewTest, PlaceholderRightAlignedIndicatorAndNoAutoScroll) {
    auto banner = ImageBannerView::make({0, 0, 375, 375}, Image::solid(Color::red(), {1, 1}));
    banner->setAutoScroll(false);
    banner->setImageURLStrings({"http://127.0.0.1:1/a.png", "http://127.0.0.1:1/b.png"});
    window->addSubview(banner);
    // Checked straight after the URLs are set, so the placeholder stands in for pictures not
    // loaded yet.
    EXPECT_EQ(banner->currentImageView()->image(), banner->placeholderImage);
    Rect dots = banner->pageControl()->frame();
    // 10 points in from the banner's right edge at 375.
    EXPECT_EQ(dots.maxX(), 365);
    EXPECT_FALSE(banner->isAutoScrolling());
    advance(10);
    EXPECT_EQ(banner->currentIndex(), 0);
    // A new list replaces the old one: the count becomes 1, not 3.
    banner->setImageURLStrings({"http://127.0.0.1:1/c.png"});
    EXPECT_EQ(banner->imageCount(), 1);
}

}  // namespace
}  // namespace kit
