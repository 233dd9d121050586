/*
 * Turns what the hosts report into changes of applicationState, delegate calls and posted
 * notifications. applicationState is the shared guard: launch leaves it Inactive, and the steps
 * after it compare it first, so a repeated event is not announced twice. Incoming addresses and
 * push results take a shorter way, straight to the delegate's hook. A quit request is one flag for
 * the whole process, set by a signal or a call and read by the loops that run the application.
 */
#include "platform/host/Lifecycle.h"

#include <atomic>
#include <csignal>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/sdk/Push.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInPages.h"

namespace kit::host {

namespace {

Application& app() { return Application::shared(); }

void post(const char* name) { NotificationCenter::defaultCenter().post(name); }

// Looks the delegate up at each call instead of keeping it, so a delegate set later is the one
// that hears; without a delegate the event is dropped.
class DelegatePushReceiver : public sdk::PushReceiver {
public:
    void didRegisterUserNotificationSettings(int types) override {
        if (auto d = applicationDelegate()) d->applicationDidRegisterUserNotificationSettings(app(), types);
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override {
        if (auto d = applicationDelegate()) d->applicationDidRegisterForRemoteNotificationsWithDeviceToken(app(), token);
    }
    void didFailToRegisterForRemoteNotificationsWithError(const sdk::Error& error) override {
        if (auto d = applicationDelegate()) d->applicationDidFailToRegisterForRemoteNotificationsWithError(app(), error);
    }
    void didReceiveRemoteNotification(const nlohmann::json& userInfo) override {
        if (auto d = applicationDelegate()) d->applicationDidReceiveRemoteNotification(app(), userInfo);
    }
};

// The receiver the push stand-in holds (weakly) for the application context.
std::shared_ptr<DelegatePushReceiver>& pushReceiver() {
    struct Receiver {
        std::shared_ptr<DelegatePushReceiver> receiver;
    };
    // Kept in the application context, so each context has its own receiver, and it starts out
    // null until connectApplication fills it.
    return AppContext::current().get<Receiver>().receiver;
}

}  // namespace

std::shared_ptr<ApplicationDelegate> applicationDelegate() { return app().delegateAs<ApplicationDelegate>(); }

void connectApplication() {
    // The address arrives here without a sender, so openIncomingURL's default, an empty source
    // application, goes to the delegate.
    app().setIncomingURLHandler([](const std::string& url) { return openIncomingURL(url); });
    // Outside apps return through the incoming-URL handler; their schemes are answered
    // by the stand-ins; stand-in pages show when the settings ask for them.
    sdk::connectStandIns(app());
    // An outside app in front (the chat app's payment page): not active until the user is
    // back, as on the phone.
    sdk::setOutsideAppHandler([](bool inFront) {
        if (inFront) {
            resignActive();
        } else {
            // becomeActive itself asks isOutsideAppInFront, so this call has an effect only when
            // that already answers false.
            becomeActive();
        }
    });
    if (!pushReceiver()) pushReceiver() = std::make_shared<DelegatePushReceiver>();
    sdk::Push::setReceiver(pushReceiver());
}

void disconnectApplication() {
    app().setIncomingURLHandler(nullptr);
    app().setSchemeOpener(nullptr);
    sdk::setApplicationURLHandler(nullptr);
    sdk::setOutsideAppHandler(nullptr);
    sdk::Push::setReceiver({});
}

bool launch(const nlohmann::json& launchOptions) {
    // Set before the hook, so the delegate sees Inactive while it launches. Becoming active is a
    // separate step for the host to take afterwards.
    app().applicationState = ApplicationState::Inactive;
    bool ok = true;
    if (auto d = applicationDelegate()) {
        // Anything but an object, null included, becomes an empty object, so the delegate can look
        // keys up without checking the type.
        nlohmann::json options = launchOptions.is_object() ? launchOptions : nlohmann::json::object();
        ok = d->applicationDidFinishLaunchingWithOptions(app(), options);
    }
    post(UIApplicationDidFinishLaunchingNotification);
    return ok;
}

void becomeActive() {
    if (app().applicationState == ApplicationState::Active) return;
    if (sdk::isOutsideAppInFront()) return;  // the window shows the outside app's page
    // enterForeground leaves the state Inactive, so a return from the background gives the
    // delegate its foreground hook before the active one.
    if (app().applicationState == ApplicationState::Background) enterForeground();
    // The "did" steps change the state before the hook and the notification, so their listeners
    // read the new state. The "will" steps do it last, so theirs still read the old one.
    app().applicationState = ApplicationState::Active;
    if (auto d = applicationDelegate()) d->applicationDidBecomeActive(app());
    post(UIApplicationDidBecomeActiveNotification);
}

void resignActive() {
    if (app().applicationState != ApplicationState::Active) return;
    if (auto d = applicationDelegate()) d->applicationWillResignActive(app());
    post(UIApplicationWillResignActiveNotification);
    app().applicationState = ApplicationState::Inactive;
}

void enterBackground() {
    if (app().applicationState == ApplicationState::Background) return;
    // Does nothing when already Inactive; from Active it gives the delegate the resign hook before
    // the background one.
    resignActive();
    app().applicationState = ApplicationState::Background;
    if (auto d = applicationDelegate()) d->applicationDidEnterBackground(app());
    post(UIApplicationDidEnterBackgroundNotification);
}

void enterForeground() {
    if (app().applicationState != ApplicationState::Background) return;
    if (auto d = applicationDelegate()) d->applicationWillEnterForeground(app());
    post(UIApplicationWillEnterForegroundNotification);
    app().applicationState = ApplicationState::Inactive;
}

void terminate() {
    resignActive();
    if (auto d = applicationDelegate()) d->applicationWillTerminate(app());
    post(UIApplicationWillTerminateNotification);
}

namespace {
// Constant-initialised, so the flag holds its value before any run-time initialiser and no later
// initialiser can overwrite a request.
constinit std::atomic<bool> g_quitRequested{false};
extern "C" void onQuitSignal(int) { requestQuit(); }
}  // namespace

void requestQuit() {
    // The flag goes first: a loop woken before it was set could look, find no request and sleep
    // again.
    g_quitRequested = true;
    RunLoop::main().wakeUp();  // a write(2): safe in a signal handler
}

bool quitRequested() { return g_quitRequested.load(); }
void clearQuitRequest() { g_quitRequested = false; }

// std::signal hands back the handler it replaces, which the destructor restores. Nested objects
// therefore have to end in reverse order, as scopes do, or an older handler comes back too late.
QuitSignals::QuitSignals() {
    oldTerm_ = std::signal(SIGTERM, onQuitSignal);
    oldInt_ = std::signal(SIGINT, onQuitSignal);
}

QuitSignals::~QuitSignals() {
    std::signal(SIGTERM, oldTerm_);
    std::signal(SIGINT, oldInt_);
}

bool openIncomingURL(const std::string& url, const std::string& sourceApplication) {
    auto d = applicationDelegate();
    if (!d) return false;
    nlohmann::json options = nlohmann::json::object();
    options[UIApplicationOpenURLOptionsSourceApplicationKey] = sourceApplication;
    return d->applicationOpenURLOptions(app(), url, options);
}

}  // namespace kit::host
