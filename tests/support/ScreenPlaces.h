#pragma once
// Where a screen's parts stand in the window: its root view and each of the root's
// subviews (a bar, a list, a panel), for tests that check what moves when a field takes
// the keyboard.

#include <vector>

#include "platform/ui/View.h"

namespace kit::test {

inline std::vector<Rect> placesOf(const ViewPtr& root) {
    std::vector<Rect> out;
    if (!root) return out;
    out.push_back(root->convertRectTo(root->bounds(), nullptr));
    for (const auto& v : root->subviews()) out.push_back(v->convertRectTo(v->bounds(), nullptr));
    return out;
}

}  // namespace kit::test
