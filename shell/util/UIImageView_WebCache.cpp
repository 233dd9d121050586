/*
 * Loads pictures into image views that may be reused for another address while a load is running.
 * Each request cancels the previous one and records its address on the view, and the completion
 * checks that record before showing anything.
 */
#include "shell/util/UIImageView_WebCache.h"

#include "platform/net/ImageCache.h"
#include "platform/ui/Application.h"

void UIImageView_WebCache::setImageWithURL(const kit::ImageViewPtr& imageView, const std::string& url,
                                           const kit::Image& placeholder) {
    if (!imageView) return;
    auto& cache = kit::ImageCache::shared();
    cache.cancel(imageView.get());
    // Recorded before the scheme check, so a late result for the old address is refused even when
    // the new address starts no load.
    imageView->imageAddress = url;
    imageView->setImage(placeholder);
    std::string scheme = kit::Application::schemeOf(url);
    if (scheme != "http" && scheme != "https") return;
    std::weak_ptr<kit::ImageView> weak = imageView;
    cache.load(url, imageView.get(), [weak, url](const kit::ImageCache::Result& result) {
        auto iv = weak.lock();
        if (!iv || !result.ok() || iv->imageAddress != url) return;
        kit::Bitmap bitmap;
        bitmap.width = result.image->width;
        bitmap.height = result.image->height;
        bitmap.pixels = result.image->pixels;
        iv->setImage(kit::Image::fromBitmap(std::move(bitmap), 1.0));
    });
}

void UIImageView_WebCache::cancelCurrentImageLoad(const kit::ImageViewPtr& imageView) {
    if (!imageView) return;
    kit::ImageCache::shared().cancel(imageView.get());
}
