#pragma once
// What the rank and wallet screens share in showing things: the toasts and alerts of
// failed requests, the follow and price buttons' looks, the overlays' frame, the colours.

#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "shell/base/Palette.h"
#include "shell/base/QvEmptyView.h"

class WalletUi {
public:
    // Corners 4, border 1: "已关注" white with grey (74, 74, 74), else "关注" in white on the
    // accent (255, 6, 216).
    static void styleFollowButton(kit::Button& button, bool followed);
    // Met conditions and successful records: "#69bc44"; unmet and failed ones: red.
    static kit::Color doneColor() { return kit::Color::hex("#69bc44"); }
    static kit::Color failedColor() { return kit::Color::rgb(255, 0, 0); }
    // The wallet's accent: red 1.0, green 6/255, blue 216/255.
    static kit::Color accent() { return palette::accent; }
    // The grey of the wallet's captions and borders: 121/255, 120/255, 120/255.
    static kit::Color captionGrey() { return kit::Color::rgb(121, 120, 120); }
    // Puts an overlay over the whole screen on top of `host`.
    static void showOverlay(const kit::ViewPtr& overlay, const kit::ViewPtr& host);
};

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
// What a failed request shows: the toast of offline (1001) or a failure (1003), the
// expired sign-in (1004) said and the screen led to signing in; nothing for other codes.
void toastRequestError(const kit::ViewPtr& view, int code);
// The toast of a failure text (the default failure text when none is given).
void toastFailure(const kit::ViewPtr& view, const std::optional<std::string>& text);

// A list's page answer: true when it succeeded (the empty view hidden); otherwise the
// failure toast, and "no data" on an empty list.
bool listAnswered(const kit::ViewPtr& view, const RequestBase& request, bool empty, const QvEmptyViewPtr& emptyView);
}  // namespace wallet_ui
