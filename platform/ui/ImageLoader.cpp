#include "platform/ui/ImageLoader.h"

#include <cmath>

#include "platform/net/ImageCache.h"
#include "platform/ui/Screen.h"

namespace kit {

namespace {
ImageCache*& cacheSlot() {
    static ImageCache* cache = nullptr;
    return cache;
}

// The pixels a view shows its picture in, when it has a size yet.
ImageFit fitOf(const View& view) {
    const Size size = view.bounds().size;
    const double scale = Screen::scale();
    return {int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale))};
}
}  // namespace

ImageCache& imageLoaderCache() {
    if (auto* c = cacheSlot()) return *c;
    return ImageCache::shared();
}

void setImageLoaderCache(ImageCache* cache) { cacheSlot() = cache; }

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
    view->setImage(placeholder);
    if (address.empty()) {
        if (completion) completion(placeholder, false);
        return;
    }
    std::weak_ptr<ImageView> weak = view;
    cache.load(
        address, view.get(),
        [weak, address, completion](const ImageCache::Result& r) {
            auto v = weak.lock();
            if (!v || v->imageAddress != address) return;
            if (r.ok()) {
                Image image = imageFromDecoded(r.image);
                v->setImage(image);
                if (completion) completion(image, true);
            } else if (completion) {
                completion(v->image(), false);
            }
        },
        fitOf(*view));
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

void prefetchImage(const std::string& address) {
    if (address.empty()) return;
    imageLoaderCache().load(address, nullptr, {});
}

}  // namespace kit
