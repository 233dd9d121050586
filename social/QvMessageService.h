#pragma once
// The private-message poller: while it runs it asks the message server for new private
// messages (60 s apart at first, less often while polls come back empty), stores each
// new one in the local message store, asks the main server for the profile of every
// partner of a batch (so that the chat-partner store learns names and avatars), adds
// the new chat messages and greetings to the unread counts and the icon badge, and
// announces their arrival (chat first, then greetings).
//
// It runs while a user is signed in: the signed-in home starts it, and it stops by
// itself on QvCurrentUserDidLogoutNotification, removing the badge counts, so that it
// never polls without a user and the next user never sees the last one's counts.
//
// While a chat is on screen (it holds keepFast()) the poller asks at its fastest rate,
// every 10 s, so that an answer shows within seconds; the chat also asks for one poll
// right after each send. When the last chat goes, the poller is back on its schedule:
// the interval its rules (start, back-off, speed-up) have set meanwhile.
// Everything runs on the main thread; the class methods hand over to it.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "social/QvPoller.h"

class GetNewPrivateMessageReq;

// The type of a private message: the stored pmType and the server's "pm_type". The
// server's type 2 is counted, listed, read and deleted together with chat messages;
// PmTypeChatQuery is no stored type but the store's query code for "type 0 or 2".
enum PmType : int32_t {
    PmTypeChat = 0,
    PmTypeGreeting = 1,
    PmTypeChatQuery = 10,
};

// The send state of a stored message (every received message is "sent").
enum MessageSendState : int32_t {
    MessageSendStateSent = 0,
    MessageSendStateSending = 1,
    MessageSendStateFailed = 2,
};

// Posted on the main thread, no object, when a batch brought chat messages / greetings.
inline constexpr char QVPNewPrivateMessageNotificaton[] = "QVPNewPrivateMessageNotificaton";
inline constexpr char QVPNewHiMessageNotificaton[] = "QVPNewHiMessageNotificaton";

class QvMessageService : public kit::Object, public RequestDelegate, public QvPoller<QvMessageService> {
public:
    static constexpr double kInterval = 60;      // after start
    static constexpr double kFastInterval = 10;  // after messages follow many empty polls
    static constexpr double kMaxInterval = 300;
    static constexpr int64_t kPollCount = 100;

    // sharedInstance, start, stop and read: see QvPoller.

    // Nothing while started. Otherwise a repeating 60-second timer; the first poll
    // comes one interval after the start.
    void startRead();
    // Drops the timer and the request; the count of empty polls stays.
    void stopRead();
    // Fires the timer now (one poll; the schedule stays). Nothing while stopped.
    void readNow();
    // Polls every 10 s at most for as long as the returned token lives (a chat on
    // screen); main thread.
    std::shared_ptr<void> keepFast();
    // The interval the rules have set (60 s at the start); the timer runs at it unless a
    // chat is on screen.
    double scheduledInterval() const { return scheduledInterval_; }
    // One poll: up to 100 new messages of the signed-in user.
    void getMessageFromServer();

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    // Nothing: the next tick polls again.
    void onReceiveException(const RequestError& error, const std::string& type) override {}

    bool isStarted = false;
    kit::TimerPtr timer;
    int32_t retryCount = 0;  // empty polls since the last reset; survives stop and start
    std::shared_ptr<GetNewPrivateMessageReq> messageReq;

    std::string className() const override { return "QvMessageService"; }

private:
    // Replaces the timer by a repeating one of `interval` seconds (10 while a chat is on
    // screen).
    void scheduleTimer(double interval);
    // The timer replaced when a chat comes or the last one goes; its next poll no later
    // than the running timer's.
    void retime();
    void releaseFast();
    // The back-off after an empty poll.
    void countEmptyPoll();
    // Stores the batch for `owner`; counts and announces it when `owner` is still the
    // signed-in user and the poller runs.
    void storeBatch(const nlohmann::json& list, const std::string& owner, bool counts);
    static void fetchPartner(const std::string& partnerId);
    // The user whose messages the poll in flight asks for.
    std::string pollUserId_;
    double scheduledInterval_ = kInterval;
    int fastHolders_ = 0;
};
