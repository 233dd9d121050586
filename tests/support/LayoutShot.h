#pragma once
// The snapshots of the screen tests, looked at: the application's screen written as a PNG
// and checked by the layout check (platform/ui/LayoutCheck.h); each finding fails the
// test. For tests that link kit_render.

#include <gtest/gtest.h>

#include <string>

#include "platform/render/LayoutPicture.h"
#include "platform/ui/UiAutomation.h"

namespace kit::test {

// Writes the screen to `path` (a PNG) and checks its layout.
inline void snapshotAndCheckLayout(const std::string& path) {
    for (const auto& finding : render::checkLayout(UiAutomation(), path))
        ADD_FAILURE() << path << ": " << finding.describe();
}

}  // namespace kit::test
