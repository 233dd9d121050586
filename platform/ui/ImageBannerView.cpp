/*
 * Shows images as pages of a scroll view, optionally in an endless loop and turned by a repeating
 * timer. When looping, three views hold the previous, current and next image, and the middle one
 * is the resting place. A drag or turnToNext() moves the offset; once it comes to rest, settle()
 * derives the new index from it and fill() loads the neighbours and jumps back to the middle.
 * Changing the images goes through rebuild(), which starts again at index 0.
 */
#include "platform/ui/ImageBannerView.h"

#include <cmath>

#include "platform/ui/ImageLoader.h"

namespace kit {

std::shared_ptr<ImageBannerView> ImageBannerView::make(const Rect& frame, const Image& placeholder) {
    auto b = std::make_shared<ImageBannerView>();
    // Set before initWithFrame(), which ends in rebuild() and already shows the placeholder when
    // there are no images.
    b->placeholderImage = placeholder;
    b->initWithFrame(frame);
    return b;
}

void ImageBannerView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setClipsToBounds(true);
    scroll_ = ScrollView::make(bounds());
    scroll_->pagingEnabled = true;
    scroll_->showsHorizontalScrollIndicator = false;
    scroll_->showsVerticalScrollIndicator = false;
    scroll_->scrollsToTop = false;
    scroll_->bounces = false;
    scroll_->setDelegate(std::static_pointer_cast<ImageBannerView>(self<Object>()));
    addSubview(scroll_);
    pages_ = PageControl::make();
    pages_->setUserInteractionEnabled(false);
    addSubview(pages_);
    // The closure hangs on a child of the banner, so a strong pointer here would form a cycle and
    // keep the banner alive.
    std::weak_ptr<ImageBannerView> weak = weakSelf<ImageBannerView>();
    scroll_->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
        auto b = weak.lock();
        if (!b || b->imageCount() == 0) return;
        // Copied so that the delegate gets the same index even if the block changes the images.
        int index = b->index_;
        if (b->clickItemOperationBlock) b->clickItemOperationBlock(index);
        if (auto d = b->delegate.lock()) d->didSelectItemAtIndex(*b, index);
    }));
    rebuild();
}

ImageBannerView::~ImageBannerView() { stopTimer(); }

// Each setter clears the other list, so at most one of them has entries.
int ImageBannerView::imageCount() const {
    return addresses_.empty() ? int(images_.size()) : int(addresses_.size());
}

void ImageBannerView::setImageURLStrings(const std::vector<std::string>& addresses) {
    addresses_ = addresses;
    images_.clear();
    rebuild();
}

void ImageBannerView::setLocalImages(const std::vector<Image>& images) {
    images_ = images;
    addresses_.clear();
    rebuild();
}

void ImageBannerView::setAutoScrollTimeInterval(double seconds) {
    interval_ = seconds;
    // startTimer() does nothing while a timer runs, so the old one must go first for the new
    // interval to count.
    stopTimer();
    startTimer();
}

void ImageBannerView::setAutoScroll(bool on) {
    autoScroll_ = on;
    stopTimer();
    startTimer();
}

void ImageBannerView::setInfiniteLoop(bool on) {
    infiniteLoop_ = on;
    rebuild();
}

ImageViewPtr ImageBannerView::currentImageView() const {
    if (views_.empty()) return nullptr;
    if (looping()) return views_[1];
    return views_[size_t(std::clamp(index_, 0, int(views_.size()) - 1))];
}

// Without looping there is one view per image, and at least one so that an empty banner has
// somewhere to put the placeholder.
void ImageBannerView::rebuild() {
    stopTimer();
    for (auto& v : views_) v->removeFromSuperview();
    views_.clear();
    index_ = 0;
    int n = imageCount();
    size_t pages = looping() ? 3 : size_t(std::max(1, n));
    for (size_t i = 0; i < pages; ++i) {
        auto v = ImageView::make();
        v->setContentMode(imageContentMode);
        v->setClipsToBounds(true);
        scroll_->addSubview(v);
        views_.push_back(v);
    }
    scroll_->setScrollEnabled(n > 1);
    pages_->setNumberOfPages(n);
    pages_->setCurrentPage(0);
    pages_->setHidesForSinglePage(hidesForSinglePage);
    pages_->setHidden(!showPageControl || (hidesForSinglePage && n <= 1));
    // Layout comes before fill() so that the page frames and content size match the new views when
    // the offset is set.
    setNeedsLayout();
    layoutIfNeeded();
    fill();
    startTimer();
}

