#pragma once
// The application delegate: what the process tells the application. Application::run
// makes the delegate from its registered class name, launches it, and the hosts call it
// as the window gains and loses the focus, is minimised and closed, as addresses come
// in from the command line or from outside applications, and as the push stand-in
// registers and delivers remote notifications.
//
// Every hook has a default that does nothing (or, for the address hooks, passes the
// address on to the older form). Hooks run on the main thread.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/sdk/StandIn.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"

namespace kit {

// Launch-option keys.
inline constexpr char UIApplicationLaunchOptionsURLKey[] = "UIApplicationLaunchOptionsURLKey";
inline constexpr char UIApplicationLaunchOptionsSourceApplicationKey[] = "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr char UIApplicationLaunchOptionsRemoteNotificationKey[] =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
// Open-URL option keys.
inline constexpr char UIApplicationOpenURLOptionsSourceApplicationKey[] = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr char UIApplicationOpenURLOptionsAnnotationKey[] = "UIApplicationOpenURLOptionsAnnotationKey";

class ApplicationDelegate : public Responder {
public:
    using Json = nlohmann::json;
    std::string className() const override { return "ApplicationDelegate"; }

    // ---- launch and life cycle ----
    // `launchOptions`: an object, empty for a plain start.
    virtual bool applicationDidFinishLaunchingWithOptions(Application& application, const Json& launchOptions) {
        return true;
    }
    virtual void applicationWillResignActive(Application& application) {}
    virtual void applicationDidEnterBackground(Application& application) {}
    virtual void applicationWillEnterForeground(Application& application) {}
    virtual void applicationDidBecomeActive(Application& application) {}
    virtual void applicationWillTerminate(Application& application) {}

    // ---- incoming addresses ----
    // The newest entry, which the hosts call: by default the same as the form with the
    // source application and annotation.
    virtual bool applicationOpenURLOptions(Application& application, const std::string& url, const Json& options);
    // By default the oldest form.
    virtual bool applicationOpenURLSourceApplicationAnnotation(Application& application, const std::string& url,
                                                              const std::string& sourceApplication,
                                                              const Json& annotation) {
        return applicationHandleOpenURL(application, url);
    }
    virtual bool applicationHandleOpenURL(Application& application, const std::string& url) { return false; }

    // ---- remote notifications (the push stand-in) ----
    virtual void applicationDidRegisterUserNotificationSettings(Application& application, int types) {}
    // `deviceToken`: the raw token bytes.
    virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                            const std::string& deviceToken) {}
    virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                            const sdk::Error& error) {}
    virtual void applicationDidReceiveRemoteNotification(Application& application, const Json& userInfo) {}
};

}  // namespace kit
