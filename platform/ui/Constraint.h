#pragma once
// Layout constraints kept simple: an object with a settable constant (and multiplier)
// that a view's own layout code reads. Changing the constant marks the view it belongs
// to for layout, so layoutIfNeeded (also inside an animation) applies it.

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/View.h"

namespace kit {

class Constraint : public Object {
public:
    std::string className() const override { return "Constraint"; }

    static std::shared_ptr<Constraint> make(double constant, const ViewPtr& owner = nullptr,
                                            const std::string& identifier = "");

    double constant() const { return constant_; }
    void setConstant(double c);
    double multiplier = 1;
    bool active = true;
    std::string identifier;
    // The view whose layout reads this constraint (marked for layout on change).
    void setOwner(const ViewPtr& view) { owner_ = view; }
    ViewPtr owner() const { return owner_.lock(); }

private:
    double constant_ = 0;
    std::weak_ptr<View> owner_;
};

using ConstraintPtr = std::shared_ptr<Constraint>;

}  // namespace kit
