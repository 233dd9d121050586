#pragma once
// The steps of a completed sign-in that every screen signing a user in takes, whichever
// library it belongs to (the notification, the signed-in user stored from the reply, the
// sign-in request of the outside account the social-share SDK signed in), and the steps
// of a sign-out.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

#include "core/requests/LoginReq.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"

class SignInSteps {
public:
    // Posted on the default centre, with the screen or panel that signed the user in.
    static constexpr const char* kLoginSuccessNotification = "AccountLoginSuccess";

    // The first steps of a completed sign-in or registration: user id, token and
    // nickname of the reply become the signed-in user, who is saved; the common headers
    // are rebuilt, so that the next request carries the new token; "AccountLoginSuccess"
    // is posted with `poster` as its object.
    static void storeSignedInUser(const nlohmann::json& reply, const kit::ObjectPtr& poster);

    // Sends the sign-in of the outside account that the SDK signed in last (its uid,
    // token, nickname, sex, avatar and self-description) as `thirdType`, then forgets
    // that account on the device: its token goes to the server once and is kept
    // nowhere. False, and nothing sent, when the SDK holds no such account.
    static bool sendOutsideLogin(LoginReq& request, const std::string& thirdType);

    // The steps of a sign-out, in their order: every cached reply deleted, the signed-in
    // user removed (which stops the pollers and the upload queue and drops the badge
    // counts), `nav` back at its root, the video-message poller stopped, the icon badge
    // 0. The caller then switches to the signed-out root.
    static void signOut(const std::shared_ptr<kit::NavigationController>& nav);
    // How signOut stops the video-message poller, registered at start by the library
    // that owns it. Returns true (for the static's value).
    static bool setVideoMessageStop(std::function<void()> stop);
};
