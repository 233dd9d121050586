#pragma once
// The named colours of the screens: each colour a screen draws with that is not its own
// one-off, under one name, so that the same colour is written once.

#include "platform/ui/Color.h"

namespace palette {

// The accent of the people, message and wallet screens: RGB 248, 0, 207 (follow buttons,
// highlights).
inline constexpr kit::Color accent = kit::Color::rgb(248, 0, 207);

}  // namespace palette
