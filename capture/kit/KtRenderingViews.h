#pragma once
// Views that show video frames through the kit's filters.
//
//   CIImageRenderer        what a view that takes frames offers (the player feeds it).
//   KtFilterSelectorView   the frame through a preprocessing filter and the selected one.
//   KtSwipeableFilterView  an endless horizontal strip of filters: the picture stays
//                          still while the boundary between two neighbouring filters
//                          follows the scroll position.
//   KtImageView            one frame through one filter.
//   KtWatermarkOverlayView an export overlay: a caption and a running date.
//
// Frames are BGRA pictures at their source size. A view filters them when it draws, on
// the main thread, each filter pass limited to the part of the picture it shows
// (neighbourhood kernels read a margin around it), and lets the canvas scale the
// result into the fitted rectangle. What it converts a frame into and what it draws are
// buffers it keeps from frame to frame (KtFrameBuffers): a 4K clip's preview makes no
// picture memory per frame, whose first touch would cost page faults.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/kit/KtFilter.h"
#include "capture/kit/KtMediaConfiguration.h"
#include "capture/kit/KtRecorderTools.h"
#include "platform/foundation/Observable.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

// A view that shows frames handed to it with their time.
class CIImageRenderer {
public:
    virtual ~CIImageRenderer() = default;
    virtual kit::media::PixelBufferPtr CIImage() const = 0;
    virtual void setCIImage(const kit::media::PixelBufferPtr& image) = 0;
    virtual double CIImageTime() const = 0;
    virtual void setCIImageTime(double seconds) = 0;
    // Optional: a transform applied to every frame before filtering.
    virtual bool takesPreferredCIImageTransform() const { return false; }
    virtual void setPreferredCIImageTransform(const kit::AffineTransform&) {}
    virtual void setImageBySampleBuffer(const kit::media::SampleBufferPtr&) {}
};

class CIImageRendererUtils {
public:
    // `rect` scaled by `contentScale` and fitted to an image of `imageSize` by the
    // content mode (0 fill, 1 aspect fit, other aspect fill); x and y from 0.
    static kit::Rect processRect(const kit::Rect& rect, kit::Size imageSize, double contentScale, int contentMode);
    static kit::Rect rectByApplyingContentScale(const kit::Rect& rect, double contentScale);
    // The held buffer's picture (the holder is emptied); null when it is empty.
    static kit::media::PixelBufferPtr generateImageFromSampleBufferHolder(KtSampleBufferHolder& holder);
    // The frame as the filters' image (a copy into RGBA).
    static KtImage imageOfPicture(const kit::media::PixelBuffer& picture);
    // The part `region` of a filtered image as a picture the canvas can draw.
    static kit::Image drawableImage(const kit::filters::RgbaImage& image, const kit::filters::Region& region);
};

// The buffers a view reuses from frame to frame: its RGBA copy of the frame, refilled
// in place while nothing else holds the last one, and the premultiplied pictures it
// draws, from a pool of their size for each pass of a draw.
class KtFrameBuffers {
public:
    // How many pictures of a pass are made ahead (prepare): the one drawn and the one the
    // window still holds from the frame before.
    static constexpr size_t kPreparedPictures = 2;

    // The frame as the filters' image (null for a format other than BGRA).
    KtImage imageOf(const kit::media::PixelBuffer& picture);
    // The part `region` of `image` as a picture the canvas can draw; `pass` counts the
    // pictures one draw makes (each has a pool of its own size).
    kit::Image drawable(const kit::filters::RgbaImage& image, const kit::filters::Region& region, size_t pass = 0);
    // Makes the memory of frames of `width` x `height` pixels (as drawn, turned upright)
    // ahead, on a worker: the RGBA copy and kPreparedPictures pictures of a pass drawn
    // whole, their pages touched there. The first frames of that size then make none on
    // the thread that draws them (fresh memory costs a page fault for every 4 KB first
    // touched: at a 4K clip's first frame, more than half of the main thread's work).
    void prepare(int width, int height);

private:
    // What the worker of prepare() hands over: the copy of the frame, taken at the first
    // frame.
    struct Prepared {
        std::mutex mutex;
        std::shared_ptr<kit::filters::RgbaImage> frame;
    };
    // The pool of a pass's pictures, made anew for another size.
    const std::shared_ptr<kit::media::PixelBufferPool>& poolOf(size_t pass, int width, int height);

