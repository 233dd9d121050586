#pragma once
// The colours the shell's views share.

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "shell/base/Palette.h"

namespace shell_style {

// Screens' background: RGB 221, 226, 231.
inline kit::Color screenBackground() { return palette::background; }
// Titles and dark text: "2b2138".
inline kit::Color titleColor() { return kit::Color::rgb(0x2b, 0x21, 0x38); }
// Secondary text.
inline kit::Color secondaryTextColor() { return kit::Color::rgb(0x8a, 0x85, 0x93); }
// The accent: RGB 255, 6, 216.
inline kit::Color accentColor() { return palette::accent; }
// Hairlines between bars and content.
inline kit::Color hairlineColor() { return kit::Color::rgb(0xe3, 0xe1, 0xe8); }
// The font of captions and notices.
inline kit::Font textFont(double size) { return kit::Font::named("FZLTHJW--GB1-0", size); }

}  // namespace shell_style
