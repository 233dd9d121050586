/*
 * Keeps a normal and a highlighted picture and shows one of them. Setters store their value and
 * ask for a redraw; sizing and drawing both go through currentImage, so they agree on the picture.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Canvas.h"

namespace kit {

ImageView::ImageView() { setUserInteractionEnabled(false); }

std::shared_ptr<ImageView> ImageView::make(const Image& image) {
    auto v = std::make_shared<ImageView>();
    v->initWithFrame({{0, 0}, image.size()});
    v->setImage(image);
    return v;
}

void ImageView::setImage(const Image& image) {
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const Image& image) {
    highlightedImage_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool on) {
    highlighted_ = on;
    setNeedsDisplay();
}

const Image& ImageView::currentImage() const {
    if (highlighted_ && !highlightedImage_.isEmpty()) return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size) const { return currentImage().size(); }

Size ImageView::intrinsicContentSize() const {
    // Without a picture, -1 in both directions marks that there is no intrinsic size.
    if (currentImage().isEmpty()) return {-1, -1};
    return currentImage().size();
}

void ImageView::draw(Canvas& canvas, const Rect& rect) {
    // Told before the picture is looked at, so even a view with nothing to show reports that it is
    // being drawn.
    if (remoteImage) remoteImage->willDraw(*this);
    const Image& img = currentImage();
    if (img.isPlaceholder()) return canvas.drawImage(img, rect);  // a name without a file
    if (img.isEmpty()) return;
    canvas.drawImage(img, contentRect(contentMode(), img.size(), rect));
}

}  // namespace kit
