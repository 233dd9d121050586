/*
 * Reads and changes single parts of a view's geometry, and measures the text of labels and
 * buttons. The setters take the whole frame or centre, replace one part and write it back, so the
 * other parts keep their values. Both text classes pass their text and font to one shared
 * boundingSize.
 */
#include "shell/util/UIView_Extension.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Text.h"

using kit::Point;
using kit::Rect;
using kit::Size;
using kit::View;

double UIView_Extension::x(const View& view) { return view.frame().x(); }
void UIView_Extension::setX(View& view, double x) {
    Rect f = view.frame();
    f.origin.x = x;
    view.setFrame(f);
}
double UIView_Extension::y(const View& view) { return view.frame().y(); }
void UIView_Extension::setY(View& view, double y) {
    Rect f = view.frame();
    f.origin.y = y;
    view.setFrame(f);
}
double UIView_Extension::centerX(const View& view) { return view.center().x; }
void UIView_Extension::setCenterX(View& view, double centerX) { view.setCenter({centerX, view.center().y}); }
double UIView_Extension::centerY(const View& view) { return view.center().y; }
void UIView_Extension::setCenterY(View& view, double centerY) { view.setCenter({view.center().x, centerY}); }
double UIView_Extension::width(const View& view) { return view.frame().width(); }
void UIView_Extension::setWidth(View& view, double width) {
    Rect f = view.frame();
    f.size.width = width;
    view.setFrame(f);
}
double UIView_Extension::height(const View& view) { return view.frame().height(); }
void UIView_Extension::setHeight(View& view, double height) {
    Rect f = view.frame();
    f.size.height = height;
    view.setFrame(f);
}
Size UIView_Extension::size(const View& view) { return view.frame().size; }
void UIView_Extension::setSize(View& view, Size size) { view.setFrame({view.frame().origin, size}); }
Point UIView_Extension::origin(const View& view) { return view.frame().origin; }
void UIView_Extension::setOrigin(View& view, Point origin) { view.setFrame({origin, view.frame().size}); }
double UIView_Extension::bottom(const View& view) { return view.frame().y() + view.frame().height(); }
// Moves y and leaves the height alone: bottom 100 on a view 30 high gives y 70.
void UIView_Extension::setBottom(View& view, double bottom) { setY(view, bottom - view.frame().height()); }

double UIView_Ext::rightX(const View& view) { return view.frame().x() + view.frame().width(); }
// Moves x only: right edge 300 on a view 80 wide gives x 220.
void UIView_Ext::setRightX(View& view, double rightX) { setX(view, rightX - view.frame().width()); }

namespace {

Size boundingSize(const kit::AttributedString& text, const kit::Font& font, Size limit) {
    // Empty text takes no room at all, not the height of one blank line.
    if (text.empty()) return {0, 0};
    kit::TextLayoutOptions options;
    // Negative widths are treated like zero.
    options.maxWidth = limit.width > 0 ? limit.width : 0;
    options.lineBreakMode = kit::LineBreakMode::WordWrap;
    options.lineSpacing = text.lineSpacing;
    auto& measurer = kit::textMeasurer();
    if (limit.height > 0) {
        // Only the lines that fit in the height; the last one kept is truncated.
        double line = measurer.lineHeight(font) + text.lineSpacing;
        // The last line has no spacing below it, so one spacing is added to the height before
        // dividing. With line height 20, spacing 5 and height 50, 55 / 25 gives 2 lines, which
        // take 45. The inner max avoids dividing by zero, and the outer one keeps one line even
        // when the height is too small for it.
        options.maxLines = std::max(1, int(std::floor((limit.height + text.lineSpacing) / std::max(line, 1.0))));
    }
    Size s = measurer.measure(text, font, options);
    // Rounded up because a frame even a fraction too small could wrap or cut the text: 40.2
    // becomes 41.
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace

Size UILabel_StringFrame::boundingRectWithSize(const kit::Label& label, Size size) {
    return boundingSize(label.effectiveText(), label.font(), size);
}

Size UIButton_StringFrame::boundingRectWithSize(kit::Button& button, Size size) {
    auto label = button.titleLabel();
    return boundingSize(label->effectiveText(), label->font(), size);
}
