// The image banner on the virtual clock and the full-screen viewer.

#include <gtest/gtest.h>

#include "platform/ui/Screen.h"
#include "shell/widgets/Advertisement.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

// Names count up from zero, so addresses(4) is img0 to img3 and a comparison shows at once how far
// a banner has rotated its list.
std::vector<std::string> addresses(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("img" + std::to_string(i));
    return out;
}

// Keeps the two callbacks apart and in call order, so a test can compare whole sequences: pages
// turned by the arrows in one list, tapped images in the other.
struct Reports : AdvertisementTapDelegate {
    std::vector<long> pages, taps;
    void changeVoice(long page) override { pages.push_back(page); }
    void showBigImages(long index, Advertisement&) override { taps.push_back(index); }
};

class Banner : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui = std::make_unique<UiDriver>();
    }
    // The driver is released before the base class tears down, the reverse of SetUp, so it never
    // outlives what UiTest has set up.
    void TearDown() override {
        ui.reset();
        UiTest::TearDown();
    }
    // The third argument of make is false here and true in openViewer; that flag is what separates
    // the banner from the full-screen viewer. The addresses are set before the banner joins the
    // window.
    AdvertisementPtr banner(int n, bool autoScroll) {
        auto ad = Advertisement::make({0, 100, 375, 180}, n, false, autoScroll);
        ad->setImageName(addresses(n));
        ui->window()->addSubview(ad);
        return ad;
    }
    std::unique_ptr<UiDriver> ui;
};

TEST_F(Banner, TurnsEveryThreeSecondsFromTwoSecondsOn) {
    auto ad = banner(4, true);
    EXPECT_EQ(ad->imageView.size(), 3u);  // at most three reused views
    // The strip is three pages wide although there are four images. It rests at 375, the middle
    // page, which leaves a page to scroll to on either side.
    EXPECT_EQ(ad->scrollView->contentSize(), kit::Size(3 * 375, 180));
    EXPECT_EQ(ad->scrollView->contentOffset().x, 375);
    EXPECT_EQ(ad->pageControl->numberOfPages(), 4);
    EXPECT_EQ(ad->pageControl->currentPageIndicatorTintColor, kit::Color::rgb(0x5f, 0x8f, 0xa9));
    EXPECT_EQ(ad->pageControl->center(), kit::Point(375.0 / 2, 170));
    EXPECT_EQ(ad->leftButton, nullptr);

    ui->advance(1.9);
    EXPECT_EQ(ad->pageControl->currentPage(), 0);
    ui->advance(0.5);  // fired at 2.0, then the 0.3-second scroll
    EXPECT_EQ(ad->pageControl->currentPage(), 1);
    // A turn rotates the address list left by one, and the middle view shows the second element of
    // the rotated list, here img2.
    EXPECT_EQ(ad->imageName, (std::vector<std::string>{"img1", "img2", "img3", "img0"}));
    EXPECT_EQ(ad->scrollView->contentOffset().x, 375);  // the middle view again
    EXPECT_EQ(ad->imageView[1]->imageAddress, "img2");
    // Turns two to four fall at 5, 8 and 11 seconds. The clock stands at 2.4 and moves by 3, so
    // each look comes 0.4 seconds after a turn, when its 0.3-second scroll is over. Four turns of
    // four images restore the first order.
    for (int turn = 2; turn <= 4; ++turn) ui->advance(3.0);
    EXPECT_EQ(ad->pageControl->currentPage(), 0);  // wrapped from the last dot
    EXPECT_EQ(ad->imageName, addresses(4));
}

// Two images are not recentred after a turn: the offset itself alternates between 0 and 375. The
// looks at 2.5 and 5.5 seconds follow the turns at 2.0 and 5.0.
TEST_F(Banner, TwoImagesSwingBackAndForth) {
    auto ad = banner(2, true);
    EXPECT_EQ(ad->scrollView->contentOffset().x, 0);
    ui->advance(2.5);
    EXPECT_EQ(ad->scrollView->contentOffset().x, 375);
    EXPECT_EQ(ad->pageControl->currentPage(), 1);
    ui->advance(3.0);
    EXPECT_EQ(ad->scrollView->contentOffset().x, 0);
    EXPECT_EQ(ad->pageControl->currentPage(), 0);
}

// Either condition alone is enough: a single image gets no timer even with autoScroll on, and
// three images get none with it off.
TEST_F(Banner, OneImageAndHandTurnedBannersGetNoTimer) {
    EXPECT_EQ(banner(1, true)->timer, nullptr);
    EXPECT_EQ(banner(3, false)->timer, nullptr);
}

TEST_F(Banner, TimerStopsWhenTheBannerLeaves) {
    auto ad = banner(3, true);
    ASSERT_NE(ad->timer, nullptr);
    // The timer is held weakly so that the test does not keep it alive itself. Below, either a
    // released timer or an invalidated one counts as stopped, and lock() is reached only if the
    // timer still exists.
    std::weak_ptr<kit::Timer> timer = ad->timer;
    ad->removeFromSuperview();
    EXPECT_TRUE(timer.expired() || !timer.lock()->isValid());
    std::weak_ptr<Advertisement> weak = ad;
    ad.reset();
    EXPECT_TRUE(weak.expired());  // nothing keeps it alive
    // Long enough for turns at 2, 5 and 8 seconds; a timer that still ran would now fire for a
    // released banner.
    ui->advance(10);
}

