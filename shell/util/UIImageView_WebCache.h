#pragma once
// Loading an image view's picture from an address through the image cache: the
// placeholder shows at once and stays when the address is not http or https or the
// load fails. A newer load of the same view replaces a pending one.

#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

class UIImageView_WebCache {
public:
    static void setImageWithURL(const kit::ImageViewPtr& imageView, const std::string& url,
                                const kit::Image& placeholder = {});
    // Drops the view's pending load.
    static void cancelCurrentImageLoad(const kit::ImageViewPtr& imageView);
};
