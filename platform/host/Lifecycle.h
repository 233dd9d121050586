#pragma once
// The application's life cycle as the hosts drive it: launch, active, inactive,
// background, termination, incoming addresses and remote notifications. Each step calls
// the delegate's hook first and then posts the platform's notification on the default
// centre (PlatformNotifications.h); steps that would not change the state do nothing,
// and a jump (active to background, background to active) passes through inactive.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kit {
class ApplicationDelegate;
}

namespace kit::host {

// The application's delegate when it is an ApplicationDelegate.
std::shared_ptr<ApplicationDelegate> applicationDelegate();

// Connects the application to the delegate and the stand-ins: addresses of the own
// schemes and those returned by outside-app stand-ins go to openIncomingURL, other
// schemes are answered by the stand-ins (sdk::connectStandIns), an outside app in front
// (sdk::setOutsideAppHandler) makes the application inactive until the user is back, and
// the push stand-in's registration results and notifications reach the delegate. Safe to
// call more than once.
void connectApplication();
// Undoes connectApplication (tests).
void disconnectApplication();

// Calls applicationDidFinishLaunchingWithOptions and posts the launch notification;
// returns the delegate's answer (true without a delegate).
bool launch(const nlohmann::json& launchOptions);
// Nothing while an outside app is in front (sdk::isOutsideAppInFront): the user is not
// back yet.
void becomeActive();
void resignActive();
void enterBackground();
void enterForeground();
void terminate();

// Hands an address to the delegate's open-URL hook; false without a delegate.
bool openIncomingURL(const std::string& url, const std::string& sourceApplication = "");

// A quit asked for from outside the application's own steps: SIGTERM or SIGINT while
// Application::run runs (QuitSignals), or a call. The hosts see it at their next turn
// (the main loop is woken) and end as when the window is closed or a script says `quit`:
// the application terminates and its context ends in order. Safe in a signal handler.
void requestQuit();
bool quitRequested();
// Forgets a quit asked for (a new run).
void clearQuitRequest();

// While it lives, SIGTERM and SIGINT ask for the quit instead of ending the process at
// once; the handlers before it come back at its end.
class QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void (*oldTerm_)(int);
    void (*oldInt_)(int);
};

}  // namespace kit::host
