#pragma once
// What a screen shows outside its view belongs to it all the same: a toast lives among
// the window's overlays, so that the bars and popups over its screen never hide it, and
// goes when that screen is covered (a screen pushed or presented over it, another tab
// chosen) or left (popped, dismissed, its window's root replaced). The controllers tell
// through these calls; the toasts listen (Toast.cpp).

namespace kit {

class ViewController;

namespace screen_bound {

// `screen` begins to disappear: what it shows outside its view goes.
void disappearing(const ViewController& screen);
// A controller is being presented over `host` (a top-most parent), whatever the style:
// host and every screen under it are covered.
void presentedOver(const ViewController& host);

}  // namespace screen_bound
}  // namespace kit
