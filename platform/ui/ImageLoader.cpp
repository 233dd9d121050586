#include "platform/ui/ImageLoader.h"

#include <cmath>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/Screen.h"

namespace kit {

namespace {
// The cache the application context's loader uses instead of the shared one, if any.
ContextLocal<ImageCache*> g_loaderCache;

// A picture the loader put into an image view: the view holds it, and the cache may take
// it back (past its budget) while the view is off screen; the view then shows its
// placeholder and fetches the picture again when it is drawn.
class ShownPicture final : public ImageView::RemoteImage,
                           public ImageHolder,
                           public std::enable_shared_from_this<ShownPicture> {
public:
    ShownPicture(std::weak_ptr<ImageView> view, std::string address, Image placeholder,
                 const std::shared_ptr<const DecodedImage>& picture)
        : view_(std::move(view)), address_(std::move(address)), placeholder_(std::move(placeholder)), picture_(picture) {}

    bool isShowingImage(const DecodedImage* image) const override {
        auto v = view_.lock();
        if (!v || !shows(*v, image)) return false;
        // Drawn a moment ago counts as on screen too: a view is never let go while it draws.
        return v->isOnScreen() || Clock::monotonic() - drawnAt_ < kRecentlyDrawn;
    }

    void releaseImage(const DecodedImage* image) override {
        auto v = view_.lock();
        if (!v || !shows(*v, image)) return;
        released_ = true;
        v->setImage(placeholder_);
    }

    void willDraw(ImageView& view) override {
        drawnAt_ = Clock::monotonic();
        if (!released_) {
            if (auto shown = picture_.lock()) imageLoaderCache().touch(shown.get());
            return;
        }
        released_ = false;
        // Fetched again once this drawing is over, unless the view shows something else by then.
        std::weak_ptr<ImageView> weak = view_;
        dispatch::main().async([weak, self = shared_from_this()] {
            auto v = weak.lock();
            if (!v || v->remoteImage != self || !(v->image() == self->placeholder_)) return;
            setImageWithURL(v, self->address_, self->placeholder_);
        });
    }

private:
    static constexpr double kRecentlyDrawn = 1.0;  // seconds

    bool shows(const ImageView& view, const DecodedImage* image) const {
        auto shown = picture_.lock();
        return shown && shown.get() == image && view.image().bitmap().get() == static_cast<const Bitmap*>(image);
    }

    std::weak_ptr<ImageView> view_;
    std::string address_;
    Image placeholder_;
    std::weak_ptr<const DecodedImage> picture_;
    double drawnAt_ = -1e9;
    bool released_ = false;
};

// A view whose picture is on its way: drawn, it is on screen, and its load goes ahead of
// those of views that left the screen.
class PendingPicture final : public ImageView::RemoteImage {
public:
    void willDraw(ImageView& view) override { imageLoaderCache().prioritize(&view); }
};

// The pixels a view shows its picture in; a view without a size yet shows it at most as
// large as the screen.
ImageFit fitOf(const View& view) {
    const Size size = view.bounds().size.isEmpty() ? Screen::size() : view.bounds().size;
    const double scale = Screen::scale();
    return {int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale))};
}
}  // namespace

ImageCache& imageLoaderCache() {
    if (auto* c = g_loaderCache.get()) return *c;
    return ImageCache::shared();
}

void setImageLoaderCache(ImageCache* cache) { g_loaderCache = cache; }

Image imageFromDecoded(std::shared_ptr<const DecodedImage> decoded) {
    if (!decoded) return {};
    // A picture decoded smaller keeps the size in points of the whole picture.
    const double scale = decoded->reduction();
    return Image::fromBitmap(std::shared_ptr<const Bitmap>(std::move(decoded)), scale);
}

void setImageWithURL(const ImageViewPtr& view, const std::string& address, const Image& placeholder,
                     ImageLoadCompletion completion) {
    if (!view) return;
    auto& cache = imageLoaderCache();
    cache.cancel(view.get());
    view->imageAddress = address;
    view->remoteImage = nullptr;
    view->setImage(placeholder);
    if (address.empty()) {
        if (completion) completion(placeholder, false);
        return;
    }
    std::weak_ptr<ImageView> weak = view;
    ImageCache* loading = &cache;
    cache.load(
        address, view.get(),
        [weak, address, placeholder, completion, loading](const ImageCache::Result& r) {
            auto v = weak.lock();
            if (!v || v->imageAddress != address) return;
            if (r.ok()) {
                Image image = imageFromDecoded(r.image);
                auto shown = std::make_shared<ShownPicture>(weak, address, placeholder, r.image);
                v->remoteImage = shown;
                loading->hold(r.image, shown);
                v->setImage(image);
                if (completion) completion(image, true);
            } else {
                v->remoteImage = nullptr;
                if (completion) completion(v->image(), false);
            }
        },
        fitOf(*view));
    if (cache.isLoading(view.get())) view->remoteImage = std::make_shared<PendingPicture>();
}

void setButtonImageWithURL(const ButtonPtr& button, const std::string& address, ControlStates state,
                           const Image& placeholder) {
    if (!button) return;
    auto& cache = imageLoaderCache();
    // One pending load per button and state.
    const void* target = reinterpret_cast<const char*>(button.get()) + state + 1;
    cache.cancel(target);
    button->setImage(placeholder, state);
    if (address.empty()) return;
    std::weak_ptr<Button> weak = button;
    cache.load(
        address, target,
        [weak, state](const ImageCache::Result& r) {
            auto b = weak.lock();
            if (b && r.ok()) b->setImage(imageFromDecoded(r.image), state);
        },
        fitOf(*button));
}

void cancelImageLoad(const ImageView& view) { imageLoaderCache().cancel(&view); }

bool isImageLoading(const ImageView& view) { return imageLoaderCache().isLoading(&view); }

void prefetchImage(const std::string& address) {
    if (address.empty()) return;
    imageLoaderCache().load(address, nullptr, {});
}

}  // namespace kit
