#pragma once
// The overlay that tells of a successful exchange of gold beans: a rounded box over a
// dimmed screen; its close button removes the overlay (nib "ExChangeSuccessLayer").

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class ExChangeSuccessLayer : public kit::View {
public:
    std::string className() const override { return "ExChangeSuccessLayer"; }
    static std::shared_ptr<ExChangeSuccessLayer> loadFromXib();

    std::weak_ptr<kit::View> viewWrap;

    // Rounds the box's corners to 10 points.
    void awakeFromNib() override;
    // Removes the overlay from its superview.
    void closeLayer(kit::Button* sender);
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
