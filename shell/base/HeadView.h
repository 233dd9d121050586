#pragma once
// The custom top bar of BaseViewController screens: a back button at the left, a title
// and an optional right button, 66 points high (the status bar's 20 included). Loaded
// from the nib "HeadView"; the outlets point into the nib's own views.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class HeadView : public kit::View {
public:
    static constexpr double kHeight = 66;

    std::string className() const override { return "HeadView"; }
    // The view of the nib "HeadView".
    static std::shared_ptr<HeadView> loadFromXib();

    std::weak_ptr<kit::Button> backBt;
    std::weak_ptr<kit::Label> titleLabel;
    std::weak_ptr<kit::Button> rightBt;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void awakeFromNib() override {}
};
