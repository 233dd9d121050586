/*
 * Holds the size and scale of the logical screen in the application context and reads them back
 * from there.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/AppContext.h"

namespace kit {

namespace {
// The screen of the application context.
struct ScreenState {
    Size size{375, 667};
    double scale = 2;
};
ScreenState& screen() { return AppContext::current().get<ScreenState>(); }
}  // namespace

Rect Screen::bounds() { return {{0, 0}, screen().size}; }
double Screen::scale() { return screen().scale; }
void Screen::setSize(Size s) { screen().size = s; }
// A zero or negative scale falls back to 1.
void Screen::setScale(double s) { screen().scale = s > 0 ? s : 1; }

}  // namespace kit
