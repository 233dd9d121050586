#pragma once
// A badge on a view: a number or short text in a red rounded box at a corner of its
// target (top right unless told otherwise), moved by a position adjustment. It hides
// itself for an empty text (and for the value 0).

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace kit {

enum class BadgeAlignment { TopLeft, TopRight, TopCenter, CenterLeft, CenterRight, BottomLeft, BottomRight, BottomCenter, Center };

class BadgeView : public View {
public:
    std::string className() const override { return "BadgeView"; }

    // The badge of `target`: the one already there, or a new one added to it.
    static std::shared_ptr<BadgeView> badgeFor(const ViewPtr& target, BadgeAlignment alignment = BadgeAlignment::TopRight);
    // The existing badge of `target`, or null.
    static std::shared_ptr<BadgeView> existingBadge(const ViewPtr& target);

    const std::string& badgeText() const { return text_; }
    void setBadgeText(const std::string& text);
    // The number as text; 0 clears the badge.
    void setBadgeValue(long value);

    BadgeAlignment alignment = BadgeAlignment::TopRight;
    Point badgePositionAdjustment;
    Color badgeBackgroundColor = Color::red();
    Color badgeTextColor = Color::white();
    Font badgeTextFont = Font::boldSystem(12);
    double minimumHeight = 16;
    std::shared_ptr<Label> label() const { return label_; }

    void initWithFrame(const Rect& frame) override;
    // Places the badge on its superview.
    void layoutSubviews() override;
    void didMoveToSuperview() override { setNeedsLayout(); }

private:
    std::string text_;
    std::shared_ptr<Label> label_;
};

}  // namespace kit
