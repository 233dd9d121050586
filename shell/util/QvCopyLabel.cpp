/*
 * Gives a label a copy menu opened by a long press. Both ways of creating it end in
 * attachTapHandler, which sets up one recogniser. Its reports reach handleTap, which shows a menu
 * carrying the same "copy:" name that performAction turns into a copy.
 */
#include "shell/util/QvCopyLabel.h"

void QvCopyLabel::initWithFrame(const kit::Rect& frame) {
    kit::Label::initWithFrame(frame);
    attachTapHandler();
}

void QvCopyLabel::awakeFromNib() {
    kit::Label::awakeFromNib();
    attachTapHandler();
}

void QvCopyLabel::attachTapHandler() {
    setUserInteractionEnabled(true);
    if (press_) return;  // made by frame and then woken from a nib: one recogniser
    // Weak, because the label owns the recogniser and a strong capture would keep both alive.
    std::weak_ptr<QvCopyLabel> me = std::dynamic_pointer_cast<QvCopyLabel>(self());
    press_ = kit::LongPressGestureRecognizer::make([me](kit::GestureRecognizer& g) {
        if (auto label = me.lock()) label->handleTap(g);
    });
    press_->minimumPressDuration = 0.5;
    addGestureRecognizer(press_);
}

void QvCopyLabel::handleTap(kit::GestureRecognizer&) {
    becomeFirstResponder();
    auto& menu = kit::EditMenu::shared();
    menu.setMenuItems({{"复制", "copy:"}});
    menu.setTargetRect(frame(), superview());
    menu.setMenuVisible(true, true);
}

bool QvCopyLabel::canPerformAction(std::string_view action) const { return action == "copy:"; }

void QvCopyLabel::performAction(std::string_view action) {
    if (action == "copy:") copy();
}

void QvCopyLabel::copy() { kit::Pasteboard::general().setString(text()); }
