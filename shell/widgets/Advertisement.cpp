/*
 * Shows a row of pictures as a paged banner that turns by timer or by arrows, or as a zoomable
 * viewer with one page per picture. A banner uses at most three image views; with more than two
 * names it rests on the middle one, and after each turn it rotates the names, reloads the views
 * and jumps back. Timer, arrows and fingers only move the pager's offset, and scrollViewDidScroll
 * does the rest. The order of imageName is therefore the banner's position, and pageIndex follows
 * it when turning by hand.
 */
#include "shell/widgets/Advertisement.h"

#include <algorithm>
#include <cmath>

#include "UtilHelper/Other/UIColor_Extension.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ImageLoader.h"

using namespace kit;

std::shared_ptr<Advertisement> Advertisement::make(const Rect& frame, long imageNumber, bool shouldZoom,
                                                   bool isNeedAutoScrool) {
    auto v = std::make_shared<Advertisement>();
    v->initWithFrame(frame, imageNumber, shouldZoom, isNeedAutoScrool);
    return v;
}

// The timer's block holds the banner weakly, so a running timer does not keep it alive and has to
// be ended here.
Advertisement::~Advertisement() { stopTimer(); }

void Advertisement::initWithFrame(const Rect& frame, long imageNumber, bool zoom, bool isNeedAutoScrool) {
    View::initWithFrame(frame);
    pageNumber = std::max(0L, imageNumber);
    shouldZoom = zoom;
    isNeedAutoScroll = isNeedAutoScrool;
    // Must run after the three fields above, since startTimer reads them, and before the interface
    // is built, since it clears imageView.
    initDate(isNeedAutoScrool);
    initWithUserInterface();
}

void Advertisement::startTimer(double firstFire) {
    stopTimer();
    // Turning needs at least two pictures. The old timer is already stopped by then, so a call
    // that starts nothing still ends the turning.
    if (!isNeedAutoScroll || pageNumber < 2) return;
    std::weak_ptr<Advertisement> me = std::static_pointer_cast<Advertisement>(self());
    const bool two = pageNumber == 2;
    timer = Timer::scheduled(kTurnInterval, true, [me, two](Timer&) {
        auto ad = me.lock();
        if (!ad) return;
        if (two) ad->autoScrollTwo();
        else ad->processTimer();
    });
    // Only the first turn is moved; later ones follow the repeating interval.
    timer->setFireDate(Clock::now() + firstFire);
}

void Advertisement::stopTimer() {
    if (timer) timer->invalidate();
    timer.reset();
}

void Advertisement::initDate(bool isNeedAutoScrool) {
    pageIndex = 1;
    imageView.clear();
    if (isNeedAutoScrool) startTimer(kFirstTurn);
}

void Advertisement::initWithUserInterface() {
    const double w = bounds().width(), h = bounds().height();
    const double screenW = Screen::width();
    auto me = std::static_pointer_cast<Advertisement>(self());

    // The pager.
    scrollView = ScrollView::make(bounds());
    scrollView->setBackgroundColor(Color::lightGray());
    scrollView->setTag(kPagerTag);
    // Eight pictures give a viewer eight pages but a banner three, so at width 320 the banner's
    // content is 960 wide.
    const long pages = shouldZoom ? pageNumber : std::min(pageNumber, 3L);
    scrollView->setContentSize({double(pages) * w, h});

    // The pages.
    for (long i = 0; i < pages; ++i) {
        Rect page{double(i) * w, 0, w, h};
        auto iv = ImageView::make();
        iv->setFrame(page);
        if (shouldZoom) {
            auto container = ScrollView::make(page);
            container->setTag(100 + int(i));
            // The container already stands at the page's offset, so the picture starts at its
            // origin; using the page frame again would shift it twice.
            iv->setFrame({0, 0, w, h});
            iv->setContentMode(ContentMode::ScaleAspectFit);
            iv->setUserInteractionEnabled(true);
            std::weak_ptr<Advertisement> weak = me;
            iv->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer& g) {
                if (g.state() != GestureRecognizer::Recognized) return;
                if (auto ad = weak.lock()) ad->removeBigImageView(g);
            }));
            container->setDelegate(me);
            container->bounces = false;
            container->setMinimumZoomScale(1);
            container->setMaximumZoomScale(2);
            container->addSubview(iv);
            scrollView->addSubview(container);
        } else {
            iv->setContentMode(ContentMode::ScaleAspectFill);
            iv->setClipsToBounds(true);
            std::weak_ptr<Advertisement> weak = me;
            iv->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer& g) {
                if (g.state() != GestureRecognizer::Recognized) return;
                if (auto ad = weak.lock()) ad->pressAdvertisementImage(g);
            }));
            scrollView->addSubview(iv);
        }
        imageView.push_back(iv);
    }

    // Whole pages, no bounce; with three pages the banner starts on the middle one.
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->pagingEnabled = true;
    scrollView->bounces = false;
    scrollView->setDelegate(me);
    scrollView->setContentOffset({pages == 3 ? w : 0, 0});

    // The page dots.
    pageControl = PageControl::make({0, 0, w, 40});
    pageControl->setNumberOfPages(int(pageNumber));
    pageControl->setCenter({w / 2, h - 10});
    pageControl->currentPageIndicatorTintColor = UIColor_Extension::colorWithHexString("#5F8FA9");
    pageControl->pageIndicatorTintColor = Color::white();
    addSubview(scrollView);
    addSubview(pageControl);

    // Arrows of the banner that turns by hand.
    if (!shouldZoom && !isNeedAutoScroll) {
        // Arrow widths scale with the screen: 35 on a screen 320 wide, 70 on one 640 wide. The
        // right arrow's place is also worked out from the screen's width, not the banner's.
        const double aw = screenW * 35 / 320;
        leftButton = Button::make(ButtonType::Custom, {20, 0, aw, h});
        leftButton->setImage(Image::named("qv_banner_left"));
        leftButton->addTarget(me, &Advertisement::clickLeftButton, ControlEvent::TouchUpInside);
        // pageIndex starts at 1, so there is nothing to the left yet. Later changes come from
        // isNeedHiddenButton.
        leftButton->setHidden(true);
        rightButton = Button::make(ButtonType::Custom, {screenW - aw - 20, 0, aw, h});
        rightButton->setImage(Image::named("qv_banner_right"));
        rightButton->addTarget(me, &Advertisement::clickRightButton, ControlEvent::TouchUpInside);
        addSubview(leftButton);
        addSubview(rightButton);
        if (pageNumber == 1) rightButton->setHidden(true);
    }
}

