#pragma once
// The tab bar of the signed-in home (nib "New_TabbarView"): five buttons in tab order,
// square, rank lists, camera, messages and mine. The bar itself draws nothing; the nib
// gives it a white strip with a hairline on top, and each button its icon and caption.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

// A tab button: its icon above its caption, both in the accent colour while selected.
class New_TabbarButton : public kit::Button {
public:
    std::string className() const override { return "New_TabbarButton"; }

    // Builds the icon (the named image, and "<name>_s" when selected) and the caption
    // (none when empty) inside the button's bounds.
    void setup(const std::string& iconName, const std::string& captionText);

    std::shared_ptr<kit::ImageView> icon;
    std::shared_ptr<kit::Label> caption;

protected:
    void stateDidChange() override;

private:
    kit::Image normal_, selected_;
};

class New_TabbarView : public kit::View {
public:
    static constexpr double kHeight = 49;

    std::string className() const override { return "New_TabbarView"; }

    std::shared_ptr<kit::Button> squareButton;
    std::shared_ptr<kit::Button> chatButton;
    std::shared_ptr<kit::Button> videoButton;
    std::shared_ptr<kit::Button> attentionButton;
    std::shared_ptr<kit::Button> myInfoButton;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