    std::shared_ptr<kit::filters::RgbaImage> frame_;
    std::shared_ptr<Prepared> prepared_;
    std::vector<std::shared_ptr<kit::media::PixelBufferPool>> pools_;
};

class KtFilterSelectorView : public kit::View, public CIImageRenderer {
public:
    std::string className() const override { return "KtFilterSelectorView"; }
    static std::shared_ptr<KtFilterSelectorView> make(const kit::Rect& frame = {});
    void initWithFrame(const kit::Rect& frame) override;

    // ---- CIImageRenderer ----
    kit::media::PixelBufferPtr CIImage() const override { return image_; }
    void setCIImage(const kit::media::PixelBufferPtr& image) override;
    double CIImageTime() const override { return time_; }
    void setCIImageTime(double seconds) override { time_ = seconds; }
    bool takesPreferredCIImageTransform() const override { return true; }
    void setPreferredCIImageTransform(const kit::AffineTransform& t) override { preferredCIImageTransform = t; }
    // Keeps the buffer until the next draw; a view that never had an image through
    // setCIImage draws nothing.
    void setImageBySampleBuffer(const kit::media::SampleBufferPtr& sample) override;

    std::vector<KtFilterPtr> filters() const { return filters_; }
    virtual void setFilters(std::vector<KtFilterPtr> filters) { filters_ = std::move(filters); }
    // Observers hear every change.
    kit::Observable<KtFilterPtr> selectedFilter{nullptr, kit::Notify::OnChange};
    void setSelectedFilter(const KtFilterPtr& filter);
    KtFilterPtr preprocessingFilter;
    kit::AffineTransform preferredCIImageTransform;
    const std::shared_ptr<KtSampleBufferHolder>& sampleBufferHolder() const { return holder_; }
    // Redraws with the current frame.
    void refresh() { setNeedsDisplay(); }
    // Makes the memory of frames of `width` x `height` pixels (turned upright, as drawn)
    // ahead, on a worker (KtFrameBuffers::prepare): the first frames of a clip of that
    // size make none as they are drawn.
    void preparePictures(int width, int height) { buffers_.prepare(width, height); }
    // Whether the view has taken a present image yet (its drawing context exists).
    bool hasContext() const { return context_ != nullptr; }
    // Passes rendered by the last draw (tests).
    int lastPassCount() const { return lastPasses_; }
    // The pictures drawn so far, each counted at its first draw: what the window put on
    // screen of the clip (the preview's frame rate).
    uint64_t picturesDrawn() const { return picturesDrawn_; }
    // Called as each of those is drawn, inside the draw.
    std::function<void()> newPictureDrawn;

    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;

protected:
    // The frame to draw after the holder, the transform and the preprocessing filter
    // (null when none).
    KtImage preparedImage();
    // Draws `image` through `filter` into `dest` (points), only the image columns
    // [x0, x1) of it.
    void drawPass(kit::Canvas& canvas, const KtImage& image, const KtFilterPtr& filter, const kit::Rect& dest,
                  int x0, int x1);
    virtual void drawImage(kit::Canvas& canvas, const KtImage& image, const kit::Rect& fitted);

    std::vector<KtFilterPtr> filters_;
    kit::media::PixelBufferPtr image_;
    double time_ = 0;
    std::shared_ptr<KtSampleBufferHolder> holder_ = std::make_shared<KtSampleBufferHolder>();
    std::shared_ptr<KtContext> context_;
    int lastPasses_ = 0;
    KtFrameBuffers buffers_;
    uint64_t imageSerial_ = 0;  // pictures given (setCIImage, the sample buffer holder)
    uint64_t drawnSerial_ = 0;  // the one drawn last
    uint64_t picturesDrawn_ = 0;
};

