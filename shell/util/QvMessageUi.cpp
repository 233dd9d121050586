/*
 * Holds display helpers that message-like screens share. Request codes are turned into a toast, an
 * empty-view state or the expired sign-in notice, depending on the code and on whether rows are
 * already showing. The other helpers clean picture addresses before loading, shorten row times and
 * build a bare list screen. Nothing is kept between calls.
 */
#include "shell/util/QvMessageUi.h"

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "core/request/RequestBase.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ExpiredSignIn.h"

void QvMessageUi::toastRequestError(const kit::ViewPtr& view, int code) {
    if (code == RequestErrorCodeOffline) {
        kit::Toast::makeToast(view, "亲,网络异常,请检查配置");
    } else if (code == RequestErrorCodeFailed) {
        kit::Toast::makeToast(view, kRequestDefaultFailMessage);
    } else {
        ExpiredSignIn::tellOn(code, view);
    }
}

void QvMessageUi::showListFailure(const kit::ViewPtr& view, int code, bool hasItems, const QvEmptyViewPtr& emptyView) {
    // An expired sign-in takes this path even for an empty list, because toastRequestError hands
    // it on to ExpiredSignIn. Codes not handled here leave the empty view's status as it was.
    if (hasItems || code == RequestErrorCodeLoginExpired) return toastRequestError(view, code);
    if (!emptyView) return;
    if (code == RequestErrorCodeOffline) emptyView->setCurrentStatus(QvEmptyViewStatusCheckNetwork);
    if (code == RequestErrorCodeFailed) emptyView->setCurrentStatus(QvEmptyViewStatusNetworkError);
}

void QvMessageUi::toastFailure(const kit::ViewPtr& view, const std::optional<std::string>& text) {
    kit::Toast::makeToast(view, text && !text->empty() ? *text : std::string(kRequestDefaultFailMessage));
}

std::string QvMessageUi::trimmed(const std::optional<std::string>& address) {
    if (!address) return {};
    const char* blanks = " \t\r\n\v\f";
    const size_t begin = address->find_first_not_of(blanks);
    if (begin == std::string::npos) return {};
    // The check above proves there is a non-blank character, so the last one is found too. For "
    // a.png\n" begin is 1 and the last is 5, giving 5 characters.
    return address->substr(begin, address->find_last_not_of(blanks) - begin + 1);
}

void QvMessageUi::loadImage(const kit::ImageViewPtr& view, const std::optional<std::string>& address,
                            const char* placeholder) {
    if (!view) return;
    kit::setImageWithURL(view, trimmed(address), kit::Image::named(placeholder));
}

std::string QvMessageUi::timeText(int64_t seconds) {
    const auto day = QvText::yearMonthDay(double(seconds));
    const auto today = QvText::yearMonthDay(double(kit::Clock::nowSeconds()));
    if (day == today) return QvUtil::formatLongDate(seconds, "HH:mm");
    // Only the year is compared here, as the same day has already returned. On 2024-03-05 a row
    // from 2024-03-04 shows "03-04", and one from 2023-03-05 shows "2023-03-05".
    return QvUtil::formatLongDate(seconds, day[0] == today[0] ? "MM-dd" : "yyyy-MM-dd");
}

kit::TableViewPtr QvMessageUi::listScreen(kit::NibContext& nib, std::vector<kit::ObjectPtr>& objects,
                                          const std::string& outlet, double top, double bottom) {
    const double w = kit::Screen::width(), h = kit::Screen::height();
    auto root = kit::View::create({0, 0, w, h});
    // On a screen 667 high, top 64 and bottom 49 leave a table 554 high.
    auto table = kit::TableView::make({0, top, w, h - top - bottom});
    table->setBackgroundColor(kit::Color::clear());
    table->separatorStyle = kit::TableViewCellSeparatorStyle::None;
    table->setAutoresizingMask(kit::Autoresizing::FlexibleWidth | kit::Autoresizing::FlexibleHeight);
    root->addSubview(table);
    nib.outlet(outlet, table);
    objects.push_back(root);
    return table;
}
