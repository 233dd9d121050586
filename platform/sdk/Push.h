#pragma once
// Stand-in of the platform's remote notifications: registration of the notification
// settings, registration for remote notifications (a 32-byte device token, the same
// for one data root, or a failure), and the injection of notifications (a dictionary
// with "aps" and "extra"): as the launch option of the next start, or delivered to
// the running application. Registration with the outside push relay is the
// application's own HTTP call, not part of this stand-in.
//
// The host (kit::Application) installs a PushReceiver that forwards to the
// application delegate, and asks launchNotification() for the launch options.
// Notifications reach a running application through deliver() (tests), through files
// dropped into the inbox folder while the inbox is watched, and at start through the
// command-line options "--push JSON" and "--push-file PATH".

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/StandIn.h"

namespace kit::sdk {

enum UserNotificationType {
    UserNotificationTypeNone = 0,
    UserNotificationTypeBadge = 1,
    UserNotificationTypeSound = 2,
    UserNotificationTypeAlert = 4,
};

class PushReceiver {
public:
    virtual ~PushReceiver() = default;
    virtual void didRegisterUserNotificationSettings(int types) {}
    // `deviceToken`: 32 raw bytes.
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& deviceToken) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(const Error& error) {}
    virtual void didReceiveRemoteNotification(const nlohmann::json& userInfo) {}
};

class Push {
public:
    static void setReceiver(std::weak_ptr<PushReceiver> receiver);

    // Asks for permission to show `types`; the receiver hears the granted types on
    // the main thread.
    static void registerUserNotificationSettings(int types);
    // The granted types of the last registration (0 before any).
    static int currentUserNotificationSettings();
    // Asks for a device token; the receiver hears the token or the failure on the main
    // thread.
    static void registerForRemoteNotifications();
    static void unregisterForRemoteNotifications();
    static bool isRegisteredForRemoteNotifications();

    // The device token of this data root (32 bytes), made once and kept.
    static std::string deviceToken();
    // The platform's text form of token data: "<" + hex in groups of 8 digits
    // separated by blanks + ">".
    static std::string tokenDescription(const std::string& tokenBytes);

    // The remote notification the application was launched with, if any.
    static std::optional<nlohmann::json> launchNotification();
    static void setLaunchNotification(const nlohmann::json& userInfo);
    // Takes "--push JSON" and "--push-file PATH" out of `arguments` and keeps the
    // notification as the launch option. False when an option was malformed (it is
    // removed all the same).
    static bool takeLaunchArguments(std::vector<std::string>& arguments);

    // Delivers a notification to the running application (receiver, main thread).
    static void deliver(const nlohmann::json& userInfo);

    // <data root>/sdk/push/inbox: each "*.json" file dropped there is delivered and
    // removed while the inbox is watched. Watching (inotify, on a thread of its own)
    // delivers what is there already and then each file as soon as it is written and
    // closed or moved in; the running application watches from launch to exit. False
    // when the folder cannot be watched.
    static std::string inboxFolder();
    static bool watchInbox();
    static void stopWatchingInbox();
    static bool isWatchingInbox();
    // Delivers what is in the inbox now; returns how many notifications went out.
    static size_t drainInbox();
};

struct PushScript {
    bool registrationSucceeds = true;
    std::string errorDescription = "未能获取推送令牌";
    int grantedTypes = -1;  // -1: every type asked for is granted
    double delay = 0;
};

PushScript& pushScript();

}  // namespace kit::sdk
