/*
 * Finds or makes the badge among a target's direct subviews, and sizes and places it from its
 * text. Text and value changes go through setBadgeText, which also decides visibility;
 * layoutSubviews then copies the public style fields into the label and derives the frame from the
 * superview's bounds.
 */
#include "platform/ui/BadgeView.h"

#include <algorithm>
#include <cmath>

namespace kit {

std::shared_ptr<BadgeView> BadgeView::existingBadge(const ViewPtr& target) {
    if (!target) return nullptr;
    for (auto& s : target->subviews())
        if (auto b = std::dynamic_pointer_cast<BadgeView>(s)) return b;
    return nullptr;
}

std::shared_ptr<BadgeView> BadgeView::badgeFor(const ViewPtr& target, BadgeAlignment alignment) {
    if (!target) return nullptr;
    // The alignment argument counts only for a new badge; one already on the target keeps its own.
    if (auto b = existingBadge(target)) return b;
    auto b = View::create<BadgeView>({});
    b->alignment = alignment;
    target->addSubview(b);
    return b;
}

void BadgeView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setUserInteractionEnabled(false);
    setOutletName("badge");
    // layoutSubviews uses label_ without a null check, so initWithFrame has to run before a text
    // is set.
    label_ = Label::make("", badgeTextFont);
    label_->setTextAlignment(TextAlignment::Center);
    addSubview(label_);
    setHidden(true);
}

void BadgeView::setBadgeText(const std::string& t) {
    text_ = t;
    setHidden(t.empty());
    setNeedsLayout();
    layoutSubviews();
}

void BadgeView::setBadgeValue(long v) { setBadgeText(v == 0 ? std::string() : std::to_string(v)); }

void BadgeView::layoutSubviews() {
    label_->setText(text_);
    label_->setFont(badgeTextFont);
    label_->setTextColor(badgeTextColor);
    setBackgroundColor(badgeBackgroundColor);
    Size ts = label_->sizeThatFits({});
    // With a text size of 7 by 13 and the default minimum, h is 16 and w is max(16, 15) = 16, a
    // circle; a text 20 wide gives 28 by 16, a pill with radius 8.
    double h = std::max(minimumHeight, ts.height + 2);
    double w = std::max(h, ts.width + 8);
    layer().cornerRadius = h / 2;
    auto s = superview();
    Rect sb = s ? s->bounds() : Rect{};
    Point c;
    switch (alignment) {
    case BadgeAlignment::TopLeft: c = {sb.minX(), sb.minY()}; break;
    case BadgeAlignment::TopRight: c = {sb.maxX(), sb.minY()}; break;
    case BadgeAlignment::TopCenter: c = {sb.midX(), sb.minY()}; break;
    case BadgeAlignment::CenterLeft: c = {sb.minX(), sb.midY()}; break;
    case BadgeAlignment::CenterRight: c = {sb.maxX(), sb.midY()}; break;
    case BadgeAlignment::BottomLeft: c = {sb.minX(), sb.maxY()}; break;
    case BadgeAlignment::BottomRight: c = {sb.maxX(), sb.maxY()}; break;
    case BadgeAlignment::BottomCenter: c = {sb.midX(), sb.maxY()}; break;
    case BadgeAlignment::Center: c = sb.center(); break;
    }
    c = c + badgePositionAdjustment;
    Rect f{c.x - w / 2, c.y - h / 2, w, h};
    if (!(frame() == f)) setFrame(f);
    label_->setFrame(bounds());
}

}  // namespace kit
