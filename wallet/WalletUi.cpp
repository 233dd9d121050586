#include "wallet/WalletUi.h"

#include "core/request/RequestBase.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"

void WalletUi::toastRequestError(const kit::ViewPtr& view, int code, bool loginExpired) {
    if (code == RequestErrorCodeOffline) {
        kit::Toast::makeToast(view, "亲,网络异常,请检查配置");
    } else if (code == RequestErrorCodeFailed) {
        kit::Toast::makeToast(view, kRequestDefaultFailMessage);
    } else if (code == RequestErrorCodeLoginExpired && loginExpired) {
        kit::Toast::makeToast(view, "亲,登录过期,请重新登录");
    }
}

void WalletUi::styleFollowButton(kit::Button& button, bool followed) {
    button.layer().cornerRadius = 4;
    button.layer().borderWidth = 1;
    if (followed) {
        const kit::Color grey = kit::Color::rgb(74, 74, 74);
        button.setBackgroundColor(kit::Color::white());
        button.layer().borderColor = grey;
        button.setTitleColor(grey);
        button.setTitle(std::string("已关注"));
    } else {
        button.setBackgroundColor(accent());
        button.layer().borderColor = accent();
        button.setTitleColor(kit::Color::white());
        button.setTitle(std::string("关注"));
    }
}

void WalletUi::showOverlay(const kit::ViewPtr& overlay, const kit::ViewPtr& host) {
    if (!overlay || !host) return;
    overlay->setFrame({0, 0, kit::Screen::width(), kit::Screen::height()});
    host->addSubview(overlay);
}
