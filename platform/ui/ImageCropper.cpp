/*
 * Cuts pixels out of pictures and runs two screens built on that and on zooming scroll views. In
 * the cropper, gestures and setImageFrame change one stored frame, apply copies it to the image
 * view, and confirming maps the crop frame back through it into picture points for cropImage.
 * During a gesture the stored frame may leave its bounds; constrained brings it back at the end.
 * The photo browser builds one zoomable page per picture inside a paging scroll view, and its
 * layout must run before the starting page is chosen.
 */
#include "platform/ui/ImageCropper.h"

#include <algorithm>
#include <cmath>

#include "platform/net/DecodedImage.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace kit {

// ---- cropping ---------------------------------------------------------------------------------

Image cropImage(const Image& image, const Rect& rect) {
    if (image.isEmpty() || rect.isEmpty()) return {};
    // A rectangle partly outside the picture yields just the overlapping part, so the result can
    // be smaller than asked for.
    Rect r = rect.intersection({{0, 0}, image.size()});
    if (r.isEmpty()) return {};
    double scale = image.scale();
    // A solid colour has no pixels to copy; a solid image of the clipped size stands for the crop.
    if (const Color* c = image.solidColor()) return Image::solid(*c, r.size, scale);
    std::shared_ptr<const Bitmap> bitmap = image.bitmap();
    Bitmap decoded;
    // A picture held only in encoded form is decoded here, during the call, and its pixels are
    // moved rather than copied.
    if (!bitmap && !image.encoded().empty()) {
        if (auto d = decodeImage(image.encoded())) {
            decoded.width = d->width;
            decoded.height = d->height;
            decoded.pixels = std::move(d->pixels);
            bitmap = std::make_shared<const Bitmap>(std::move(decoded));
        }
    }
    // Past this check both bitmap sides are at least 1, which the clamps below need: their lower
    // bound must not exceed the upper one.
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return {};
    // The size of the rectangle rounded (a square stays square), from its first pixel,
    // kept inside the picture.
    const int width = std::clamp(int(std::lround(r.width() * scale)), 1, bitmap->width);
    const int height = std::clamp(int(std::lround(r.height() * scale)), 1, bitmap->height);
    // The upper bound leaves room for the whole width, so the copy never reads past a row. At
    // scale 2, x 10.3 and width 20.2 give 40 pixels starting at floor(20.6) = 20, that is columns
    // 20 to 59.
    const int x0 = std::clamp(int(std::floor(r.x() * scale)), 0, bitmap->width - width);
    const int y0 = std::clamp(int(std::floor(r.y() * scale)), 0, bitmap->height - height);
    const int x1 = x0 + width, y1 = y0 + height;
    Bitmap out;
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.pixels.reserve(size_t(out.width) * size_t(out.height));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.pixels.push_back(bitmap->pixels[size_t(y) * size_t(bitmap->width) + size_t(x)]);
    return Image::fromBitmap(std::move(out), scale);
}

// ---- cropper ------------------------------------------------------------------------------------

std::shared_ptr<ImageCropperViewController> ImageCropperViewController::make(const Image& image, const Rect& cropFrame,
                                                                             double limitScaleRatio) {
    auto vc = std::make_shared<ImageCropperViewController>();
    vc->image_ = image;
    vc->cropFrame_ = cropFrame;
    // A ratio below 1 would put the upper limit under the lower one in constrained, where
    // std::clamp requires them in order.
    vc->limit_ = std::max(1.0, limitScaleRatio);
    // The picture fills the frame (the larger of the two factors), centred on it: the
    // crop frame shows no band beside the picture, and the overhang is what moving it
    // reaches.
    Size s = image.size();
    double w = cropFrame.width(), h = cropFrame.height();
    // A picture without a size skips this and starts out as large as the crop frame itself.
    if (s.width > 0 && s.height > 0) {
        const double factor = std::max(cropFrame.width() / s.width, cropFrame.height() / s.height);
        w = s.width * factor;
        h = s.height * factor;
    }
    // A 400x200 picture over a 100x100 frame at the origin has factors 0.25 and 0.5; 0.5 wins,
    // giving 200x100 placed at x = (100 - 200) / 2 = -50, y = 0.
    vc->startFrame_ = {cropFrame.x() + (cropFrame.width() - w) / 2, cropFrame.y() + (cropFrame.height() - h) / 2, w, h};
    vc->frame_ = vc->startFrame_;
    vc->init();
    return vc;
}

