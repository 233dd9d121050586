#pragma once
// The video-message poller: while it runs it asks the main server every 120 seconds how
// many video messages (notices about the user's videos) wait, and keeps that number
// under the video badge key (a count of 0 leaves the earlier one). It does not touch
// the icon badge. Like the private-message poller it runs while a user is signed in:
// the signed-in home starts it, and it stops on QvCurrentUserDidLogoutNotification,
// removing the badge counts. Main thread; the class methods hand over to it.

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "social/QvPoller.h"

// Posted on the main thread, no object, when a poll found video messages waiting.
inline constexpr char QVPNewVideoMessageNotificaton[] = "QVPNewVideoMessageNotificaton";

class QvVideoMessageService : public kit::Object, public QvPoller<QvVideoMessageService> {
public:
    static constexpr double kInterval = 120;
    // The video-message count is the "count" of this element of "badge_list".
    static constexpr size_t kVideoBadgeIndex = 3;

    // sharedInstance, start, stop and read: see QvPoller.

    // Nothing while started. Otherwise one poll now, then every 120 seconds.
    void startRead();
    void stopRead();
    // Fires the timer now; nothing while stopped.
    void readNow();
    // One poll of "%@/badges" on the main server.
    void getVideoMessage();

    bool isStarted = false;
    kit::TimerPtr timer;

    std::string className() const override { return "QvVideoMessageService"; }
};
