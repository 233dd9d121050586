#pragma once
// Where a screen's parts stand in the window: its root view and each of the root's
// subviews (a bar, a list, a panel), for tests that check what moves when a field takes
// the keyboard; and whether a toast leaves the controls at a screen's foot in sight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Toast.h"
#include "platform/ui/View.h"

namespace kit::test {

inline std::vector<Rect> placesOf(const ViewPtr& root) {
    std::vector<Rect> out;
    if (!root) return out;
    out.push_back(root->convertRectTo(root->bounds(), nullptr));
    for (const auto& v : root->subviews()) out.push_back(v->convertRectTo(v->bounds(), nullptr));
    return out;
}

// The toast showing `text` is on screen and its box meets none of `controls` in the window.
inline ::testing::AssertionResult toastClearOf(const std::string& text, const std::vector<ViewPtr>& controls) {
    for (const auto& toast : Toast::visibleToasts()) {
        if (toast->text() != text) continue;
        const Rect box = toast->convertRectTo(toast->bounds(), nullptr);
        for (const auto& control : controls) {
            if (!control) return ::testing::AssertionFailure() << "a control to keep in sight is missing";
            const Rect r = control->convertRectTo(control->bounds(), nullptr);
            if (box.intersects(r))
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" (" << box.minX() << "," << box.minY() << " " << box.width() << "x"
                       << box.height() << ") covers " << control->className() << " " << control->outletName() << " ("
                       << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height() << ")";
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no toast \"" << text << "\"";
}

}  // namespace kit::test