// Returns the nearest permitted frame without storing it: the size is corrected first, because the
// range allowed for the position depends on it.
Rect ImageCropperViewController::constrained(Rect f) const {
    // Size between the starting size and limitScaleRatio times it.
    double scale = startFrame_.width() > 0 ? f.width() / startFrame_.width() : 1;
    // The scale is judged by width alone. When it is out of range, both sides are rebuilt from the
    // starting frame, which restores the proportions, and the centre stays where it was.
    double clampedScale = std::clamp(scale, 1.0, limit_);
    if (clampedScale != scale) {
        Point c = f.center();
        double w = startFrame_.width() * clampedScale, h = startFrame_.height() * clampedScale;
        f = {c.x - w / 2, c.y - h / 2, w, h};
    }
    // Cover the crop frame where the picture is large enough, else centre on it.
    auto axis = [](double pos, double len, double cropPos, double cropLen) {
        // This case also keeps the clamp below valid, since its lower bound would exceed the upper
        // one for a picture shorter than the crop frame.
        if (len <= cropLen) return cropPos + (cropLen - len) / 2;
        // With the crop frame from 50 to 150 and a picture 200 long, the position may run from -50
        // (far edges meet) to 50 (near edges meet).
        return std::clamp(pos, cropPos + cropLen - len, cropPos);
    };
    return {axis(f.x(), f.width(), cropFrame_.x(), cropFrame_.width()),
            axis(f.y(), f.height(), cropFrame_.y(), cropFrame_.height()), f.width(), f.height()};
}

void ImageCropperViewController::setImageFrame(const Rect& frame) {
    frame_ = constrained(frame);
    apply(false);
}

void ImageCropperViewController::apply(bool animated) {
    // Before the view is loaded only frame_ changes; loadView later places the picture from it.
    if (!imageView_) return;
    Rect f = frame_;
    auto iv = imageView_;
    if (animated) ViewAnimation::animate(0.3, [iv, f] { iv->setFrame(f); });
    else iv->setFrame(f);
}

Rect ImageCropperViewController::cropRectInImage() const {
    Size s = image_.size();
    if (frame_.isEmpty() || s.width <= 0) return {};
    // Picture points per view point. A 400x200 picture shown 200x100 at (-50, 0) under a 100x100
    // crop frame at the origin gives factors of 2 and the rectangle (100, 0, 200, 200).
    double kx = s.width / frame_.width(), ky = s.height / frame_.height();
    Rect r{(cropFrame_.x() - frame_.x()) * kx, (cropFrame_.y() - frame_.y()) * ky, cropFrame_.width() * kx,
           cropFrame_.height() * ky};
    // Trims rounding overshoot, and the uncovered part when this is asked in the middle of a
    // gesture.
    return r.intersection({{0, 0}, s});
}

Image ImageCropperViewController::croppedImage() const { return cropImage(image_, cropRectInImage()); }

void ImageCropperViewController::confirm() {
    // Holds the controller until the callback returns, as the delegate may drop the last other
    // reference to it.
    auto keep = self<ImageCropperViewController>();
    if (auto d = delegate.lock()) d->imageCropperDidFinish(*this, croppedImage());
}

void ImageCropperViewController::cancel() {
    auto keep = self<ImageCropperViewController>();
    if (auto d = delegate.lock()) d->imageCropperDidCancel(*this);
}

ImageViewPtr ImageCropperViewController::imageView() {
    // The image view and both buttons are created in loadView, so each of these getters loads the
    // view before returning its pointer.
    loadViewIfNeeded();
    return imageView_;
}

ButtonPtr ImageCropperViewController::confirmButton() {
    loadViewIfNeeded();
    return confirm_;
}

ButtonPtr ImageCropperViewController::cancelButton() {
    loadViewIfNeeded();
    return cancel_;
}

