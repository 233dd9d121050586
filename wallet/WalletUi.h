#pragma once
// What the wallet's screens share in showing things: the background, the price buttons,
// and the toasts and alerts of failed requests.

#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "shell/base/QvEmptyView.h"

class RequestBase;

namespace wallet_ui {

// List backgrounds and separators: RGB 221, 226, 231.
kit::Color background();
// The accent of follow buttons and highlights: RGB 248, 0, 207.
kit::Color accent();
// A price button: border RGB (97, 218, 162) of width 1, corner radius 3, title RGB (57, 57, 57).
void stylePriceButton(const kit::ButtonPtr& button);
// "温馨提示" with "亲,网络异常,请检查配置" (offline) or "亲,网络异常,请重试" (failed); nothing
// for other codes.
void alertRequestError(int code);
// The toast of a failed request (offline / failed); nothing for other codes.
void toastRequestError(const kit::ViewPtr& view, int code);
// The toast of a failure text (the default failure text when none is given).
void toastFailure(const kit::ViewPtr& view, const std::optional<std::string>& text);

// A list's page answer: true when it succeeded (the empty view hidden); otherwise the
// failure toast, and "no data" on an empty list.
bool listAnswered(const kit::ViewPtr& view, const RequestBase& request, bool empty, const QvEmptyViewPtr& emptyView);
// A list request that failed: the toast with rows on screen, else the empty view's
// network state (offline: check the configuration; failed: try again).
void listFailed(const kit::ViewPtr& view, int code, bool empty, const QvEmptyViewPtr& emptyView);

}  // namespace wallet_ui
