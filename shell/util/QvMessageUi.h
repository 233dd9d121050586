#pragma once
// What the message, people and wallet screens share in showing things: the toasts of
// request errors, avatars and pictures loaded from trimmed addresses, and the time texts
// of rows.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "shell/base/QvEmptyView.h"

class QvMessageUi {
public:
    // What a failed request shows: the toast "亲,网络异常,请检查配置" when offline (1001),
    // "亲,网络异常,请重试" for a failure (1003); an expired sign-in (1004) is said over the
    // screen of `view`, which is led to signing in (ExpiredSignIn); nothing for other codes.
    static void toastRequestError(const kit::ViewPtr& view, int code);
    // A list request that failed: with items on screen what toastRequestError shows,
    // with none the empty view's network state (offline: check the configuration; a
    // failure: try again); an expired sign-in is said either way.
    static void showListFailure(const kit::ViewPtr& view, int code, bool hasItems, const QvEmptyViewPtr& emptyView);
    // The toast of a failure text (the default failure text when none is given).
    static void toastFailure(const kit::ViewPtr& view, const std::optional<std::string>& text);
    // The address trimmed of blanks and line ends at both ends.
    static std::string trimmed(const std::optional<std::string>& address);
    // Loads the trimmed address into the image view over the named placeholder.
    static void loadImage(const kit::ImageViewPtr& view, const std::optional<std::string>& address,
                          const char* placeholder = "avatar");
    // The time of a conversation or video-message row (seconds since 1970, the device's
    // time zone): "HH:mm" on the day it is now, "MM-dd" earlier in this year, else
    // "yyyy-MM-dd".
    static std::string timeText(int64_t seconds);

    // The nib of a list screen: a screen-sized view holding one table from `top` to
    // `bottom` points above the screen's bottom (clear, without separators, resized with
    // the view), bound to the owner's outlet `outlet`. The table, for the caller to dress.
    static kit::TableViewPtr listScreen(kit::NibContext& nib, std::vector<kit::ObjectPtr>& objects,
                                        const std::string& outlet, double top, double bottom = 0);
};