void ImageCropperViewController::loadView() {
    Rect b = Screen::bounds();
    auto root = View::create(b);
    root->setBackgroundColor(Color::black());
    root->setClipsToBounds(true);
    imageView_ = ImageView::make(image_);
    imageView_->setFrame(frame_);
    imageView_->setOutletName("imageView");
    root->addSubview(imageView_);
    // The dimmed surroundings of the crop frame and its outline.
    Rect c = cropFrame_;
    // The strips above and below span the full width, those at the sides only the crop frame's
    // height. They therefore never overlap, which would dim the corners twice.
    for (Rect r : {Rect{0, 0, b.width(), c.minY()}, Rect{0, c.maxY(), b.width(), b.height() - c.maxY()},
                   Rect{0, c.minY(), c.minX(), c.height()}, Rect{c.maxX(), c.minY(), b.width() - c.maxX(), c.height()}}) {
        auto shade = View::create(r);
        shade->setBackgroundColor(Color::black().withAlpha(0.5));
        shade->setUserInteractionEnabled(false);
        root->addSubview(shade);
    }
    auto outline = View::create(c);
    outline->layer().borderWidth = 1;
    outline->layer().borderColor = Color::white();
    outline->setUserInteractionEnabled(false);
    root->addSubview(outline);
    // The handlers hang on views the controller owns; a strong reference in them would form a
    // cycle and keep it alive.
    std::weak_ptr<ImageCropperViewController> weak = std::static_pointer_cast<ImageCropperViewController>(self<Object>());
    cancel_ = Button::make(ButtonType::Custom, {0, b.height() - 50, 100, 50});
    cancel_->setTitle("取消");
    cancel_->setTitleColor(Color::white());
    cancel_->setOutletName("cancelButton");
    cancel_->addAction([weak](Control&) {
        if (auto vc = weak.lock()) vc->cancel();
    }, ControlEvent::TouchUpInside);
    confirm_ = Button::make(ButtonType::Custom, {b.width() - 100, b.height() - 50, 100, 50});
    confirm_->setTitle("确定");
    confirm_->setTitleColor(Color::white());
    confirm_->setOutletName("confirmButton");
    confirm_->addAction([weak](Control&) {
        if (auto vc = weak.lock()) vc->confirm();
    }, ControlEvent::TouchUpInside);
    root->addSubview(cancel_);
    root->addSubview(confirm_);
    // Both recognizers sit on the root view, so a gesture may also start over the dimmed
    // surroundings.
    root->addGestureRecognizer(PinchGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto vc = weak.lock()) vc->onPinch(static_cast<PinchGestureRecognizer&>(g));
    }));
    root->addGestureRecognizer(PanGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto vc = weak.lock()) vc->onPan(static_cast<PanGestureRecognizer&>(g));
    }));
    setView(root);
}

void ImageCropperViewController::onPinch(PinchGestureRecognizer& g) {
    using State = GestureRecognizer::State;
    // Every later step is worked out from this snapshot, because the gesture's scale counts from
    // its beginning; applying it to frame_ would compound it.
    if (g.state() == State::Began) gestureStart_ = frame_;
    if (g.state() == State::Began || g.state() == State::Changed) {
        // Free while the fingers move (up to the limit); kept in bounds when they lift.
        Point anchor = g.locationInView(view().get());
        double s = g.scale();
        Rect st = gestureStart_;
        // Only growth is capped here; the picture may shrink below its starting size until the
        // fingers lift.
        double w = std::min(st.width() * s, startFrame_.width() * limit_);
        // The ratio left after the cap, used for height and position too so that the picture keeps
        // its proportions.
        double k = st.width() > 0 ? w / st.width() : 1;
        // Keeps the picture point at the anchor in place: with the anchor at 100, a start from 0
        // to 200 and k = 1.5, x becomes 100 - 100 * 1.5 = -50 and the width 300, so the middle
        // stays at 100.
        frame_ = {anchor.x - (anchor.x - st.x()) * k, anchor.y - (anchor.y - st.y()) * k, w, st.height() * k};
        apply(false);
    } else if (g.state() == State::Ended || g.state() == State::Cancelled) {
        frame_ = constrained(frame_);
        apply(true);
    }
}

void ImageCropperViewController::onPan(PanGestureRecognizer& g) {
    using State = GestureRecognizer::State;
    if (g.state() == State::Began) gestureStart_ = frame_;
    if (g.state() == State::Began || g.state() == State::Changed) {
        Point t = g.translationInView(view().get());
        // The translation is the total since the drag began, hence the offset from the snapshot.
        // Bounds are applied only at the end, with an animated return.
        frame_ = gestureStart_.offsetBy(t.x, t.y);
        apply(false);
    } else if (g.state() == State::Ended || g.state() == State::Cancelled) {
        frame_ = constrained(frame_);
        apply(true);
    }
}

// ---- photo browser --------------------------------------------------------------------------------

struct PhotoBrowser::Page : ScrollViewDelegate {
    std::shared_ptr<ScrollView> zoom;
    ImageViewPtr image;
    ViewPtr viewForZoomingInScrollView(ScrollView&) override { return image; }
};

namespace {
// May return null when there is no key window either; callers then size the browser to the screen
// and leave it unattached.
ViewPtr hostFor(const ViewPtr& host) {
    if (host) return host;
    return Window::keyWindow();
}
}  // namespace

