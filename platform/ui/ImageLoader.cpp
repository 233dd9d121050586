#include "platform/ui/ImageLoader.h"

#include "platform/net/ImageCache.h"

namespace kit {

namespace {
ImageCache*& cacheSlot() {
    static ImageCache* cache = nullptr;
    return cache;
}
}  // namespace

ImageCache& imageLoaderCache() {
    if (auto* c = cacheSlot()) return *c;
    return ImageCache::shared();
}

void setImageLoaderCache(ImageCache* cache) { cacheSlot() = cache; }

Image imageFromDecoded(const DecodedImage& decoded) {
    Bitmap b;
    b.width = decoded.width;
    b.height = decoded.height;
    b.pixels = decoded.pixels;
    return Image::fromBitmap(std::move(b), 1.0);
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
    cache.load(address, view.get(), [weak, address, completion](const ImageCache::Result& r) {
        auto v = weak.lock();
        if (!v || v->imageAddress != address) return;
        if (r.ok()) {
            Image image = imageFromDecoded(*r.image);
            v->setImage(image);
            if (completion) completion(image, true);
        } else if (completion) {
            completion(v->image(), false);
        }
    });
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
    cache.load(address, target, [weak, state](const ImageCache::Result& r) {
        auto b = weak.lock();
        if (b && r.ok()) b->setImage(imageFromDecoded(*r.image), state);
    });
}

void cancelImageLoad(const ImageView& view) { imageLoaderCache().cancel(&view); }

void prefetchImage(const std::string& address) {
    if (address.empty()) return;
    imageLoaderCache().load(address, nullptr, {});
}

}  // namespace kit
