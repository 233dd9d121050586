#include "platform/ui/Screen.h"

namespace kit {

namespace {
Size g_size{375, 667};
double g_scale = 2;
}  // namespace

Rect Screen::bounds() { return {{0, 0}, g_size}; }
double Screen::scale() { return g_scale; }
void Screen::setSize(Size s) { g_size = s; }
void Screen::setScale(double s) { g_scale = s > 0 ? s : 1; }
void Screen::reset() {
    g_size = {375, 667};
    g_scale = 2;
}

}  // namespace kit
