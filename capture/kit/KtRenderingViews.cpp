/*
 * Fits BGRA frames into views, runs them through filters and paints the result, with a text
 * overlay for exports at the end. A frame arrives as a picture or in a sample buffer holder and
 * waits until the next draw, which converts it to RGBA, turns it upright, filters it and hands the
 * canvas a premultiplied picture. KtFrameBuffers keeps the conversion and drawing memory between
 * frames. The swipeable view adds a scroll strip whose offset becomes filterGroupIndexRatio; that
 * ratio, and not the selected filter, decides what its draw shows.
 */
#include "capture/kit/KtRenderingViews.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Uncleared.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"

using namespace kit;
using namespace kit::media;

// ---- fitting and conversions ------------------------------------------------------------------

Rect CIImageRendererUtils::rectByApplyingContentScale(const Rect& rect, double s) {
    return {{rect.origin.x * s, rect.origin.y * s}, {rect.size.width * s, rect.size.height * s}};
}

// The bounds' scale against the image on the two axes, rw and rh, decides which side is resized;
// the origin then centres the resized side. When both are equal the scaled rectangle already fits
// and is returned as it is.
Rect CIImageRendererUtils::processRect(const Rect& rect, Size imageSize, double contentScale, int contentMode) {
    Rect r = rectByApplyingContentScale(rect, contentScale);
    // An image with no width or height leaves here, before the divisions by its size.
    if (contentMode == 0 || imageSize.width <= 0 || imageSize.height <= 0) return r;
    double w = r.size.width, h = r.size.height;
    double rw = w / imageSize.width, rh = h / imageSize.height;
    // Aspect fit takes the smaller scale. A 1000 x 1000 image in 300 x 600 has rw 0.3 and rh 0.6,
    // so its height becomes 300 and y becomes 150.
    if (contentMode == 1) {
        if (rw > rh) {
            r.size.width = imageSize.width * rh;
            r.origin.x = (w - r.size.width) / 2;
        } else if (rh > rw) {
            r.size.height = imageSize.height * rw;
            r.origin.y = (h - r.size.height) / 2;
        }
    } else {
        // Aspect fill takes the larger scale and lets the picture overhang. The same 1000 x 1000
        // image in 300 x 600 gets width 600 and x = -150, which is why drawFitted clips.
        if (rh > rw) {
            r.size.width = imageSize.width * rh;
            r.origin.x = (w - r.size.width) / 2;
        } else if (rw > rh) {
            r.size.height = imageSize.height * rw;
            r.origin.y = (h - r.size.height) / 2;
        }
    }
    return r;
}

PixelBufferPtr CIImageRendererUtils::generateImageFromSampleBufferHolder(KtSampleBufferHolder& holder) {
    auto sample = holder.sampleBuffer();
    if (!sample) return nullptr;
    // Emptying the holder hands a sample over once; later draws find it empty and go on with the
    // picture the view stored. The local `sample` keeps the buffer alive until its picture has
    // been taken.
    holder.setSampleBuffer(nullptr);
    return sample->imageBuffer();
}

KtImage CIImageRendererUtils::imageOfPicture(const PixelBuffer& picture) {
    if (picture.format() != PixelFormat::BGRA) return nullptr;
    return std::make_shared<const filters::RgbaImage>(
        filters::RgbaImage::fromBGRA(picture.data(0), picture.width(), picture.height(), picture.bytesPerRow(0)));
}

// The returned image shares frame_, so the next call overwrites its pixels unless the caller still
// holds it by then; in that case the next call starts a new image instead.
KtImage KtFrameBuffers::imageOf(const PixelBuffer& picture) {
    if (picture.format() != PixelFormat::BGRA) return nullptr;
    if (!frame_ && prepared_) {
        // The worker of prepare() may be storing its frame at this moment, hence the lock. If it
        // has not finished, the frame here is null and a new one is made below.
        std::lock_guard lock(prepared_->mutex);
        frame_ = std::move(prepared_->frame);
    }
    // The hand-over is tried for the first frame only. A worker still running keeps its own
    // reference to the Prepared, so dropping this one is harmless to it.
    prepared_.reset();
    // The filters do not keep their input: the last frame's copy is normally ours alone.
    if (!frame_ || frame_.use_count() > 1) frame_ = std::make_shared<filters::RgbaImage>();
    frame_->assignBGRA(picture.data(0), picture.width(), picture.height(), picture.bytesPerRow(0));
    return frame_;
}

