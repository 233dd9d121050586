#pragma once
// The named colours of the screens: each colour that more than one screen draws with, under
// one name, so that the same colour is written once.

#include "platform/ui/Color.h"

namespace palette {

// The accent: highlighted titles and counts, error messages, slider tracks, follow borders.
inline constexpr kit::Color accent = kit::Color::rgb(255, 6, 216);
// The deeper accent of the people, chat, profile-form and wallet screens: follow buttons,
// own chat bubbles, the save button.
inline constexpr kit::Color accentDeep = kit::Color::rgb(248, 0, 207);
// The dark grey of action-sheet buttons and of plain row titles.
inline constexpr kit::Color darkText = kit::Color::rgb(74, 74, 74);
// The light grey-blue behind the screens' content and of their separators.
inline constexpr kit::Color background = kit::Color::rgb(221, 226, 231);
// The grey of disabled buttons and of their borders.
inline constexpr kit::Color mutedGrey = kit::Color::rgb(164, 164, 164);
// The red of delete actions and failed sends.
inline constexpr kit::Color alertRed = kit::Color::rgb(254, 41, 102);

}  // namespace palette
