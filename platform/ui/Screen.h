#pragma once
// The logical screen: 375 x 667 points at scale 2 unless set otherwise (tests and the
// window host may choose another size). The size is the application context's
// (kit::AppContext): a new context starts at 375 x 667.

#include "platform/ui/Geometry.h"

namespace kit {

class Screen {
public:
    static Rect bounds();
    static Size size() { return bounds().size; }
    static double width() { return bounds().width(); }
    static double height() { return bounds().height(); }
    static double scale();
    static void setSize(Size size);
    static void setScale(double scale);
    static double statusBarHeight() { return 20; }
};

}  // namespace kit