namespace {
// Pictures a pass's pool keeps: the picture being drawn and those the window may still
// hold for its frames.
constexpr size_t kPassPictures = 3;
}  // namespace

// The reference points into pools_ and lasts only until a call with a higher pass resizes the
// vector, so prepare() copies the pointer for its worker.
const std::shared_ptr<PixelBufferPool>& KtFrameBuffers::poolOf(size_t pass, int width, int height) {
    if (pools_.size() <= pass) pools_.resize(pass + 1);
    auto& pool = pools_[pass];
    // A pool serves one size; a pass whose part changes width or height gets a new one.
    if (!pool || pool->width() != width || pool->height() != height)
        pool = std::make_shared<PixelBufferPool>(width, height, kPassPictures);
    return pool;
}

Image KtFrameBuffers::drawable(const filters::RgbaImage& image, const filters::Region& region, size_t pass) {
    const filters::Region part = image.extent().intersection(region);
    // A region wholly outside the image gives an empty Image, which drawPass tests for before
    // drawing.
    if (part.isEmpty()) return {};
    PixelBufferPtr buffer = poolOf(pass, part.width, part.height)->makeBuffer();
    if (!buffer) return {};
    // Premultiplied native-endian ARGB32 is what a BGRA buffer's bytes are drawn as.
    image.premultipliedARGB32(part, reinterpret_cast<uint32_t*>(buffer->data(0)), buffer->bytesPerRow(0));
    return buffer->image(1.0);
}

void KtFrameBuffers::prepare(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // This is the pool drawable() uses for pass 0, and it is kept only if the first drawn part has
    // exactly this size. Hence the size must be that of the upright picture.
    std::shared_ptr<PixelBufferPool> pool = poolOf(0, width, height);
    std::shared_ptr<Prepared> prepared;
    // With a frame copy already in use only the pool is filled. A second call before the first
    // frame replaces prepared_, and what the earlier worker stores is then not picked up.
    if (!frame_) prepared_ = prepared = std::make_shared<Prepared>();
    // The task captures shared pointers and not `this`, so it can outlive the object that started
    // it.
    dispatch::global().async([pool, prepared, width, height] {
        pool->reserve(kPreparedPictures);
        if (!prepared) return;
        // As many bytes as the frame's copy takes, turned or not.
        auto frame = std::make_shared<filters::RgbaImage>();
        frame->reshape({0, 0, width, height});
        touchPages(frame->data(), size_t(width) * size_t(height) * 4);
        // Locked only for the hand-over, after the slow page touching, so that imageOf() on the
        // drawing thread never waits for the allocation.
        std::lock_guard lock(prepared->mutex);
        prepared->frame = std::move(frame);
    });
}

Image CIImageRendererUtils::drawableImage(const filters::RgbaImage& image, const filters::Region& region) {
    const filters::Region part = image.extent().intersection(region);
    if (part.isEmpty()) return {};
    Bitmap bitmap;
    bitmap.width = part.width;
    bitmap.height = part.height;
    bitmap.pixels.resize(size_t(part.width) * size_t(part.height));
    // The row stride is in bytes, four for each 32-bit pixel.
    image.premultipliedARGB32(part, bitmap.pixels.data(), part.width * 4);
    return Image::fromBitmap(std::move(bitmap), 1.0);
}

