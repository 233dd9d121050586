#pragma once
// The image cropper: a screen that shows a picture under a fixed crop frame (the rest
// dimmed). The picture starts filling the frame in its proportions, centred on it (no
// band beside it, the overhang even on both sides); pinch zooms it up to limitScaleRatio
// times that size, a drag moves it, and it always keeps the crop frame covered. "确定" hands the part under the frame
// (in the picture's own pixels, of the frame's proportions) to the delegate, "取消" tells
// the delegate it was cancelled.
//
// The full-screen photo browser shows pictures (addresses or images) one page each over
// the whole window, each zoomable between 1x and 2x; a tap closes it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace kit {

class ImageCropperViewController;

class ImageCropperDelegate {
public:
    virtual ~ImageCropperDelegate() = default;
    virtual void imageCropperDidFinish(ImageCropperViewController& cropper, const Image& editedImage) {}
    virtual void imageCropperDidCancel(ImageCropperViewController& cropper) {}
};

class ImageCropperViewController : public ViewController {
public:
    std::string className() const override { return "ImageCropperViewController"; }
    static std::shared_ptr<ImageCropperViewController> make(const Image& image, const Rect& cropFrame,
                                                           double limitScaleRatio = 3);

    std::weak_ptr<ImageCropperDelegate> delegate;
    const Image& originalImage() const { return image_; }
    const Rect& cropFrame() const { return cropFrame_; }
    double limitScaleRatio() const { return limit_; }

    // Where the picture lies (view coordinates).
    Rect imageFrame() const { return frame_; }
    // Moves the picture, kept within the limits.
    void setImageFrame(const Rect& frame);
    // The part of the picture under the crop frame (empty when its pixels are unknown).
    Image croppedImage() const;
    // The rectangle of the picture, in its points, under the crop frame.
    Rect cropRectInImage() const;

    void confirm();
    void cancel();

    ImageViewPtr imageView();
    ButtonPtr confirmButton();
    ButtonPtr cancelButton();

    void loadView() override;

private:
    Rect constrained(Rect frame) const;
    void onPinch(PinchGestureRecognizer& g);
    void onPan(PanGestureRecognizer& g);
    void apply(bool animated);

    Image image_;
    Rect cropFrame_;
    double limit_ = 3;
    Rect startFrame_, frame_, gestureStart_;
    ImageViewPtr imageView_;
    ButtonPtr confirm_, cancel_;
};

using ImageCropperViewControllerPtr = std::shared_ptr<ImageCropperViewController>;

// Cuts `rect` (in the image's points) out of `image`; empty when its pixels are unknown.
Image cropImage(const Image& image, const Rect& rect);

class PhotoBrowser : public View {
public:
    std::string className() const override { return "PhotoBrowser"; }
    // Shows the pictures over the key window (or `host`), starting at `index`.
    static std::shared_ptr<PhotoBrowser> show(const std::vector<std::string>& addresses, int index,
                                              const Image& placeholder = {}, const ViewPtr& host = nullptr);
    static std::shared_ptr<PhotoBrowser> showImages(const std::vector<Image>& images, int index,
                                                    const ViewPtr& host = nullptr);
    void initWithFrame(const Rect& frame) override;

    int currentIndex() const;
    int count() const { return int(pages_.size()); }
    std::shared_ptr<ScrollView> pager() const { return pager_; }
    // The zooming scroll view of a page.
    std::shared_ptr<ScrollView> pageScrollView(int index) const;
    ImageViewPtr imageViewAt(int index) const;
    // Removes the browser (a tap does this).
    void close();
    std::function<void()> onClose;

    void layoutSubviews() override;

private:
    struct Page;
    void build(int count, int index);
    std::shared_ptr<ScrollView> pager_;
    std::vector<std::shared_ptr<Page>> pages_;
};

using PhotoBrowserPtr = std::shared_ptr<PhotoBrowser>;

}  // namespace kit
