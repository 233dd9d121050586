#pragma once
// What the two message pollers share: one instance each in the application context,
// made on first use, which stops by itself and removes the badge counts when the user
// signs out (QvCurrentUserDidLogoutNotification) and stops when the context ends, and
// the class methods start, stop and read that hand startRead, stopRead and readNow over
// to the main thread without waiting. The poller itself lives on the main thread.
//
//   class QvVideoMessageService : public kit::Object, public QvPoller<QvVideoMessageService> { ... };

#include <memory>
#include <mutex>

#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "social/QvMessageBadge.h"

template <class Service>
class QvPoller {
public:
    static std::shared_ptr<Service> sharedInstance() { return kit::AppContext::current().get<Instance>().service; }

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
    // The poller of the application context.
    struct Instance {
        std::shared_ptr<Service> service = std::make_shared<Service>();
        Instance() {
            std::weak_ptr<Service> weak = service;
            kit::NotificationCenter::defaultCenter().addObserver(
                service, QvCurrentUserDidLogoutNotification, [weak](const kit::Notification&) {
                    if (auto s = weak.lock()) s->stopRead();
                    QvMessageBadge::removeAll();
                });
        }
        void contextWillEnd() { service->stopRead(); }
    };
};
