#pragma once
// What a screen shows outside its view belongs to it all the same: a toast lives among
// the window's overlays, so that the bars and popups over its screen never hide it, and
// goes when that screen is covered (a screen pushed or presented over it, another tab
// chosen) or left (popped, dismissed, its window's root replaced). A word a screen says
// as it closes itself (popped, dismissed or its popup closed, with no touch of the user's
// between the word and the closing) is for the screen the user comes back to: the toast
// goes on over that screen for the rest of its time. The controllers and the window tell
// through these calls; the toasts listen (Toast.cpp), and so do the words that wait until
// they can be seen (ScreenBound.cpp).
//
// A word that waits (said through whenInSight or showAlert) is shown once the user can see
// it: the application in front (not from the moment it resigned being active, an outside
// app such as the chat app's payment in front, until it is active again) and its screen on
// top of its window (not while a screen is pushed or presented over it, an outside SDK's
// page among them, another tab is chosen, or its transition runs). A word for no screen
// (no view, a view of no controller, or of a screen on no window's stage) waits for the
// application alone and is said over the screen on top of the key window. A word whose screen closes before
// it could be said is said over the screen the user comes back to, never dropped. An
// alert shown so steps out of sight while its screen is covered again and comes back
// with it. Main thread.

#include <functional>
#include <memory>

namespace kit {

class AlertView;
class View;
class ViewController;

namespace screen_bound {

// `screen` begins to disappear: what it shows outside its view goes, or, when the screen
// is leaving (ViewController::isLeaving) and said it since the user's last touch, goes on
// over the screen beneath.
void disappearing(const ViewController& screen);
// `screen` has appeared: what a screen above it said as it left is laid out over it.
void appeared(const ViewController& screen);
// A controller is being presented over `host` (a top-most parent), whatever the style:
// host and every screen under it are covered.
void presentedOver(const ViewController& host);
// A touch began in a window: what the screens said before it was not said as they close.
void userTouched();

// Runs `say` with the view to say it over (the screen's view, or that of the screen on top
// of the key window) once the word can be seen: at once when it can.
void whenInSight(const std::shared_ptr<View>& view, std::function<void(const std::shared_ptr<View>& over)> say);
// Shows `alert` for the screen that shows `view` (null: for the application) once it can
// be seen; shown, it steps out of sight while that screen is covered, and comes back with
// it, until it is answered or dismissed.
void showAlert(const std::shared_ptr<AlertView>& alert, const std::shared_ptr<View>& view);
// Whether the screen that shows `view` is in sight: in a shown window, not covered (a
// screen pushed or presented over it, another tab chosen) and not on its way out. A view
// of no controller is in sight when its window is shown.
bool inSight(const View& view);

namespace detail {
// The toasts' side of the calls above (Toast.cpp).
void toastsDisappearing(const ViewController& screen);
void toastsAppeared(const ViewController& screen);
void toastsPresentedOver(const ViewController& host);
void toastsUserTouched();
}  // namespace detail

}  // namespace screen_bound
}  // namespace kit
