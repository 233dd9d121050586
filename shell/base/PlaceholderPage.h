#pragma once
// The plain page of a screen whose own work is still to be written: the screen's bar
// with its title, and the title again in the middle of the page with a note that the
// page is being built. Screens of later parts of the application start as such a page.

#include <string>

#include "shell/base/BaseViewController.h"
#include "shell/base/New_BaseViewController.h"

namespace placeholder {

// The note under the title.
inline constexpr const char* kNote = "页面建设中";

// The title and the note in the middle of the screen's view, below `top` points.
void addBody(kit::ViewController& screen, const std::string& title, double top);
// The top bar with the title (without its back button for a root screen that has
// nowhere to go back to), then the body.
void build(BaseViewController& screen, const std::string& title, bool hidesBack = false);
// The navigation view's title (without its left button for such a root screen), then
// the body.
void build(New_BaseViewController& screen, const std::string& title, bool hidesBack = false);

}  // namespace placeholder
