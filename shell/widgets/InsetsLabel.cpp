#include "shell/widgets/InsetsLabel.h"

void InsetsLabel::drawTextInRect(kit::Canvas& canvas, const kit::Rect& rect) {
    kit::Label::drawTextInRect(canvas, {rect.x() + 5, rect.y() + 5, rect.width() - 10, rect.height() - 10});
}
