/*
 * Creates constraints and, when a constant really changes, marks the owning view and its superview
 * for layout.
 */
#include "platform/ui/Constraint.h"

namespace kit {

std::shared_ptr<Constraint> Constraint::make(double constant, const ViewPtr& owner, const std::string& identifier) {
    auto c = std::make_shared<Constraint>();
    c->constant_ = constant;
    c->owner_ = owner;
    c->identifier = identifier;
    return c;
}

void Constraint::setConstant(double c) {
    if (c == constant_) return;
    constant_ = c;
    // An owner that is gone or unset leaves just the stored value.
    if (auto v = owner_.lock()) {
        v->setNeedsLayout();
        if (auto s = v->superview()) s->setNeedsLayout();
    }
}

}  // namespace kit
