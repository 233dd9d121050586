/*
 * Keeps one table of functions that make screens and forwards each request for a screen to the
 * function registered for it. Owning libraries write their functions into the table through
 * provide() during static initialisation; later calls look them up in the same table and hand back
 * the result, or null while the slot is empty. Apart from the video page, which also sets a
 * referer, the openers add nothing of their own, so callers must be ready for null.
 */
#include "shell/base/Openers.h"

#include "core/config/QvConfigService.h"

namespace {

// A function-local static is built on the first call. Registrations run from static initialisers
// in other source files, whose order is not fixed between files, so a table at namespace scope
// could be written to before it was constructed.
Openers::Providers& table() {
    static Openers::Providers providers;
    return providers;
}

// The provider's answer, or null while none is registered.
template <class Fn, class... Args>
auto callProvider(const Fn& fn, Args&&... args) -> decltype(fn(std::forward<Args>(args)...)) {
    // Calling an empty std::function throws std::bad_function_call; this test turns that case into
    // null. The return type follows fn, so one template serves both view controllers and views.
    if (!fn) return nullptr;
    return fn(std::forward<Args>(args)...);
}

}  // namespace

// Runs the callback at once and keeps nothing of it. When two callbacks assign the same member,
// the later one replaces the earlier.
bool Openers::provide(const std::function<void(Providers&)>& provide) {
    provide(table());
    return true;
}

const Openers::Providers& Openers::providers() { return table(); }

// The names come back in the order of the need() lines. The size check relies on std::function
// having one size whatever its signature: a new member changes the sum, so raise 17 and add its
// need() line together.
std::vector<std::string> Openers::missingProviders() {
    // Every member of Providers: one added there is added here too, or this fails to build.
    static_assert(sizeof(Providers) == 17 * sizeof(std::function<void()>),
                  "every opener of Providers is listed in Openers::missingProviders()");
    const Providers& p = table();
    std::vector<std::string> missing;
    auto need = [&missing](const char* name, const auto& provider) {
        if (!provider) missing.emplace_back(name);
    };
    need("videoPage", p.videoPage);
    need("userPage", p.userPage);
    need("signInPopup", p.signInPopup);
    need("findPassword", p.findPassword);
    need("firstProfileSetUp", p.firstProfileSetUp);
    need("moodEditor", p.moodEditor);
    need("ownVideos", p.ownVideos);
    need("greeting", p.greeting);
    need("userList", p.userList);
    need("contactPicker", p.contactPicker);
    need("search", p.search);
    need("guardList", p.guardList);
    need("giftSenders", p.giftSenders);
    need("recharge", p.recharge);
    need("vipCentre", p.vipCentre);
    need("vipPurchase", p.vipPurchase);
    need("giftPanel", p.giftPanel);
    return missing;
}

kit::ViewControllerPtr Openers::videoPage(const std::string& videoId, const std::optional<std::string>& referer,
                                          const std::weak_ptr<VideoDetailDelegate>& delegate) {
    auto page = callProvider(table().videoPage, videoId, delegate);
    // Runs only when a page was made, so a missing provider leaves the earlier referer in place,
    // as does a call that gives none. A referer that is present but empty is still set.
    if (page && referer) QvConfigService::setReferer(*referer);
    return page;
}

kit::ViewControllerPtr Openers::userPage(const std::string& userId, bool isMine) {
    return callProvider(table().userPage, userId, isMine);
}

kit::ViewControllerPtr Openers::signInPopup(const std::weak_ptr<LoginViewControllerDelegate>& delegate) {
    return callProvider(table().signInPopup, delegate);
}

kit::ViewControllerPtr Openers::findPassword() { return callProvider(table().findPassword); }

kit::ViewControllerPtr Openers::firstProfileSetUp() { return callProvider(table().firstProfileSetUp); }

kit::ViewControllerPtr Openers::moodEditor(int type, const std::string& mood) {
    return callProvider(table().moodEditor, type, mood);
}

kit::ViewControllerPtr Openers::ownVideos(const std::string& userId, bool justPublished) {
    return callProvider(table().ownVideos, userId, justPublished);
}

kit::ViewControllerPtr Openers::greeting(const std::string& userId, const std::optional<std::string>& nickname,
                                         const std::optional<std::string>& avatar,
                                         const std::optional<std::string>& vip) {
    return callProvider(table().greeting, userId, nickname, avatar, vip);
}

kit::ViewControllerPtr Openers::userList(const std::string& userId, bool fans) {
    return callProvider(table().userList, userId, fans);
}

kit::ViewControllerPtr Openers::contactPicker(const std::weak_ptr<ContactInfoDelegate>& delegate) {
    return callProvider(table().contactPicker, delegate);
}

kit::ViewControllerPtr Openers::search() { return callProvider(table().search); }

kit::ViewControllerPtr Openers::guardList(const std::string& videoId, const std::string& userId) {
    return callProvider(table().guardList, videoId, userId);
}

kit::ViewControllerPtr Openers::giftSenders(const std::string& userId) {
    return callProvider(table().giftSenders, userId);
}

kit::ViewControllerPtr Openers::recharge() { return callProvider(table().recharge); }

kit::ViewControllerPtr Openers::vipCentre() { return callProvider(table().vipCentre); }

kit::ViewControllerPtr Openers::vipPurchase() { return callProvider(table().vipPurchase); }

// host is moved through to the provider's by-value parameter, so its two closures are not copied
// on the way.
kit::ViewPtr Openers::giftPanel(const std::string& videoId, const std::string& authorId, GiftPanelHost host) {
    return callProvider(table().giftPanel, videoId, authorId, std::move(host));
}