// pageIndex counts from one while changeVoice reports from zero: the first tap to the right gives
// pageIndex 2 and reports 1. The arrow that would lead past either end is hidden.
TEST_F(Banner, ArrowsTurnWithoutWrapping) {
    auto ad = banner(3, false);
    auto reports = std::make_shared<Reports>();
    ad->pushDelegate = reports;
    ASSERT_TRUE(ad->leftButton && ad->rightButton);
    EXPECT_TRUE(ad->leftButton->isHidden());
    EXPECT_FALSE(ad->rightButton->isHidden());
    // The arrow's width scales with the banner: 35 in 320 becomes about 41.02 in 375. Its height
    // is the full height of the banner.
    EXPECT_EQ(ad->leftButton->frame(), kit::Rect(20, 0, 375 * 35.0 / 320, 180));

    ASSERT_TRUE(ui->tap(ad->rightButton));
    ui->advance(0.5);
    EXPECT_EQ(ad->pageIndex, 2);
    EXPECT_FALSE(ad->leftButton->isHidden());
    ui->tap(ad->rightButton);
    ui->advance(0.5);
    EXPECT_EQ(ad->pageIndex, 3);
    EXPECT_TRUE(ad->rightButton->isHidden());
    EXPECT_EQ(reports->pages, (std::vector<long>{1, 2}));
    // On the last page a scroll to the right is put back.
    ad->scrollView->setContentOffset({2 * 375, 0});
    // Offset 750 is the right-hand page of the strip. With page 3 of 3 showing there is nothing to
    // turn to, so the offset returns to 375 and pageIndex stays.
    EXPECT_EQ(ad->scrollView->contentOffset().x, 375);
    EXPECT_EQ(ad->pageIndex, 3);

    ui->tap(ad->leftButton);
    ui->advance(0.5);
    EXPECT_EQ(ad->pageIndex, 2);
    EXPECT_EQ(reports->pages.back(), 1);
}

TEST_F(Banner, TapOnAnImageIsReportedWithItsIndex) {
    auto ad = banner(3, false);
    auto reports = std::make_shared<Reports>();
    ad->imageDelegate = reports;
    // The banner covers y 100 to 280, so the point lies inside it. The strip rests on its middle
    // page, which is why the reported index is 1 and not 0.
    ui->tapAt({180, 190});
    ui->runUntilIdle();
    EXPECT_EQ(reports->taps, std::vector<long>{1});
    EXPECT_EQ(ad->imageView[1]->image().name(), "default_big");
}

class Viewer : public kit::test::UiTest {};

// Opened as the user page opens it: full screen, on the tapped photo.
AdvertisementPtr openViewer(UiDriver& ui, int count, int index) {
    const double w = kit::Screen::width();
    auto ad = Advertisement::make(kit::Screen::bounds(), count, true, false);
    ad->scrollView->setBackgroundColor(kit::Color::black());
    // The viewer starts on the chosen photo: index 2 on a screen 375 points wide is offset 750.
    // The page control is set separately below, and both must name the same photo.
    ad->scrollView->setContentOffset({w * index, 0});
    ad->setImageName(addresses(count));
    ad->pageControl->setCurrentPage(index);
    ad->setImageToImageView(false);
    ui.window()->addSubview(ad);
    return ad;
}

TEST_F(Viewer, PagesThroughEveryPhotoAndClosesOnATap) {
    UiDriver ui;
    auto ad = openViewer(ui, 5, 2);
    EXPECT_EQ(ad->timer, nullptr);
    EXPECT_EQ(ad->imageView.size(), 5u);
    EXPECT_EQ(ad->scrollView->contentOffset().x, 2 * 375);
    EXPECT_EQ(ad->pageControl->currentPage(), 2);
    // Each photo has a container of its own, tagged 100 plus its index; ZoomStaysBetweenOneAndTwo
    // reaches the zooming scroll view through the same tag.
    for (int i = 0; i < 5; ++i) EXPECT_NE(ad->scrollView->viewWithTag(100 + i), nullptr);

    kit::test::TouchScript touches(ui.window());
    // A drag of 200 points to the left passes half of the 375-point page, so the viewer moves on
    // by one photo. The two seconds afterwards let the paging come to rest.
    touches.drag({300, 300}, {100, 300}, 0.2);
    ui.advance(2);
    EXPECT_EQ(ad->scrollView->contentOffset().x, 3 * 375);
    EXPECT_EQ(ad->pageControl->currentPage(), 3);

    ui.tapAt({180, 300});
    ui.runUntilIdle();
    EXPECT_EQ(ad->superview(), nullptr);
}

TEST_F(Viewer, ZoomStaysBetweenOneAndTwo) {
    UiDriver ui;
    auto ad = openViewer(ui, 1, 0);
    auto container = std::dynamic_pointer_cast<kit::ScrollView>(ad->scrollView->viewWithTag(100));
    ASSERT_NE(container, nullptr);
    EXPECT_FALSE(container->bounces);
    EXPECT_EQ(container->zoomingView(), ad->imageView[0]);
    // The outer scroll view pages and has nothing to zoom; zooming belongs to the container inside
    // it, whose zooming view is the photo.
    EXPECT_EQ(ad->viewForZoomingInScrollView(*ad->scrollView), nullptr);
    // Scales outside the range are brought to its nearer end: 3 becomes 2, and 0.5 becomes 1.
    container->setZoomScale(3);
    EXPECT_EQ(container->zoomScale(), 2);
    container->setZoomScale(0.5);
    EXPECT_EQ(container->zoomScale(), 1);
    ui.tapAt({180, 300});
    EXPECT_EQ(ad->superview(), nullptr);
}

}  // namespace