namespace {

// The picture turned by `t` about its top left, moved back to the origin (a quarter
// turn of a portrait movie); the identity gives the picture itself.
KtImage transformed(const KtImage& image, const AffineTransform& t) {
    if (!image || t.isIdentity()) return image;
    auto f = KtFilter::filterWithAffineTransform(t);
    KtImage out = f->imageByProcessingImage(image, 0);
    // If the transform yields nothing, the frame is shown unturned rather than not at all.
    if (!out) return image;
    // The filter's output is a shared const image, so the origin is changed on a copy.
    auto moved = std::make_shared<filters::RgbaImage>(*out);
    moved->setOrigin(0, 0);
    return moved;
}

// Fits the image into the view by its content mode and lets `draw` paint it there, clipped
// to the view's bounds.
void drawFitted(const View& view, Canvas& canvas, const KtImage& image, const std::function<void(const Rect&)>& draw) {
    // The content mode is passed as a number, so the order of the view's enum values has to agree
    // with the 0, 1 and other that processRect tells apart.
    Rect fitted = CIImageRendererUtils::processRect({{0, 0}, view.bounds().size},
                                                    {double(image->width()), double(image->height())}, 1.0,
                                                    int(view.contentMode()));
    canvas.save();
    canvas.clip({{0, 0}, view.bounds().size});
    draw(fitted);
    canvas.restore();
}

}  // namespace

// ---- the selector view ---------------------------------------------------------------------------

std::shared_ptr<KtFilterSelectorView> KtFilterSelectorView::make(const Rect& frame) {
    auto v = std::make_shared<KtFilterSelectorView>();
    v->initWithFrame(frame);
    return v;
}

void KtFilterSelectorView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::clear());
}

void KtFilterSelectorView::setCIImage(const PixelBufferPtr& image) {
    image_ = image;
    // The serial marks a new picture even when the same buffer is given again, and lets draw()
    // tell it from a mere redraw.
    ++imageSerial_;
    if (image && !context_) context_ = KtContext::context();
    setNeedsDisplay();
}

void KtFilterSelectorView::setImageBySampleBuffer(const SampleBufferPtr& sample) {
    holder_->setSampleBuffer(sample);
    setNeedsDisplay();
}

void KtFilterSelectorView::setSelectedFilter(const KtFilterPtr& filter) {
    if (selectedFilter.get() == filter) return;
    selectedFilter = filter;
    setNeedsLayout();
    setNeedsDisplay();
}

KtImage KtFilterSelectorView::preparedImage() {
    // The holder goes first, so a waiting sample replaces the stored picture. It is taken even
    // while there is no context, though nothing is drawn then.
    if (auto held = CIImageRendererUtils::generateImageFromSampleBufferHolder(*holder_)) {
        image_ = held;
        ++imageSerial_;
    }
    if (!image_ || !context_) return nullptr;
    // The transform comes before preprocessing, so the preprocessing filter and the column ranges
    // of the passes both work on the upright picture.
    KtImage image = transformed(buffers_.imageOf(*image_), preferredCIImageTransform);
    if (image && preprocessingFilter) image = preprocessingFilter->imageByProcessingImage(image, time_);
    return image;
}

void KtFilterSelectorView::drawPass(Canvas& canvas, const KtImage& image, const KtFilterPtr& filter, const Rect& dest,
                                    int x0, int x1) {
    if (x1 <= x0) return;
    const filters::Region& e = image->extent();
    // x0 and x1 count from the image's left edge, while a region is in image coordinates, so the
    // extent's origin is added.
    filters::Region region{e.x + x0, e.y, x1 - x0, e.height};
    KtImage out = filter ? filter->imageByProcessingImage(image, time_, region) : image;
    if (!out) return;
    // The pass number picks the pool, so two parts of different widths in one draw do not keep
    // replacing each other's pool.
    Image drawable = buffers_.drawable(*out, region, size_t(lastPasses_));
    if (!drawable) return;
    // Columns become points by the fitted width: with 1000 columns in 500 points the scale is 0.5,
    // and columns 750 to 1000 land 375 points from the left, 125 wide.
    double scale = dest.size.width / double(e.width);
    Rect part{{dest.origin.x + x0 * scale, dest.origin.y}, {(x1 - x0) * scale, dest.size.height}};
    canvas.drawImage(drawable, part);
    ++lastPasses_;
}

