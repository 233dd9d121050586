#pragma once
// What every screen does when it meets an expired sign-in: a request of its answered
// 1004 (the request layer signed the user out on the server's 5005), the upload pipeline
// was refused for the same reason, or the user, signed out, acts on something that needs
// the account. The screen says "亲,登录过期,请重新登录" (in the middle of the screen, above
// the popup's card) and the sign-in popup comes up over it, one at a time in a
// window; a page of the older home gets that home's own sign-in layer instead.
//
// Signed in again after that (in the popup's panels, with an outside account through
// it, or anywhere else), the popup and the saying go, the signed-in user's profile
// (avatar, coins, VIP state) is asked for and copied into the signed-in user, and then
// every screen that shows the user's things hears of it (whenSignedInAgain) and asks the
// server again, so that it shows the server's figures, not the ones it had before; so
// does every screen whose own request met the expiry (AsksAgainWhenSignedIn), so that
// what the server refused it is asked for again without the user having to leave. A
// registration made in the popup opens the first profile set-up on the screen's
// navigation stack, a forgotten password the password recovery.
//
// A sign-in that ends where no screen waits for the answer (a poll, an upload, a plain
// call, a screen not shown) is said the same way over the screen on display, the top of
// the key window: the request layer posts RequestService::kSessionRefusedNotification,
// which the piece answers from the moment a signed-in root is made (listen). It is said
// once: the screen whose request met the refusal too finds the saying on screen and the
// popup up, and adds nothing.
//
// Said only while nobody is signed in (a refusal that answers an earlier session after
// the user signed in again says nothing) and only over a screen that is on screen, once
// the user sees it (kit::screen_bound::whenInSight): not while a screen or an outside page
// covers it or its transition runs. A refusal no screen waits for is said once the turn
// that brought it is over, so that a screen that closes itself at it (a cropper whose
// upload was refused) leaves the saying and the popup to the screen the user comes back
// to; a popup over a screen that closes goes with it and counts no more.
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Toast.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "shell/base/Openers.h"

class QvRequestReply;

// A screen that asks the server for what it shows. When a request of its met the expired
// sign-in (told through ExpiredSignIn::tellOn, as the shared failure helpers do), the
// piece keeps the screen in mind, and once a user has signed in again (the profile asked
// for has come) the screen asks the server again, if it is still there. A refusal that
// answers an earlier session after a user signed in again has the screen ask again at
// once.
class AsksAgainWhenSignedIn {
public:
    virtual ~AsksAgainWhenSignedIn() = default;
    // Ask the server again for what the screen shows (its first page, its page).
    virtual void askAgainWhenSignedIn() = 0;
};

class ExpiredSignIn : public kit::Object, public LoginViewControllerDelegate {
public:
    // Posted (no object) once a user signed in again after the sign-in expired was said,
    // when the profile has come (or could not be had).
    static constexpr char kSignedInAgainNotification[] = "QvSignedInAgainNotification";

    // Makes the piece of the application context, which from then on says a refusal of
    // the session over the screen on display. The signed-in roots call it.
    static void listen();
    // Says it over the screen that shows `view` and leads that screen to signing in.
    static void tell(const kit::ViewPtr& view);
    // The same for a request that failed with `code` when that is 1004 (true then); the
    // screen that shows `view`, when it is AsksAgainWhenSignedIn, asks again once a user
    // signed in again.
    static bool tellOn(int code, const kit::ViewPtr& view);
    // `then` runs each time a user signed in again, while the returned token lives.
    [[nodiscard]] static kit::NotificationCenter::Token whenSignedInAgain(std::function<void()> then);

    // ---- the sign-in popup ----
    void authSuccess(const std::string& platform) override;
    void registerSuccess() override;
    void findPasswordVC() override;

    std::string className() const override { return "ExpiredSignIn"; }

private:
    static std::shared_ptr<ExpiredSignIn> instance();
    // The screen whose view holds `view` (the nearest controller up the view tree).
    static kit::ViewControllerPtr screenOf(const kit::ViewPtr& view);
    // The popup while it is up in a window.
    static kit::ViewControllerPtr popupShown();
    // The session was refused: said over the top screen of the key window.
    static void tellOnScreenShown();
    // Says it over the screen that shows `view`, now in sight.
    static void sayOver(const kit::ViewPtr& view);
    void offer(const kit::ViewControllerPtr& screen);
    void dismiss();
    void signedIn();
    void openOnScreen(const kit::ViewControllerPtr& next);

    kit::ViewControllerPtr popup_;
    std::weak_ptr<kit::ViewController> host_;  // the screen the popup is over
    bool told_ = false;                        // said, and nobody signed in since
    // The screens whose requests met the expiry, to ask again after the next sign-in.
    std::vector<std::weak_ptr<kit::ViewController>> askAgain_;
    std::weak_ptr<kit::Toast> toast_;          // the saying, while it shows
    std::shared_ptr<QvRequestReply> loginReply_, profileReply_;

    friend struct ExpiredSignInInstance;
};