void ImageBannerView::showImage(const ImageViewPtr& view, int index) {
    int n = imageCount();
    if (n == 0) {
        setImageWithURL(view, "", placeholderImage);
        return;
    }
    // Wraps in both directions: with 3 images, -1 becomes 2 and 3 becomes 0.
    index = ((index % n) + n) % n;
    if (!addresses_.empty()) setImageWithURL(view, addresses_[size_t(index)], placeholderImage);
    else view->setImage(images_[size_t(index)]);
}

// At index 0 of 5 a looping banner loads images 4, 0 and 1. The jump to the middle is not animated
// and lands on the image just scrolled to, so the user sees no movement.
void ImageBannerView::fill() {
    int n = imageCount();
    if (looping()) {
        for (int i = 0; i < 3; ++i) showImage(views_[size_t(i)], index_ - 1 + i);
        scroll_->setContentOffset({bounds().width(), 0});
    } else {
        for (size_t i = 0; i < views_.size(); ++i) showImage(views_[i], int(i));
        scroll_->setContentOffset({bounds().width() * std::max(0, std::min(index_, n - 1)), 0});
    }
    pages_->setCurrentPage(index_);
}

void ImageBannerView::layoutSubviews() {
    Rect b = bounds();
    scroll_->setFrame(b);
    for (size_t i = 0; i < views_.size(); ++i) views_[i]->setFrame({b.width() * double(i), 0, b.width(), b.height()});
    scroll_->setContentSize({b.width() * double(views_.size()), b.height()});
    Size s = pages_->sizeForNumberOfPages(imageCount());
    double x = pageControlAlignment == PageControlAlignment::Right ? b.width() - s.width - 10 : (b.width() - s.width) / 2;
    pages_->setFrame({x, b.height() - s.height - 10, s.width, s.height});
    // A new width moves the middle page, so the offset is set again, but not during a movement,
    // which it would cut short.
    if (looping() && !scroll_->isDragging() && !scroll_->isDecelerating() && !scroll_->isScrollAnimating())
        scroll_->setContentOffset({b.width(), 0});
}

void ImageBannerView::didMoveToSuperview() {
    if (superview()) startTimer();
    else stopTimer();
}

// Needs a banner already owned by a shared_ptr. The timer holds it weakly, so a running timer does
// not prolong its life.
void ImageBannerView::startTimer() {
    if (!autoScroll_ || imageCount() <= 1 || interval_ <= 0 || isAutoScrolling()) return;
    std::weak_ptr<ImageBannerView> weak = weakSelf<ImageBannerView>();
    if (weak.expired()) return;
    timer_ = Timer::scheduled(interval_, true, [weak](Timer&) {
        if (auto b = weak.lock()) b->turnToNext();
    });
}

void ImageBannerView::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Leaves the index alone; settle() updates it when the animation ends. Without looping, the last
// page scrolls back to the first.
void ImageBannerView::turnToNext() {
    int n = imageCount();
    if (n <= 1 || scroll_->isDragging()) return;
    double w = bounds().width();
    if (looping()) {
        scroll_->setContentOffset({2 * w, 0}, true);
    } else if (index_ + 1 < n) {
        scroll_->setContentOffset({w * (index_ + 1), 0}, true);
    } else {
        scroll_->setContentOffset({0, 0}, true);
    }
}

// With width 320 and looping, offset 640 is page 2, so index 4 of 5 becomes 0; page 1 leaves the
// index as it was. The delegate hears of real changes only.
void ImageBannerView::settle() {
    int n = imageCount();
    if (n == 0) return;
    double w = bounds().width();
    int page = w > 0 ? int(std::lround(scroll_->contentOffset().x / w)) : 0;
    int before = index_;
    if (looping()) {
        if (page == 0) index_ = (index_ - 1 + n) % n;
        else if (page == 2) index_ = (index_ + 1) % n;
        fill();
    } else {
        index_ = std::clamp(page, 0, n - 1);
        pages_->setCurrentPage(index_);
    }
    if (index_ != before)
        if (auto d = delegate.lock()) d->didScrollToIndex(*this, index_);
}

void ImageBannerView::scrollViewWillBeginDragging(ScrollView&) { stopTimer(); }

// If the view still glides, settling waits for scrollViewDidEndDecelerating(). The timer starts
// afresh, giving a full interval from the moment the finger lifts.
void ImageBannerView::scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
    if (!willDecelerate) settle();
    startTimer();
}

void ImageBannerView::scrollViewDidEndDecelerating(ScrollView&) { settle(); }

void ImageBannerView::scrollViewDidEndScrollingAnimation(ScrollView&) { settle(); }

}  // namespace kit
