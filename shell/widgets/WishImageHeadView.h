#pragma once
// The circular avatar with its VIP badge. Made by frame (as an owner's nib does), it
// loads the nib "WishImageHeadView" with itself as owner and lays its content over its
// bounds.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class WishImageHeadView : public kit::View {
public:
    std::string className() const override { return "WishImageHeadView"; }

    std::shared_ptr<kit::ImageView> headImage;
    std::shared_ptr<kit::ImageView> vRenzheng;  // the VIP badge
    std::shared_ptr<kit::View> view;            // the nib's content

    void initWithFrame(const kit::Rect& frame) override;
    // Loads the nib with this view as owner and adds its content.
    void setup();
    // With the border a white border 1 point wide; the badge shown when `isVied` is 1 and
    // hidden otherwise; the address loaded with the placeholder "QVP_weidenglu".
    void initHeadView(const std::string& url, long isVied, bool haveBorder);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    // The avatar is a circle: its corner radius is half the view's width.
    void layoutSubviews() override;
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;
};
