#pragma once
// A label whose text the user can copy: a long press (0.5 s) makes it the first
// responder and shows the edit menu with one item, "复制", which puts the label's text
// on the general pasteboard.

#include <memory>
#include <string_view>

#include "platform/ui/Gestures.h"
#include "platform/ui/Label.h"
#include "platform/ui/EditMenu.h"

class QvCopyLabel : public kit::Label, public kit::EditActions {
public:
    std::string className() const override { return "QvCopyLabel"; }

    void initWithFrame(const kit::Rect& frame) override;
    void awakeFromNib() override;

    // User interaction on and a long-press recogniser (0.5 s) calling handleTap.
    void attachTapHandler();
    // Runs on every report of the recogniser: first responder, the one-item menu
    // pointing at the label's frame, shown.
    void handleTap(kit::GestureRecognizer& recognizer);

    bool canBecomeFirstResponder() const override { return true; }
    // The copy command only.
    bool canPerformAction(std::string_view action) const override;
    void performAction(std::string_view action) override;
    // Puts the text on the general pasteboard.
    void copy();

private:
    std::shared_ptr<kit::LongPressGestureRecognizer> press_;
};
