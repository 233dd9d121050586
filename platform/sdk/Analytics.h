#pragma once
// Stand-in of the analytics SDK: start-up switches, the start with the application
// key, the online parameters, events with a label and page views. Nothing is sent
// anywhere; every call goes into the journal, and events() gives the events back for
// tests.

#include <string>
#include <vector>

namespace kit::sdk {

class Analytics {
public:
    // Report policies of the SDK: real time, batch at start, and the interval policy (6).
    static constexpr int REALTIME = 0;
    static constexpr int BATCH = 1;
    static constexpr int SEND_INTERVAL = 6;

    // Posted on the main thread (no object) after updateOnlineConfig().
    static constexpr const char* OnlineConfigDidFinishedNotification = "OnlineConfigDidFinishedNotification";

    static void setCrashReportEnabled(bool value);
    static void setLogEnabled(bool value);
    static void setEncryptEnabled(bool value);
    static void setAppVersion(const std::string& appVersion);
    // Starts the SDK; an empty key is recorded and leaves the SDK unstarted.
    static void start(const std::string& appKey, int reportPolicy, const std::string& channelId);
    static void updateOnlineConfig();

    static void event(const std::string& eventId);
    static void event(const std::string& eventId, const std::string& label);
    static void beginLogPageView(const std::string& pageName);
    static void endLogPageView(const std::string& pageName);

    static bool isStarted();

    struct Event {
        std::string eventId;
        std::string label;
        bool operator==(const Event&) const = default;
    };
    // Every event since the last reset, in order.
    static std::vector<Event> events();
    // Pages begun and not yet ended, in order of beginning.
    static std::vector<std::string> openPages();
};

}  // namespace kit::sdk
