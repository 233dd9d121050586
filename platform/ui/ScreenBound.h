#pragma once
// What a screen shows outside its view belongs to it all the same: a toast lives among
// the window's overlays, so that the bars and popups over its screen never hide it, and
// goes when that screen is covered (a screen pushed or presented over it, another tab
// chosen) or left (popped, dismissed, its window's root replaced). A word a screen says
// as it closes itself (popped, dismissed or its popup closed, with no touch of the user's
// between the word and the closing) is for the screen the user comes back to: the toast
// goes on over that screen for the rest of its time. The controllers and the window tell
// through these calls; the toasts listen (Toast.cpp).

namespace kit {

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

}  // namespace screen_bound
}  // namespace kit
