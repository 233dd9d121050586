#pragma once
// The looping image banner: pictures from addresses (or local images) shown one at a
// time on a paged strip that loops round, turning by itself every autoScrollTimeInterval
// seconds (3 by default) while it holds more than one picture. Dragging pauses the
// turning; it resumes a full interval after the finger lifts. A page indicator sits at
// the bottom (right-aligned by default); a placeholder shows while a picture loads; a
// tap reports the index of the picture shown.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace kit {

class ImageBannerView;

class ImageBannerViewDelegate {
public:
    virtual ~ImageBannerViewDelegate() = default;
    virtual void didSelectItemAtIndex(ImageBannerView& banner, int index) {}
    virtual void didScrollToIndex(ImageBannerView& banner, int index) {}
};

enum class PageControlAlignment { Right, Center };

class ImageBannerView : public View, public ScrollViewDelegate {
public:
    std::string className() const override { return "ImageBannerView"; }
    static std::shared_ptr<ImageBannerView> make(const Rect& frame, const Image& placeholder = {});
    void initWithFrame(const Rect& frame) override;
    ~ImageBannerView() override;

    // Replaces the pictures (the banner starts again at the first).
    void setImageURLStrings(const std::vector<std::string>& addresses);
    const std::vector<std::string>& imageURLStrings() const { return addresses_; }
    void setLocalImages(const std::vector<Image>& images);
    int imageCount() const;

    Image placeholderImage;
    ContentMode imageContentMode = ContentMode::ScaleAspectFill;
    double autoScrollTimeInterval() const { return interval_; }
    void setAutoScrollTimeInterval(double seconds);
    bool autoScroll() const { return autoScroll_; }
    void setAutoScroll(bool on);
    bool infiniteLoop() const { return infiniteLoop_; }
    void setInfiniteLoop(bool on);
    PageControlAlignment pageControlAlignment = PageControlAlignment::Right;
    bool showPageControl = true;
    bool hidesForSinglePage = true;
    std::function<void(int index)> clickItemOperationBlock;
    std::weak_ptr<ImageBannerViewDelegate> delegate;

    int currentIndex() const { return index_; }
    // Turns to the next picture as the timer does.
    void turnToNext();
    bool isAutoScrolling() const { return timer_ && timer_->isValid(); }

    std::shared_ptr<ScrollView> scrollView() const { return scroll_; }
    std::shared_ptr<PageControl> pageControl() const { return pages_; }
    // The picture views in page order (three while looping).
    const std::vector<ImageViewPtr>& imageViews() const { return views_; }
    // The picture view showing the current picture.
    ImageViewPtr currentImageView() const;

    void layoutSubviews() override;
    void didMoveToSuperview() override;

    void scrollViewWillBeginDragging(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) override;

private:
    void rebuild();
    void fill();
    void settle();
    void startTimer();
    void stopTimer();
    bool looping() const { return infiniteLoop_ && imageCount() > 1; }
    void showImage(const ImageViewPtr& view, int index);

    std::vector<std::string> addresses_;
    std::vector<Image> images_;
    std::shared_ptr<ScrollView> scroll_;
    std::shared_ptr<PageControl> pages_;
    std::vector<ImageViewPtr> views_;
    TimerPtr timer_;
    double interval_ = 3.0;
    bool autoScroll_ = true;
    bool infiniteLoop_ = true;
    int index_ = 0;
};

using ImageBannerViewPtr = std::shared_ptr<ImageBannerView>;

}  // namespace kit
