#pragma once
// The frame and nib helpers of every view (UIView(Extension) and UIView(Ext)) and the
// text sizing of labels and buttons (UILabel(StringFrame), UIButton(StringFrame)).
// The frame is the view's frame in its superview, the centre its centre point; all in
// points.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/View.h"

class UIView_Extension {
public:
    static double x(const kit::View& view);
    static void setX(kit::View& view, double x);
    static double y(const kit::View& view);
    static void setY(kit::View& view, double y);
    static double centerX(const kit::View& view);
    static void setCenterX(kit::View& view, double centerX);
    static double centerY(const kit::View& view);
    static void setCenterY(kit::View& view, double centerY);
    static double width(const kit::View& view);
    static void setWidth(kit::View& view, double width);
    static double height(const kit::View& view);
    static void setHeight(kit::View& view, double height);
    static kit::Size size(const kit::View& view);
    static void setSize(kit::View& view, kit::Size size);
    static kit::Point origin(const kit::View& view);
    static void setOrigin(kit::View& view, kit::Point origin);
    // origin y + height; setting it moves the view (its height stays).
    static double bottom(const kit::View& view);
    static void setBottom(kit::View& view, double bottom);

    // The first top-level object of the nib `nibName` (the class's own name), with no
    // owner; null when there is no such nib or its first object is of another class.
    template <class T>
    static std::shared_ptr<T> loadFromXib(const std::string& nibName) {
        return kit::loadFromXib<T>(nibName);
    }
};

// The second frame extension: the names it shares with UIView_Extension mean the same.
class UIView_Ext : public UIView_Extension {
public:
    static double originX(const kit::View& view) { return x(view); }
    static void setOriginX(kit::View& view, double v) { setX(view, v); }
    static double originY(const kit::View& view) { return y(view); }
    static void setOriginY(kit::View& view, double v) { setY(view, v); }
    // origin x + width; setting it moves the view (its width stays).
    static double rightX(const kit::View& view);
    static void setRightX(kit::View& view, double rightX);
    // origin y + height; setting it moves the view.
    static double bottomY(const kit::View& view) { return bottom(view); }
    static void setBottomY(kit::View& view, double v) { setBottom(view, v); }
};

class UILabel_StringFrame {
public:
    // The size the label's text needs in its font within `size` (a zero component: no
    // limit), whole lines only, rounded up to whole points.
    static kit::Size boundingRectWithSize(const kit::Label& label, kit::Size size);
};

class UIButton_StringFrame {
public:
    // The same for the text and font of the button's title label.
    static kit::Size boundingRectWithSize(kit::Button& button, kit::Size size);
};
