#include "wallet/PayController.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/ui/Application.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(PayController);

void PayController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "支付");
    std::weak_ptr<PayController> weakMe = std::static_pointer_cast<PayController>(self<kit::ViewController>());
    kit::NotificationCenter::defaultCenter().addObserver(
        static_cast<const kit::Object*>(this), "QVPPurchasedNotification", [weakMe](const kit::Notification&) {
            if (auto me = weakMe.lock()) me->refreshUserInfo();
        });
}

PayController::~PayController() {
    kit::NotificationCenter::defaultCenter().removeObserver(static_cast<const kit::Object*>(this));
}

void PayController::initWithType(int t, int f) {
    type = t;
    flag = f;
}

void PayController::alipayOrder(const std::string& order) {
    auto& app = kit::Application::shared();
    auto windows = app.windows();
    kit::WindowPtr payWindow = windows.empty() ? nullptr : windows.front();
    if (payWindow && !app.canOpenURL("alipay:")) payWindow->setHidden(false);
    std::weak_ptr<PayController> weakMe = std::static_pointer_cast<PayController>(self<kit::ViewController>());
    std::weak_ptr<kit::Window> weakWindow = payWindow;
    kit::sdk::AlipaySDK::defaultService().payOrder(
        order, "zadodeda", [weakMe, weakWindow](const nlohmann::json& result) {
            if (auto w = weakWindow.lock()) w->setHidden(true);
            auto me = weakMe.lock();
            if (me && kit::jsonText(result, "resultStatus") == "9000") me->refreshUserInfo();
        });
}
