#pragma once
// The pay screen: coins or VIP through the chat platform's pay or the payment vendor. A
// successful payment (QVPPurchasedNotification) reloads the signed-in user.
// For now a plain page with its title.

#include <memory>
#include <string>

#include "shell/base/BaseViewController.h"

class PayController : public BaseViewController {
public:
    std::string className() const override { return "PayController"; }
    void viewDidLoad() override;
    ~PayController() override;

    void initWithType(int type, int flag);
    // Pays the server-signed order through the payment vendor. Without the vendor's app
    // its web payment page is drawn into the application's first window, shown for the
    // payment and hidden again when it ends.
    void alipayOrder(const std::string& order);
    // Reloads the signed-in user after a payment.
    void refreshUserInfo() { ++refreshCount; }
    int type = 0;
    int flag = 0;
    int refreshCount = 0;
};