void Advertisement::setImageName(const std::vector<std::string>& names) {
    imageName = names;
    setImageToImageView(false);
}

void Advertisement::setImageToImageView(bool rotate) {
    // Moves the last name to the front: A, B, C becomes C, A, B.
    if (rotate && imageName.size() > 2) std::rotate(imageName.rbegin(), imageName.rbegin() + 1, imageName.rend());
    currentArr = imageName;
    for (size_t i = 0; i < imageView.size(); ++i) {
        auto& iv = imageView[i];
        // Only as many names are loaded as there are views; views beyond the end of the names get
        // an empty address instead of an index out of range.
        std::string name = i < imageName.size() ? imageName[i] : std::string();
        kit::setImageWithURL(iv, name, Image::named("default_big"));
        iv->setUserInteractionEnabled(true);
        // pressAdvertisementImage subtracts the same 20 to find the view's place again.
        iv->setTag(20 + int(i));
    }
}

void Advertisement::addLikeButton(bool showNew) {
    auto like = Button::make(ButtonType::Custom, {Screen::width() - 60, height() - 35, 50, 20});
    like->setImage(Image::named("like_no.png"));
    like->setImage(Image::named("like_yes.png"), ControlState::Selected);
    like->addTarget(std::static_pointer_cast<Advertisement>(self()), &Advertisement::clickLikeButton,
                    ControlEvent::TouchUpInside);
    addSubview(like);
    if (showNew) {
        auto mark = Button::make(ButtonType::Custom, {10, 10, 50, 40});
        mark->setImage(Image::named("new.png"));
        addSubview(mark);
    }
}

void Advertisement::clickLikeButton(Button* sender) {
    // The choice lives only in the button's selected state.
    if (sender) sender->setSelected(!sender->isSelected());
}

// ---- turning ----------------------------------------------------------------------

void Advertisement::processTimer() { scrollView->setContentOffset({2 * width(), 0}, true); }

void Advertisement::autoScrollTwo() {
    const double w = width();
    // Switches between the two pages; any offset other than 0 leads back to the first.
    scrollView->setContentOffset({scrollView->contentOffset().x == 0 ? w : 0, 0}, true);
}

void Advertisement::needAutoScroll(ScrollView& sv) {
    const double w = width();
    const double x = sv.contentOffset().x;
    const int n = int(imageName.size());
    if (n > 2) {
        // A full turn to the right. With names A, B, C and width 320, offset 640 shows C; the
        // names become B, C, A, so C is in the middle when the offset returns to 320 and the
        // picture seen stays the same. The dot moves on by one and wraps at the end.
        if (x >= 2 * w) {
            std::rotate(imageName.begin(), imageName.begin() + 1, imageName.end());
            int page = pageControl->currentPage();
            pageControl->setCurrentPage(page >= pageControl->numberOfPages() - 1 ? 0 : page + 1);
        } else if (x <= 0) {
            // The mirror case: at offset 0 view A is seen, and C, A, B puts A in the middle.
            std::rotate(imageName.rbegin(), imageName.rbegin() + 1, imageName.rend());
            int page = pageControl->currentPage();
            pageControl->setCurrentPage(page <= 0 ? pageControl->numberOfPages() - 1 : page - 1);
        } else {
            return;
        }
        setImageToImageView(false);
        // Comes after the views are reloaded, so the middle view already has the picture just
        // turned to. A scroll report at this offset falls into the branch above that returns, so
        // it causes no second turn.
        sv.setContentOffset({w, 0});
        return;
    }
    if (x > w) sv.setContentOffset({0, 0});
    // Truncation keeps the old dot until the page is fully reached: at width 320, offset 319 gives
    // 0 and 320 gives 1.
    if (w > 0) pageControl->setCurrentPage(int(sv.contentOffset().x / w));
}

