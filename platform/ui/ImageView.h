#pragma once
// Image views: an image drawn by the content mode (scale to fill by default).

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace kit {

class ImageView : public View {
public:
    ImageView();
    std::string className() const override { return "ImageView"; }

    static std::shared_ptr<ImageView> make(const Image& image = {});

    const Image& image() const { return image_; }
    virtual void setImage(const Image& image);
    const Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const Image& image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    // The image shown now.
    const Image& currentImage() const;

    // The address the image loader is fetching or showed last (it keeps the newest).
    std::string imageAddress;
    // What the image loader keeps with a view whose picture comes from an address: told
    // before the view draws (a picture on its way goes ahead of those of views off
    // screen; one shown is in use, or, let go while the view was off screen, must be
    // fetched again).
    struct RemoteImage {
        virtual ~RemoteImage() = default;
        virtual void willDraw(ImageView& view) = 0;
    };
    std::shared_ptr<RemoteImage> remoteImage;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    Image image_;
    Image highlightedImage_;
    bool highlighted_ = false;
};

using ImageViewPtr = std::shared_ptr<ImageView>;

}  // namespace kit
