#pragma once
// What the files of the video page (VideoDetailViewController.cpp and the VideoDetail*.cpp beside it) share
// besides the class: the page's counted events, its number reading, its requests and the
// tutorial's hint views.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/base/ShellStyle.h"

namespace video_detail {

inline constexpr double kVideoDetailBarHeight = 50;
inline constexpr const char* kVideoDetailGuideEvent = "firstVideoGuide";

inline void videoDetailCount(const char* eventId, const std::string& description) {
    sdk::Analytics::event(eventId, "Quvela_" + description);
}

inline int32_t videoDetailWhole(const std::optional<std::string>& text) {
    if (!text) return 0;
    try {
        return int32_t(std::stoll(*text));
    } catch (...) {
        return 0;
    }
}

// A request of the page: made with the page as delegate, kept in `slot`, never
// answered from or stored in the response cache.
template <class R>
R& videoDetailRequest(std::shared_ptr<R>& slot, const std::shared_ptr<RequestDelegate>& page, bool fresh = false) {
    if (!slot || fresh) {
        slot = std::make_shared<R>();
        slot->initWithDelegate(page);
    }
    slot->cacheType = RequestCacheTypeNone;
    return *slot;
}

// A hint of the first-run tutorial: a dark rounded card with a line of text.
inline std::shared_ptr<kit::ImageView> videoDetailHintImage(const std::string& text, const kit::Rect& frame) {
    auto card = kit::ImageView::make();
    card->setFrame(frame);
    card->setBackgroundColor(kit::Color::black().withAlpha(0.7));
    card->layer().cornerRadius = 8;
    card->setUserInteractionEnabled(true);
    auto label = kit::Label::make(text, shell_style::textFont(15));
    label->setTextColor(kit::Color::white());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setFrame({0, 0, frame.width(), frame.height()});
    card->addSubview(label);
    return card;
}

inline std::shared_ptr<kit::Button> videoDetailHintButton(const std::string& text, const kit::Rect& frame) {
    auto bt = kit::Button::make();
    bt->setFrame(frame);
    bt->setBackgroundColor(kit::Color::black().withAlpha(0.7));
    bt->layer().cornerRadius = 8;
    bt->setTitle(text);
    bt->setTitleColor(kit::Color::white());
    bt->titleLabel()->setFont(shell_style::textFont(15));
    return bt;
}

}  // namespace video_detail