void KtFilterSelectorView::drawImage(Canvas& canvas, const KtImage& image, const Rect& fitted) {
    drawPass(canvas, image, selectedFilter.get(), fitted, 0, image->width());
}

void KtFilterSelectorView::draw(Canvas& canvas, const Rect& rect) {
    View::draw(canvas, rect);
    // Has to be reset before any pass, as drawPass uses it as the pool index as well as the count.
    lastPasses_ = 0;
    KtImage image = preparedImage();
    if (!image || image->isEmpty()) return;
    drawFitted(*this, canvas, image, [&](const Rect& fitted) { drawImage(canvas, image, fitted); });
    // A redraw of the same picture, after a scroll for example, is not fresh and is not counted.
    // Two pictures given between draws count once, since only the later one was shown.
    const bool fresh = imageSerial_ != drawnSerial_;
    drawnSerial_ = imageSerial_;
    if (!fresh) return;
    ++picturesDrawn_;
    if (newPictureDrawn) newPictureDrawn();
}

// ---- the swipeable view ---------------------------------------------------------------------------

std::shared_ptr<KtSwipeableFilterView> KtSwipeableFilterView::make(const Rect& frame) {
    auto v = std::make_shared<KtSwipeableFilterView>();
    v->initWithFrame(frame);
    return v;
}

void KtSwipeableFilterView::initWithFrame(const Rect& frame) {
    KtFilterSelectorView::initWithFrame(frame);
    scrollView_ = ScrollView::make({{0, 0}, frame.size});
    scrollView_->pagingEnabled = true;
    scrollView_->showsHorizontalScrollIndicator = false;
    scrollView_->showsVerticalScrollIndicator = false;
    scrollView_->bounces = true;
    scrollView_->alwaysBounceHorizontal = true;
    scrollView_->alwaysBounceVertical = true;
    // The frame is painted by this view itself, beneath the scroll view, which therefore has to
    // stay transparent.
    scrollView_->setBackgroundColor(Color::clear());
    addSubview(scrollView_);
    // shared_from_this() needs a shared pointer that already owns the view, so make() creates the
    // view first and calls initWithFrame afterwards.
    scrollView_->setDelegate(std::static_pointer_cast<KtSwipeableFilterView>(shared_from_this()));
}

void KtSwipeableFilterView::setFilters(std::vector<KtFilterPtr> filters) {
    KtFilterSelectorView::setFilters(std::move(filters));
    // A new list of the same length leaves the content size unchanged, so the change is passed on
    // explicitly to get the strip realigned with the selected filter.
    updateScrollContent(true);
}

void KtSwipeableFilterView::layoutSubviews() {
    KtFilterSelectorView::layoutSubviews();
    // The frame is set before the content, because scrollToFilter reads the page width from the
    // scroll view and the content width from what updateScrollContent sets.
    scrollView_->setFrame({{0, 0}, bounds().size});
    updateScrollContent(false);
}

// The strip holds three copies of the filter list, one page per filter, so that there is a copy on
// either side of the middle one to scroll into.
void KtSwipeableFilterView::updateScrollContent(bool filtersChanged) {
    Size s = bounds().size;
    Size content{s.width * 3 * double(filters_.size()), s.height};
    // A layout that changes nothing keeps the strip where it is (a swipe in progress).
    if (!filtersChanged && content == scrollView_->contentSize()) return;
    scrollView_->setContentSize(content);
    if (auto f = selectedFilter.get(); f && std::find(filters_.begin(), filters_.end(), f) != filters_.end())
        scrollToFilter(f, false);
}

// Filters are compared by pointer, so another instance with equal settings counts as absent, and a
// filter listed twice is found at its first place.
void KtSwipeableFilterView::scrollToFilter(const KtFilterPtr& filter, bool animated) {
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end())
        throw KtException(InvalidFilterException, "This filter is not present in the filters array");
    double page = scrollView_->bounds().size.width;
    // A third of the content is one whole copy of the list. With 4 filters, pages of 320 and the
    // filter at index 2, x = 1280 + 640 = 1920 and the ratio is 6.
    double x = scrollView_->contentSize().width / 3 + double(it - filters_.begin()) * page;
    scrollView_->setContentOffset({x, 0}, animated);
    if (!animated && page > 0) filterGroupIndexRatio = x / page;
    updateSelection(false);
}

