#pragma once
// Progress HUDs: a rounded box ("2b2138" at alpha 0.7) with a spinner and/or a label
// (font "FZLTHJW--GB1-0" 12 pt) centred over a view. The HUD covers the view, so the
// view takes no touches while it shows. Several HUDs may stack over one view. Hiding
// (at once, animated, or after a delay on the clock) removes it from the view when
// removeFromSuperViewOnHide is set, as it is for showHUDAddedTo.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace kit {

enum class HUDMode { Indeterminate, Text, Determinate, CustomView };

class ProgressHUD : public View {
public:
    std::string className() const override { return "ProgressHUD"; }

    // A new HUD over `view`, shown at once.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(const ViewPtr& view, bool animated);
    // Hides the top-most HUD of `view` that is not already hiding; false when none.
    static bool hideHUDForView(const ViewPtr& view, bool animated);
    // Hides every HUD of `view`; returns how many.
    static size_t hideAllHUDsForView(const ViewPtr& view, bool animated);
    // The top-most HUD of `view` that is not hiding, or null.
    static std::shared_ptr<ProgressHUD> HUDForView(const ViewPtr& view);
    static std::vector<std::shared_ptr<ProgressHUD>> allHUDsForView(const ViewPtr& view);

    // A HUD sized to `view` (not added).
    static std::shared_ptr<ProgressHUD> make(const ViewPtr& view);
    void initWithFrame(const Rect& frame) override;

    void show(bool animated);
    void hide(bool animated);
    // Hides `delay` seconds from now (on the clock).
    void hide(bool animated, double delay);
    bool isShowing() const { return showing_; }

    HUDMode mode() const { return mode_; }
    void setMode(HUDMode m);
    const std::string& labelText() const { return labelText_; }
    void setLabelText(const std::string& text);
    const std::string& detailsLabelText() const { return detailsText_; }
    void setDetailsLabelText(const std::string& text);
    void setLabelFont(const Font& font);
    void setDetailsLabelFont(const Font& font);
    void setCustomView(const ViewPtr& view);
    double margin = 20;
    double cornerRadius = 10;
    Color color;  // the box
    double progress = 0;
    bool removeFromSuperViewOnHide = false;
    bool dimBackground = false;
    std::function<void()> completionBlock;  // after hiding

    std::shared_ptr<Label> label() const { return label_; }
    std::shared_ptr<Label> detailsLabel() const { return details_; }
    std::shared_ptr<ActivityIndicatorView> indicator() const { return indicator_; }
    Rect boxFrame() const { return box_; }

    static constexpr double kFadeDuration = 0.3;

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    void done();
    bool showing_ = false;
    bool hiding_ = false;
    HUDMode mode_ = HUDMode::Indeterminate;
    std::string labelText_, detailsText_;
    std::shared_ptr<Label> label_, details_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
    ViewPtr custom_;
    Rect box_;
    uint64_t delayTimer_ = 0;
    std::shared_ptr<class Transition> fade_;
};

using ProgressHUDPtr = std::shared_ptr<ProgressHUD>;

}  // namespace kit