void Advertisement::clickRightButton(Button*) {
    const double w = width();
    // With three or more names the pager rests at one width, so the next page is at two; with
    // fewer, the second page is at one.
    scrollView->setContentOffset({imageName.size() < 3 ? w : 2 * w, 0}, true);
}

void Advertisement::clickLeftButton(Button*) { scrollView->setContentOffset({0, 0}, true); }

void Advertisement::clickButtonToScroll(ScrollView& sv) {
    const double w = width();
    const double x = sv.contentOffset().x;
    const int n = int(imageName.size());
    if (n > 2) {
        const bool first = pageIndex <= 1;
        // The right arrow's hidden state doubles as the end marker, so changing its visibility
        // elsewhere would also change where turning stops.
        const bool last = rightButton && rightButton->isHidden();
        if ((first && x < w) || (last && x > w)) {
            // No wrapping past either end.
            if (x != w) sv.setContentOffset({w, 0});
            return;
        }
        if (x >= 2 * w) {
            ++pageIndex;
            std::rotate(imageName.begin(), imageName.begin() + 1, imageName.end());
        } else if (x <= 0) {
            --pageIndex;
            std::rotate(imageName.rbegin(), imageName.rbegin() + 1, imageName.rend());
        } else {
            return;
        }
        // Runs after the rotation and the new pageIndex, so arrows and delegate see the position
        // just reached.
        isNeedHiddenButton();
        setImageToImageView(false);
        sv.setContentOffset({w, 0});
        return;
    }
    if (x >= w) {
        // Repeated reports at this offset may count past the end; isNeedHiddenButton clamps the
        // value, so with two names 3 becomes 2 again.
        ++pageIndex;
        isNeedHiddenButton();
    } else if (x <= 0 && pageIndex > 1) {
        --pageIndex;
        isNeedHiddenButton();
    }
}

void Advertisement::isNeedHiddenButton() {
    // The upper bound is at least 1, because std::clamp requires it not to be below the lower one.
    // With no names pageIndex stays 1 and both arrows are hidden.
    pageIndex = std::clamp(pageIndex, 1L, std::max(1L, long(imageName.size())));
    if (rightButton) rightButton->setHidden(pageIndex >= long(imageName.size()));
    if (leftButton) leftButton->setHidden(pageIndex <= 1);
    // pageIndex counts from 1 and the delegate is given a position from 0. It is told on each
    // call, even when the clamp left the position unchanged.
    if (auto d = pushDelegate.lock()) d->changeVoice(pageIndex - 1);
}

// ---- taps ---------------------------------------------------------------------------

void Advertisement::pressAdvertisementImage(GestureRecognizer& tap) {
    auto v = tap.view();
    if (!v) return;
    // Passes the place of the tapped view in the pager: tag 21 gives 1.
    if (auto d = imageDelegate.lock()) d->showBigImages(v->tag() - 20, *this);
}

void Advertisement::removeBigImageView(GestureRecognizer&) { removeFromSuperview(); }

// ---- scroll delegate ------------------------------------------------------------------

ViewPtr Advertisement::viewForZoomingInScrollView(ScrollView& sv) {
    if (sv.tag() == kPagerTag) return nullptr;
    // In the viewer this page comes from scrollViewDidEndDecelerating, as scrollViewDidScroll
    // returns early there.
    int page = pageControl ? pageControl->currentPage() : 0;
    if (page < 0 || size_t(page) >= imageView.size()) return nullptr;
    return imageView[size_t(page)];
}

void Advertisement::scrollViewDidScroll(ScrollView& sv) {
    // The pager gets its delegate and first offset before pageControl exists, so a report from
    // that moment must be ignored.
    if (shouldZoom || sv.tag() != kPagerTag || !pageControl) return;
    if (isNeedAutoScroll) needAutoScroll(sv);
    else clickButtonToScroll(sv);
}

void Advertisement::scrollViewDidEndDecelerating(ScrollView& sv) {
    if (sv.tag() != kPagerTag) return;
    const double x = sv.contentOffset().x;
    if (x >= 0 && width() > 0) pageControl->setCurrentPage(int(x / width()));
}

void Advertisement::willMoveToSuperview(View* newSuperview) {
    View::willMoveToSuperview(newSuperview);
    if (!newSuperview) {
        // Remembered only if a timer was running, so a banner that was not turning does not start
        // when it is added again.
        if (timer) stoppedByRemoval_ = true;
        stopTimer();
    } else if (stoppedByRemoval_) {
        stoppedByRemoval_ = false;
        // Waits a full interval after returning, not the shorter or longer first delay used at
        // creation.
        startTimer(kTurnInterval);
    }
}
