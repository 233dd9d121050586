#pragma once
// What the rank and wallet screens share in showing things: the toasts of failed
// requests, the follow button's two looks, the overlays' frame, the record colours.

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

class WalletUi {
public:
    // "亲,网络异常,请检查配置" offline (1001), "亲,网络异常,请重试" for a failure (1003),
    // with `loginExpired` "亲,登录过期,请重新登录" for an expired login (1004); nothing
    // for other codes.
    static void toastRequestError(const kit::ViewPtr& view, int code, bool loginExpired = false);
    // Corners 4, border 1: "已关注" white with grey (74, 74, 74), else "关注" in white on the
    // accent (255, 6, 216).
    static void styleFollowButton(kit::Button& button, bool followed);
    // Met conditions and successful records: "#69bc44"; unmet and failed ones: red.
    static kit::Color doneColor() { return kit::Color::hex("#69bc44"); }
    static kit::Color failedColor() { return kit::Color::rgb(255, 0, 0); }
    // The wallet's accent: red 1.0, green 6/255, blue 216/255.
    static kit::Color accent() { return kit::Color::rgb(255, 6, 216); }
    // The grey of the wallet's captions and borders: 121/255, 120/255, 120/255.
    static kit::Color captionGrey() { return kit::Color::rgb(121, 120, 120); }
    // Puts an overlay over the whole screen on top of `host`.
    static void showOverlay(const kit::ViewPtr& overlay, const kit::ViewPtr& host);
};