class KtSwipeableFilterView;

class KtSwipeableFilterViewDelegate {
public:
    virtual ~KtSwipeableFilterViewDelegate() = default;
    virtual void swipeableFilterViewDidScrollToFilter(KtSwipeableFilterView& view, const KtFilterPtr& filter) {}
};

class KtSwipeableFilterView : public KtFilterSelectorView, public kit::ScrollViewDelegate {
public:
    std::string className() const override { return "KtSwipeableFilterView"; }
    static std::shared_ptr<KtSwipeableFilterView> make(const kit::Rect& frame = {});
    void initWithFrame(const kit::Rect& frame) override;

    void setFilters(std::vector<KtFilterPtr> filters) override;
    // Scrolls to the middle copy of the filter's page and selects it without telling the
    // delegate; a filter not in the list throws KtException "InvalidFilterException".
    void scrollToFilter(const KtFilterPtr& filter, bool animated);

    double filterGroupIndexRatio = 0;
    bool refreshAutomaticallyWhenScrolling = true;
    std::weak_ptr<KtSwipeableFilterViewDelegate> delegate;
    const std::shared_ptr<kit::ScrollView>& selectFilterScrollView() const { return scrollView_; }

    // One pass of a draw: the filter at `filterIndex` over the image columns [x0, x1).
    struct Pass {
        int filterIndex;
        int x0, x1;
    };
    // The passes for a picture `imageWidth` columns wide at ratio `ratio` of `count`
    // filters: one when the ratio is whole, two otherwise.
    static std::vector<Pass> passesFor(double ratio, int count, int imageWidth);

    void layoutSubviews() override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(kit::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(kit::ScrollView& scrollView) override;
    void scrollViewDidScrollToTop(kit::ScrollView& scrollView) override;

protected:
    void drawImage(kit::Canvas& canvas, const KtImage& image, const kit::Rect& fitted) override;

private:
    void updateScrollContent(bool filtersChanged);
    void updateSelection(bool tellDelegate);

    std::shared_ptr<kit::ScrollView> scrollView_;
};

// One frame through one filter.
class KtImageView : public kit::View, public CIImageRenderer {
public:
    std::string className() const override { return "KtImageView"; }
    static std::shared_ptr<KtImageView> make(const kit::Rect& frame = {});

    kit::media::PixelBufferPtr CIImage() const override { return image_; }
    void setCIImage(const kit::media::PixelBufferPtr& image) override;
    double CIImageTime() const override { return time_; }
    void setCIImageTime(double seconds) override { time_ = seconds; }
    bool takesPreferredCIImageTransform() const override { return true; }
    void setPreferredCIImageTransform(const kit::AffineTransform& t) override { preferredCIImageTransform = t; }
    void setImageBySampleBuffer(const kit::media::SampleBufferPtr& sample) override;

    KtFilterPtr filter() const { return filter_; }
    void setFilter(KtFilterPtr filter);
    kit::AffineTransform preferredCIImageTransform;

    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;

private:
    kit::media::PixelBufferPtr image_;
    double time_ = 0;
    KtFilterPtr filter_;
    std::shared_ptr<KtSampleBufferHolder> holder_ = std::make_shared<KtSampleBufferHolder>();
    KtFrameBuffers buffers_;
};

// An export overlay: a fixed caption at the bottom right and the time at the top left.
class KtWatermarkOverlayView : public kit::View, public KtVideoOverlay {
public:
    std::string className() const override { return "KtWatermarkOverlayView"; }
    static std::shared_ptr<KtWatermarkOverlayView> make(const kit::Rect& frame = {});
    void initWithFrame(const kit::Rect& frame) override;
    // The date shown, in seconds since 1970.
    double date = 0;
    void updateWithVideoTime(double seconds) override;
    void layoutSubviews() override;
    const std::shared_ptr<kit::Label>& timeLabel() const { return timeLabel_; }

private:
    std::shared_ptr<kit::Label> captionLabel_, timeLabel_;
};
