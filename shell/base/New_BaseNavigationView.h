#pragma once
// The 64-point bar of New_BaseViewController screens (nib "New_BaseNavigationView"):
// left, right and title buttons, and the square's three list titles with the
// indicator under them, whose horizontal centre offset is `bottomViewCenter`.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class New_BaseNavigationView : public kit::View {
public:
    static constexpr double kHeight = 64;

    std::string className() const override { return "New_BaseNavigationView"; }

    std::shared_ptr<kit::Button> navigationLeftButton;
    std::shared_ptr<kit::Button> navigationRightButton;
    std::shared_ptr<kit::Button> navigationTitleButton;
    std::shared_ptr<kit::View> navigation;
    std::shared_ptr<kit::View> statusBar;
    std::shared_ptr<kit::Button> squareTitile_hot;
    std::shared_ptr<kit::Button> squareTitle_nearby;
    std::shared_ptr<kit::Button> squareTitle_Attention;
    std::shared_ptr<kit::View> choiseView;
    std::shared_ptr<kit::ImageView> choiseImageView;
    std::shared_ptr<kit::Constraint> bottomViewCenter;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    // Keeps the indicator centred on the bar's middle plus bottomViewCenter.
    void layoutSubviews() override;
    // Draws nothing of its own.
    void draw(kit::Canvas&, const kit::Rect&) override {}
};
