#pragma once
// What the two message pollers share: one instance each, made on first use, which stops
// by itself and removes the badge counts when the user signs out
// (QvCurrentUserDidLogoutNotification), and the class methods start, stop and read that
// hand startRead, stopRead and readNow over to the main thread without waiting.
//
//   class QvVideoMessageService : public kit::Object, public QvPoller<QvVideoMessageService> { ... };

#include <memory>
#include <mutex>

#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "social/QvMessageBadge.h"

template <class Service>
class QvPoller {
public:
    static std::shared_ptr<Service> sharedInstance() {
        std::lock_guard lock(mutex_);
        if (!instance_) {
            instance_ = std::make_shared<Service>();
            std::weak_ptr<Service> weak = instance_;
            kit::NotificationCenter::defaultCenter().addObserver(
                instance_, QvCurrentUserDidLogoutNotification, [weak](const kit::Notification&) {
                    if (auto service = weak.lock()) service->stopRead();
                    QvMessageBadge::removeAll();
                });
        }
        return instance_;
    }

    // Stops the poller and forgets it (the next sharedInstance() is new).
    static void resetForTests() {
        std::shared_ptr<Service> old;
        {
            std::lock_guard lock(mutex_);
            old.swap(instance_);
        }
        if (old) old->stopRead();
    }

    static void start() {
        kit::dispatch::runOnMain([] { sharedInstance()->startRead(); }, false);
    }
    static void stop() {
        kit::dispatch::runOnMain([] { sharedInstance()->stopRead(); }, false);
    }
    static void read() {
        kit::dispatch::runOnMain([] { sharedInstance()->readNow(); }, false);
    }

private:
    static inline std::mutex mutex_;
    static inline std::shared_ptr<Service> instance_;
};
