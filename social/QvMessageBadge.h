#pragma once
// The unread counts of the messages. Three keys of the user defaults hold them as decimal
// text (an absent key counts as 0): chat messages, greetings and video messages. The
// pollers, the conversation lists and the video-message list write them, and each of
// those writers sets the application icon badge itself from its own total and the
// stored keys. Every change is announced with QvMessageBadgeDidChangeNotification (main
// thread, no object), on which the signed-in home shows the unread total on its message
// tab. Main thread.

#include <cstdint>
#include <string>

inline constexpr char QvMessageBadgeDidChangeNotification[] = "QvMessageBadgeDidChangeNotification";

class QvMessageBadge {
public:
    static constexpr const char* kChatBadgeKey = "UserDefault_ChatBadgeNum";
    static constexpr const char* kHiBadgeKey = "UserDefault_HiBadgeNum";
    static constexpr const char* kVideoBadgeKey = "UserDefault_VideoBadgeNum";

    // The integer value of the key's text; 0 when it is absent.
    static int64_t count(const char* key);
    // Stores the decimal text of `value` under the key.
    static void setCount(const char* key, int64_t value);
    // The application icon badge number.
    static void setIconBadge(int64_t value);
    static void raiseIconBadge(int64_t by);
    // The three keys removed and the icon badge 0 (the user signed out).
    static void removeAll();

    // What the message tab shows for the user: the message centre's four counts added
    // up (unread chat messages of friends, unread received greetings, unread messages
    // of the system account, and the stored video-message count).
    static int64_t unreadTotal(const std::string& userId);
    // Posts QvMessageBadgeDidChangeNotification.
    static void changed();
};
