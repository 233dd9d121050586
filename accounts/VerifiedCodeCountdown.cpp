#include "accounts/VerifiedCodeCountdown.h"

#include <cstdio>

#include "platform/foundation/Dispatch.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

namespace {

struct CountdownState {
    std::shared_ptr<Object> heldOwner;  // until the end, when the owner is held
    std::weak_ptr<Object> owner;
    std::weak_ptr<Button> button;
    bool recolour = false;
    int counter = VerifiedCodeCountdown::kStart;  // only the tick handler touches it
    std::shared_ptr<dispatch::TimerSource> timer;
};

// On the main queue: the button's look for `title` while counting or at the end.
void showOnButton(const std::shared_ptr<CountdownState>& state, const std::string& title, bool counting) {
    auto owner = state->owner.lock();
    auto button = state->button.lock();
    if (!owner || !button) return;
    button->setEnabled(!counting);
    button->titleLabel()->setText(title);
    if (state->recolour) {
        Color colour = counting ? Color::gray() : shell_style::accentColor();
        button->layer().borderColor = colour;
        button->setTitleColor(colour);
        button->setNeedsDisplay();
    }
    button->setTitle(title);
}

}  // namespace

std::string VerifiedCodeCountdown::secondsText(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2ds", seconds);
    return text;
}

void VerifiedCodeCountdown::start(const std::shared_ptr<Object>& owner, const std::weak_ptr<Button>& button,
                                  bool holdOwner, bool recolour) {
    auto state = std::make_shared<CountdownState>();
    if (holdOwner) state->heldOwner = owner;
    state->owner = owner;
    state->button = button;
    state->recolour = recolour;
    // The ticks only change the button, so they run on the main queue: on the virtual
    // clock in tests the countdown is then as deterministic as the rest of the screen.
    state->timer = dispatch::TimerSource::make(dispatch::main());
    state->timer->setTimer(0, 1, 0);
    state->timer->setEventHandler([state] {
        // A screen that is not held and has gone needs no more ticks.
        const bool gone = !state->heldOwner && state->owner.expired();
        if (state->counter <= 0 || gone) {
            // The end: the timer goes, and the screen held so far is let go on the main
            // queue, after the button's last change.
            state->timer->cancel();
            state->timer.reset();
            dispatch::main().async([state, held = std::move(state->heldOwner)] { showOnButton(state, kIdleTitle, false); });
            return;
        }
        std::string title = secondsText(state->counter);
        dispatch::main().async([state, title] { showOnButton(state, title, true); });
        --state->counter;
    });
    state->timer->resume();
}
