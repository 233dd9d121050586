/*
 * Shrinks the label's rectangle by the same inset for drawing and for measuring, so the reported
 * extent follows the text as drawn.
 */
#include "shell/widgets/InsetsLabel.h"

namespace {
kit::Rect inset(const kit::Rect& r) { return {r.x() + 5, r.y() + 5, r.width() - 10, r.height() - 10}; }
}  // namespace

void InsetsLabel::drawTextInRect(kit::Canvas& canvas, const kit::Rect& rect) {
    kit::Label::drawTextInRect(canvas, inset(rect));
}

kit::Rect InsetsLabel::drawnExtent(const kit::Rect& bounds) const {
    return bounds.unionWith(textInkInRect(inset(bounds)));
}
