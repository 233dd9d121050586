#pragma once
// The layout check (platform/ui/LayoutCheck.h) on the screen as the renderer draws it:
// the colours behind the texts are read from a drawn frame.

#include <string>
#include <vector>

#include "platform/render/Renderer.h"
#include "platform/ui/LayoutCheck.h"

namespace kit {
class UiAutomation;
}

namespace kit::render {

// A frame the renderer drew, as the layout check reads it.
class DrawnFrame : public DrawnScreen {
public:
    // `frame` drawn at `scale` pixels per point; `statusBarMarks` where its status bar drew.
    DrawnFrame(const Frame& frame, double scale, std::vector<Rect> statusBarMarks);

    std::optional<Color> backgroundIn(const Rect& rect, const Color& ink) const override;
    std::vector<Rect> statusBarMarks() const override { return marks_; }

private:
    const Frame& frame_;
    double scale_;
    std::vector<Rect> marks_;
};

// Draws the application (leaving the windows' damage alone) and checks its layout; the
// picture is written to `png` when one is named (no file: an empty path).
std::vector<LayoutFinding> checkLayout(const UiAutomation& ui, const std::string& png = "");

}  // namespace kit::render
