#pragma once
// The one object of a payment client in the application context (the chat platform's
// pay client, its device-signed variant, the payment vendor's trade). A payment belongs
// to the user who started it: a sign-out (QvCurrentUserDidLogoutNotification, on the
// main thread like the payments themselves) calls the client's signedOut(), which ends
// the payment under way and forgets its values, so that no answer of it continues, and
// nothing of it reaches, whoever signs in next. A new context starts with a new client.

#include <memory>

#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/NotificationCenter.h"

template <class T>
struct PaymentInstance {
    std::shared_ptr<T> client = std::make_shared<T>();

    PaymentInstance() {
        std::weak_ptr<T> weak = client;
        kit::NotificationCenter::defaultCenter().addObserver(client, QvCurrentUserDidLogoutNotification,
                                                             [weak](const kit::Notification&) {
                                                                 if (auto c = weak.lock()) c->signedOut();
                                                             });
    }

    // The client of the context in force.
    static std::shared_ptr<T> current() { return kit::AppContext::current().get<PaymentInstance<T>>().client; }
};
