#pragma once
// Pictures from http and https addresses into image views, through the image cache
// (memory and disk, completions on the main thread). The placeholder shows at once; the
// picture replaces it when it arrives (at once for a picture in memory). A newer load
// for the same image view replaces a pending one, so a reused cell never shows the
// picture of the row it showed before. A failed load keeps the placeholder. Every view
// showing one address shares one decoded picture; a view gets a large picture decoded
// (or averaged down) only as large as it shows it (as large as the screen when it has no
// size yet when the load starts). The pictures in image views count in the cache's budget: past it, a view off
// screen may have to let its picture go (it shows the placeholder), and fetches it again
// (from memory, disk or the network) when it is drawn. A button's pictures count, but
// are kept.

#include <functional>
#include <memory>
#include <string>

#include "platform/net/DecodedImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace kit {

class ImageCache;

using ImageLoadCompletion = std::function<void(const Image& image, bool ok)>;

// Loads `address` into `view` (an empty address only shows the placeholder).
void setImageWithURL(const ImageViewPtr& view, const std::string& address, const Image& placeholder = {},
                     ImageLoadCompletion completion = {});
// The same for a button's image in a state.
void setButtonImageWithURL(const ButtonPtr& button, const std::string& address, ControlStates state,
                           const Image& placeholder = {});
// Drops the view's pending load (its completion never runs).
void cancelImageLoad(const ImageView& view);
// Whether the view's picture is on its way (a load of it is pending).
bool isImageLoading(const ImageView& view);
// Fetches `address` into the cache without showing it.
void prefetchImage(const std::string& address);

// A decoded picture as a kit image that shares its pixels, of the picture's size in
// points at scale 1 (a picture decoded smaller has fewer pixels per point).
Image imageFromDecoded(std::shared_ptr<const DecodedImage> decoded);

// The cache the loader uses in the application context (ImageCache::shared() unless set;
// tests may set their own).
ImageCache& imageLoaderCache();
void setImageLoaderCache(ImageCache* cache);

}  // namespace kit
