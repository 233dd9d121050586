#pragma once
// Views over a recorder's camera preview: KtRecorderToolsView turns taps into focus
// requests and pinches into zoom, and shows KtRecorderFocusTargetView, a focus target of
// two images, where the camera focuses while it focuses. KtTouchDetector reports raw
// touches (nothing in the application makes one).

#include <memory>
#include <string>

#include "capture/kit/KtRecorder.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class KtRecorderFocusTargetView : public kit::View {
public:
    static constexpr char insideCircleAnimationKey[] = "insideCircleAnimationKey";
    static constexpr char outsideCircleAnimationKey[] = "outsideCircleAnimationKey";
    static constexpr char removeCircleAnimationKey[] = "removeCircleAnimationKey";

    std::string className() const override { return "KtRecorderFocusTargetView"; }
    static std::shared_ptr<KtRecorderFocusTargetView> make(const kit::Rect& frame = {});
    void initWithFrame(const kit::Rect& frame) override;

    // Pulses the inside image and breathes the outside one, as layer animations under
    // the keys above (nothing when already doing so).
    void startTargeting();
    // Shrinks and fades both away and keeps them so (only while targeting).
    void stopTargeting();
    bool isTargeting() const;

    kit::Image outsideFocusTargetImage() const;
    void setOutsideFocusTargetImage(const kit::Image& image);
    kit::Image insideFocusTargetImage() const;
    void setInsideFocusTargetImage(const kit::Image& image);
    float insideFocusTargetImageSizeRatio = 0.5f;
    const std::shared_ptr<kit::ImageView>& outsideCircle() const { return outsideCircle_; }
    const std::shared_ptr<kit::ImageView>& insideCircle() const { return insideCircle_; }

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> outsideCircle_, insideCircle_;
};

class KtRecorderToolsView : public kit::View {
public:
    std::string className() const override { return "KtRecorderToolsView"; }
    static std::shared_ptr<KtRecorderToolsView> make(const kit::Rect& frame = {});
    void initWithFrame(const kit::Rect& frame) override;

    const KtRecorderPtr& recorder() const { return recorder_; }
    void setRecorder(const KtRecorderPtr& recorder);

    const std::shared_ptr<KtRecorderFocusTargetView>& cameraFocusTargetView() const { return target_; }
    double minZoomFactor = 1.0;
    double maxZoomFactor = 4.0;
    bool showsFocusAnimationAutomatically = true;
    kit::Size focusTargetSize() const { return target_->frame().size; }
    void setFocusTargetSize(kit::Size size);
    void setOutsideFocusTargetImage(const kit::Image& image) { target_->setOutsideFocusTargetImage(image); }
    void setInsideFocusTargetImage(const kit::Image& image) { target_->setInsideFocusTargetImage(image); }

    bool tapToFocusEnabled() const { return tap_->isEnabled(); }
    void setTapToFocusEnabled(bool on) { tap_->setEnabled(on); }
    bool doubleTapToResetFocusEnabled() const { return doubleTap_->isEnabled(); }
    void setDoubleTapToResetFocusEnabled(bool on) { doubleTap_->setEnabled(on); }
    bool pinchToZoomEnabled() const { return pinch_->isEnabled(); }
    void setPinchToZoomEnabled(bool on) { pinch_->setEnabled(on); }

    void showFocusAnimation();
    void hideFocusAnimation();

    // The recognisers' actions (public so that tests drive them with a location).
    void tapToAutoFocus(kit::Point location);
    void tapToContinouslyAutoFocus();
    // A pinch that began (zoom at start taken) or changed to `scale`.
    void pinchToZoom(kit::GestureRecognizer::State state, double scale);

    void layoutSubviews() override;

private:
    void placeTarget();

    KtRecorderPtr recorder_;
    std::shared_ptr<KtRecorderFocusTargetView> target_;
    std::shared_ptr<kit::TapGestureRecognizer> tap_, doubleTap_;
    std::shared_ptr<kit::PinchGestureRecognizer> pinch_;
    double zoomAtStart_ = 0;
    std::vector<std::shared_ptr<void>> observations_;
};

// Reports raw touches: began (1) when touches begin, ended (3) when they end or are
// cancelled.
class KtTouchDetector : public kit::GestureRecognizer {
public:
    std::string className() const override { return "KtTouchDetector"; }
    void touchesBegan(const kit::Touches& touches, const kit::Event& event) override;
    void touchesEnded(const kit::Touches& touches, const kit::Event& event) override;
    void touchesCancelled(const kit::Touches& touches, const kit::Event& event) override;
};
