#pragma once
// The get-code button's countdown after the server has texted a verification code: for
// about two minutes the button is disabled and shows the seconds left, then it offers
// "获取验证码" again. The registration screen and panel, the reset screen and the
// phone-binding screen each start one from their timingStart.

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/ui/Button.h"

class VerifiedCodeCountdown {
public:
    static constexpr int kStart = 119;
    static constexpr const char* kIdleTitle = "获取验证码";

    // Starts one countdown on `button` (call it on the main queue). A timer on the global
    // queue ticks at once and then every second; each tick shows the seconds left on the
    // button ("119s" down to "01s") and disables it; the 120th tick, 119 seconds after
    // the start, enables it again with "获取验证码" and ends the timer. The button changes
    // only on the main queue and only while `owner` (the screen of the button) exists:
    // with `holdOwner` the countdown keeps it alive until the end, otherwise it holds it
    // weakly. With `recolour` the border and the title are grey while counting and
    // RGB 255, 6, 216 at the end; otherwise the button keeps its colours.
    static void start(const std::shared_ptr<kit::Object>& owner, const std::weak_ptr<kit::Button>& button,
                      bool holdOwner, bool recolour);

    // "%.2ds": at least two digits, then "s".
    static std::string secondsText(int seconds);
};