void KtSwipeableFilterView::updateSelection(bool tellDelegate) {
    if (filters_.empty()) return;
    double page = scrollView_->bounds().size.width;
    if (page <= 0) return;
    double x = scrollView_->contentOffset().x;
    long n = long(filters_.size());
    // Half a page is added to pick the page covering most of the view, and the remainder maps the
    // three copies onto one list. With 4 filters and pages of 320, x = 1950 gives floor(6.59) = 6,
    // hence index 2.
    long index = long(std::floor((x + page / 2) / page)) % n;
    // An offset bounced left of zero can give a negative remainder, which is moved back into the
    // list.
    if (index < 0) index += n;
    const KtFilterPtr& f = filters_[size_t(index)];
    if (f != selectedFilter.get()) {
        // This requests a layout, but updateScrollContent(false) finds the content size unchanged
        // and leaves the offset alone, so a swipe in progress continues.
        setSelectedFilter(f);
        if (tellDelegate)
            if (auto d = delegate.lock()) d->swipeableFilterViewDidScrollToFilter(*this, f);
    }
}

void KtSwipeableFilterView::scrollViewDidScroll(ScrollView& scrollView) {
    double page = scrollView.bounds().size.width;
    double content = scrollView.contentSize().width;
    if (page > 0 && content > 0) {
        double x = scrollView.contentOffset().x;
        // The jump is one whole copy of the list, so the filters and the boundary look the same
        // before and after it. With 4 filters and pages of 100, x = 0 goes to 400 and x = 1100 to
        // 700, both clear of the two ends.
        double jump = double(filters_.size()) * page;
        if (x <= 0) {
            scrollView.setContentOffset({x + jump, scrollView.contentOffset().y});
            // The local x follows the jump so that the ratio below is taken from the new offset.
            x += jump;
        } else if (x + page >= content) {
            scrollView.setContentOffset({x - jump, scrollView.contentOffset().y});
            x -= jump;
        }
        filterGroupIndexRatio = x / page;
    } else {
        filterGroupIndexRatio = 0;
    }
    updateSelection(false);
    // The boundary moves with the scroll even while the selected filter stays the same, so a
    // redraw cannot depend on a change of selection.
    if (refreshAutomaticallyWhenScrolling) setNeedsDisplay();
}

void KtSwipeableFilterView::scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
    // A drag that still has momentum is left to scrollViewDidEndDecelerating, when the strip has
    // come to rest.
    if (!willDecelerate) updateSelection(true);
}
void KtSwipeableFilterView::scrollViewDidEndDecelerating(ScrollView&) { updateSelection(true); }
void KtSwipeableFilterView::scrollViewDidEndScrollingAnimation(ScrollView&) { updateSelection(true); }
void KtSwipeableFilterView::scrollViewDidScrollToTop(ScrollView&) { updateSelection(true); }

// At ratio 6.25 with 4 filters and 1000 columns, m is 6 and f is 0.25, so filter 2 covers columns
// 0 to 750 and filter 3 covers 750 to 1000.
std::vector<KtSwipeableFilterView::Pass> KtSwipeableFilterView::passesFor(double ratio, int count, int imageWidth) {
    std::vector<Pass> passes;
    if (count <= 0) return passes;
    double m = std::floor(ratio);
    double f = ratio - m;
    auto index = [&](double i) {
        // The ratio runs over all three copies and may be below zero during a bounce, so the index
        // wraps both ways: with 4 filters, -1 becomes 3.
        long k = long(i) % count;
        return int(k < 0 ? k + count : k);
    };
    // Filter m shows left of the boundary at (1 - f) of the width, filter m + 1 right of it.
    int boundary = int(std::lround((1.0 - f) * imageWidth));
    if (f == 0) {
        passes.push_back({index(m), 0, imageWidth});
    } else {
        passes.push_back({index(m), 0, boundary});
        passes.push_back({index(m + 1), boundary, imageWidth});
    }
    // Rounding can leave a part without columns: at ratio 6.9999 and 1000 columns the boundary is
    // 0, and only the right filter remains.
    std::erase_if(passes, [](const Pass& p) { return p.x1 <= p.x0; });
    return passes;
}

