/*
 * Gives the rank and wallet screens one look for their buttons and overlays and one reaction to
 * failed requests. The functions keep no state: styling acts on the view passed in, while toasts
 * and alerts are handed on to the shell's helpers.
 */
#include "wallet/WalletUi.h"

#include "core/request/RequestBase.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/Palette.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/QvMessageUi.h"

// Both branches set the same four properties, so a button can be switched back and forth without
// keeping anything of its former state.
void WalletUi::styleFollowButton(kit::Button& button, bool followed) {
    button.layer().cornerRadius = 4;
    button.layer().borderWidth = 1;
    if (followed) {
        const kit::Color grey = palette::darkText;
        button.setBackgroundColor(kit::Color::white());
        button.layer().borderColor = grey;
        button.setTitleColor(grey);
        button.setTitle(std::string("已关注"));
    } else {
        // This is the class's own accent, palette::accent, not wallet_ui::accent(), which returns
        // the deeper one.
        button.setBackgroundColor(accent());
        button.layer().borderColor = accent();
        button.setTitleColor(kit::Color::white());
        button.setTitle(std::string("关注"));
    }
}

void WalletUi::showOverlay(const kit::ViewPtr& overlay, const kit::ViewPtr& host) {
    if (!overlay || !host) return;
    // The frame is in the host's coordinates, so it covers the screen only if the host starts at
    // the screen's origin.
    overlay->setFrame({0, 0, kit::Screen::width(), kit::Screen::height()});
    host->addSubview(overlay);
}

namespace wallet_ui {

kit::Color background() { return palette::background; }

kit::Color accent() { return palette::accentDeep; }

void stylePriceButton(const kit::ButtonPtr& button) {
    if (!button) return;
    button->layer().borderColor = kit::Color::rgb(97, 218, 162);
    button->layer().borderWidth = 1;
    button->layer().cornerRadius = 3;
    button->setTitleColor(kit::Color::rgb(57, 57, 57));
}

void alertRequestError(int code) {
    if (code == RequestErrorCodeOffline) QvUtil_Views::showAlertWithTitle("温馨提示", "亲,网络异常,请检查配置");
    if (code == RequestErrorCodeFailed) QvUtil_Views::showAlertWithTitle("温馨提示", "亲,网络异常,请重试");
}

void toastRequestError(const kit::ViewPtr& view, int code) { QvMessageUi::toastRequestError(view, code); }

void toastFailure(const kit::ViewPtr& view, const std::optional<std::string>& text) {
    QvMessageUi::toastFailure(view, text);
}

bool listAnswered(const kit::ViewPtr& view, const RequestBase& request, bool empty, const QvEmptyViewPtr& emptyView) {
    if (!request.isSucess) {
        toastFailure(view, request.failMessage);
        // A list that already has rows keeps them on failure, and its empty view is left as it
        // was.
        if (empty && emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusNoData);
        return false;
    }
    // Hidden on success even when `empty` is true; a caller that wants "no data" for a page
    // without rows has to set it after this call.
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    return true;
}

}  // namespace wallet_ui
