#pragma once
// Look shared by the feedback widgets (toast, progress HUD, action sheet): the box colour
// "2b2138" at alpha 0.7 and the font "FZLTHJW--GB1-0".

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace kit::feedback {

inline Color boxColor() { return Color::hex("2b2138", 0.7); }
inline constexpr const char* kFontName = "FZLTHJW--GB1-0";
inline Font font(double size) { return Font::named(kFontName, size); }

}  // namespace kit::feedback