void KtSwipeableFilterView::drawImage(Canvas& canvas, const KtImage& image, const Rect& fitted) {
    for (const Pass& p : passesFor(filterGroupIndexRatio, int(filters_.size()), image->width()))
        drawPass(canvas, image, filters_[size_t(p.filterIndex)], fitted, p.x0, p.x1);
    // An empty list yields no passes, so the frame is drawn once, unfiltered.
    if (filters_.empty()) drawPass(canvas, image, nullptr, fitted, 0, image->width());
}

// ---- the image view -----------------------------------------------------------------------------------

std::shared_ptr<KtImageView> KtImageView::make(const Rect& frame) {
    auto v = std::make_shared<KtImageView>();
    v->initWithFrame(frame);
    return v;
}

void KtImageView::setCIImage(const PixelBufferPtr& image) {
    image_ = image;
    setNeedsDisplay();
}

void KtImageView::setImageBySampleBuffer(const SampleBufferPtr& sample) {
    holder_->setSampleBuffer(sample);
    setNeedsDisplay();
}

void KtImageView::setFilter(KtFilterPtr filter) {
    filter_ = std::move(filter);
    setNeedsDisplay();
}

void KtImageView::draw(Canvas& canvas, const Rect& rect) {
    // Black goes down first, so it shows beside an aspect-fitted picture and fills the view while
    // there is no frame or the filter returns none.
    canvas.fillRect({{0, 0}, bounds().size}, Color::black());
    // No context is required here, so frames that come only as sample buffers are drawn too,
    // unlike in KtFilterSelectorView.
    if (auto held = CIImageRendererUtils::generateImageFromSampleBufferHolder(*holder_)) image_ = held;
    if (!image_) return;
    KtImage image = transformed(buffers_.imageOf(*image_), preferredCIImageTransform);
    if (image && filter_) image = filter_->imageByProcessingImage(image, time_);
    if (!image || image->isEmpty()) return;
    Image drawable = buffers_.drawable(*image, image->extent());
    drawFitted(*this, canvas, image, [&](const Rect& fitted) { canvas.drawImage(drawable, fitted); });
}

// ---- the watermark overlay ----------------------------------------------------------------------------

std::shared_ptr<KtWatermarkOverlayView> KtWatermarkOverlayView::make(const Rect& frame) {
    auto v = std::make_shared<KtWatermarkOverlayView>();
    v->initWithFrame(frame);
    return v;
}

void KtWatermarkOverlayView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    captionLabel_ = Label::make("Quvela", Font::boldSystem(40));
    captionLabel_->setTextColor(Color::white());
    timeLabel_ = Label::make("", Font::boldSystem(40));
    timeLabel_->setTextColor(Color::rgb(255, 255, 0));
    addSubview(captionLabel_);
    addSubview(timeLabel_);
}

void KtWatermarkOverlayView::updateWithVideoTime(double seconds) {
    // The video time is an offset from `date`: a date of 1000 at 2.5 seconds shows the moment
    // 1002.5 seconds after 1970.
    timeLabel_->setText(NSDate_KtRecorderTools::toISO8601(date + seconds));
    // The new text may have another width, so the label has to be sized again.
    setNeedsLayout();
}

void KtWatermarkOverlayView::layoutSubviews() {
    // Sizing comes first because the caption's position is worked out from its size: a 150 x 48
    // caption in a 1280 x 720 view goes to (1122, 664), 8 points from both edges.
    captionLabel_->sizeToFit();
    timeLabel_->sizeToFit();
    Size c = captionLabel_->bounds().size;
    captionLabel_->setOrigin({bounds().size.width - c.width - 8, bounds().size.height - c.height - 8});
    timeLabel_->setOrigin({8, 8});
}