std::shared_ptr<PhotoBrowser> PhotoBrowser::show(const std::vector<std::string>& addresses, int index,
                                                 const Image& placeholder, const ViewPtr& host) {
    auto h = hostFor(host);
    auto b = View::create<PhotoBrowser>(h ? h->bounds() : Screen::bounds());
    b->build(int(addresses.size()), index);
    // The build step has already given the image views their page size, which the loader uses to
    // decide how large to decode each picture.
    for (size_t i = 0; i < addresses.size(); ++i) setImageWithURL(b->pages_[i]->image, addresses[i], placeholder);
    if (h) h->addSubview(b);
    return b;
}

std::shared_ptr<PhotoBrowser> PhotoBrowser::showImages(const std::vector<Image>& images, int index,
                                                       const ViewPtr& host) {
    auto h = hostFor(host);
    auto b = View::create<PhotoBrowser>(h ? h->bounds() : Screen::bounds());
    b->build(int(images.size()), index);
    for (size_t i = 0; i < images.size(); ++i) b->pages_[i]->image->setImage(images[i]);
    if (h) h->addSubview(b);
    return b;
}

void PhotoBrowser::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::black());
    // Created before any page exists, since build and layoutSubviews use the pager without
    // checking it.
    pager_ = ScrollView::make(bounds());
    pager_->pagingEnabled = true;
    pager_->bounces = false;
    pager_->showsHorizontalScrollIndicator = false;
    pager_->scrollsToTop = false;
    addSubview(pager_);
    std::weak_ptr<PhotoBrowser> weak = weakSelf<PhotoBrowser>();
    addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
        if (auto b = weak.lock()) b->close();
    }));
}

void PhotoBrowser::build(int count, int index) {
    for (int i = 0; i < count; ++i) {
        auto page = std::make_shared<Page>();
        page->zoom = ScrollView::make();
        page->zoom->setMinimumZoomScale(1);
        page->zoom->setMaximumZoomScale(2);
        page->zoom->bounces = false;
        page->zoom->scrollsToTop = false;
        page->zoom->setDelegate(page);
        page->image = ImageView::make();
        page->image->setContentMode(ContentMode::ScaleAspectFit);
        page->zoom->addSubview(page->image);
        pager_->addSubview(page->zoom);
        pages_.push_back(page);
    }
    // Laid out at once so that the page frames and the content size are in place before the pager
    // is moved.
    layoutSubviews();
    // An index out of range lands on the nearest page: 7 of 3 pages becomes 2, an offset of 750 at
    // width 375. The inner max keeps the bounds in order when there are no pages.
    pager_->setContentOffset({bounds().width() * std::clamp(index, 0, std::max(0, count - 1)), 0});
}

void PhotoBrowser::layoutSubviews() {
    Rect b = bounds();
    pager_->setFrame(b);
    pager_->setContentSize({b.width() * double(pages_.size()), b.height()});
    for (size_t i = 0; i < pages_.size(); ++i) {
        auto& p = pages_[i];
        p->zoom->setFrame({b.width() * double(i), 0, b.width(), b.height()});
        // A zoomed page keeps its image frame and content size, which carry the zoom; resetting
        // them would undo it.
        if (p->zoom->zoomScale() == 1) {
            p->image->setFrame({0, 0, b.width(), b.height()});
            p->zoom->setContentSize(b.size);
        }
    }
}

int PhotoBrowser::currentIndex() const {
    double w = bounds().width();
    if (w <= 0 || pages_.empty()) return 0;
    // The nearest page counts, so the index changes halfway through a swipe: offset 600 at width
    // 375 is 1.6, giving page 2.
    return std::clamp(int(std::lround(pager_->contentOffset().x / w)), 0, int(pages_.size()) - 1);
}

std::shared_ptr<ScrollView> PhotoBrowser::pageScrollView(int index) const {
    if (index < 0 || index >= int(pages_.size())) return nullptr;
    return pages_[size_t(index)]->zoom;
}

ImageViewPtr PhotoBrowser::imageViewAt(int index) const {
    if (index < 0 || index >= int(pages_.size())) return nullptr;
    return pages_[size_t(index)]->image;
}

void PhotoBrowser::close() {
    // Leaving the superview may release the last other reference, and onClose is still needed
    // afterwards.
    auto keep = self<PhotoBrowser>();
    removeFromSuperview();
    if (onClose) {
        // Moved to a local first, so the callback can replace onClose without destroying the
        // function that is running.
        auto cb = std::move(onClose);
        cb();
    }
}

}  // namespace kit
