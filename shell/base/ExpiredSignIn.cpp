#include "shell/base/ExpiredSignIn.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "core/request/RequestBase.h"
#include "core/request/RequestService.h"
#include "core/requests/LoginReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenBound.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"
#include "shell/base/LoginLayerHost.h"
#include "shell/base/QvRequestReply.h"
#include "shell/base/SignInSteps.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

// The one of the application context; it hears every sign-in from its start.
struct ExpiredSignInInstance {
    std::shared_ptr<ExpiredSignIn> piece = std::make_shared<ExpiredSignIn>();
    ExpiredSignInInstance() {
        std::weak_ptr<ExpiredSignIn> weak = piece;
        NotificationCenter::defaultCenter().addObserver(piece, SignInSteps::kLoginSuccessNotification,
                                                        [weak](const Notification&) {
                                                            if (auto p = weak.lock()) p->signedIn();
                                                        });
        NotificationCenter::defaultCenter().addObserver(piece, RequestService::kSessionRefusedNotification,
                                                        [](const Notification&) { ExpiredSignIn::tellOnScreenShown(); });
    }
};

std::shared_ptr<ExpiredSignIn> ExpiredSignIn::instance() {
    return AppContext::current().get<ExpiredSignInInstance>().piece;
}

void ExpiredSignIn::listen() { instance(); }

void ExpiredSignIn::tellOnScreenShown() {
    // Once this turn is over: a screen that closes itself at the refusal (a cropper whose
    // upload was refused) has closed by then, and the screen the user comes back to is told.
    dispatch::main().async([] {
        auto window = Window::keyWindow();
        auto root = window ? window->rootViewController() : nullptr;
        // The top of what is presented, down through the shown tab and the navigation's top.
        auto shown = root ? root->statusBarController() : nullptr;
        if (shown) tell(shown->viewIfLoaded());
    });
}

ViewControllerPtr ExpiredSignIn::screenOf(const ViewPtr& view) {
    for (auto v = view; v; v = v->superview())
        if (auto screen = v->viewController()) return screen;
    return nullptr;
}

void ExpiredSignIn::tell(const ViewPtr& view) {
    if (!view || !view->window() || QvCurrentUserInfo::sharedInstance().isLogined()) return;
    // Said once the screen is in sight (not while a screen or a page covers it, or its
    // transition runs): the popup goes over the screen the user sees, and stays there.
    screen_bound::whenInSight(view, [](const ViewPtr& over) { sayOver(over); });
}

void ExpiredSignIn::sayOver(const ViewPtr& view) {
    if (!view || !view->window() || QvCurrentUserInfo::sharedInstance().isLogined()) return;
    auto piece = instance();
    // Said already and the popup still up in this window: the user has it before them.
    if (auto shown = piece->told_ ? popupShown() : nullptr; shown && shown->viewIfLoaded()->window() == view->window())
        return;
    piece->told_ = true;
    auto screen = screenOf(view);
    // A page of the older home, or that home itself (the screen shown when a call no page
    // waits for was refused).
    auto home = screen ? LoginLayerHost::parentOf(*screen) : nullptr;
    if (!home) home = std::dynamic_pointer_cast<LoginLayerHost>(screen);
    if (home) {
        home->changeViewByLoginStatus();
        home->showLoginLayer();
    } else if (screen) {
        piece->offer(screen);
    }
    // In the middle of the screen the popup covers, above its card, which takes the lower
    // half.
    auto root = screen ? screen->rootAncestor() : nullptr;
    auto over = root && root->viewIfLoaded() ? root->viewIfLoaded() : view;
    if (auto toast = Toast::makeToast(over, kRequestLoginExpiredMessage, Toast::kDuration, ToastPosition::Center))
        piece->toast_ = toast;
}

bool ExpiredSignIn::tellOn(int code, const ViewPtr& view) {
    if (code != RequestErrorCodeLoginExpired) return false;
    auto screen = screenOf(view);
    if (std::dynamic_pointer_cast<AsksAgainWhenSignedIn>(screen)) {
        if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
            // Kept also when the screen is not on show (nothing is said over it then):
            // signed in again, it asks again all the same.
            auto& kept = instance()->askAgain_;
            std::erase_if(kept, [&](const std::weak_ptr<ViewController>& s) {
                auto alive = s.lock();
                return !alive || alive == screen;
            });
            kept.push_back(screen);
        } else {
            // The refusal of an earlier session, answered after a user signed in again
            // (it signed nobody out): the screen asks again now, for the user signed in.
            std::weak_ptr<ViewController> weak = screen;
            dispatch::main().async([weak] {
                if (auto asks = std::dynamic_pointer_cast<AsksAgainWhenSignedIn>(weak.lock())) asks->askAgainWhenSignedIn();
            });
        }
    }
    tell(view);
    return true;
}

NotificationCenter::Token ExpiredSignIn::whenSignedInAgain(std::function<void()> then) {
    return NotificationCenter::defaultCenter().addObserverForName(
        kSignedInAgainNotification, nullptr, [then = std::move(then)](const Notification&) { then(); });
}

ViewControllerPtr ExpiredSignIn::popupShown() {
    auto* made = AppContext::current().find<ExpiredSignInInstance>();
    if (!made) return nullptr;
    auto& piece = *made->piece;
    auto host = piece.host_.lock();
    if (!host || !piece.popup_ || host->popupViewController() != piece.popup_) return nullptr;
    // Over a screen that closes, it goes with it: the screen the user comes back to has none.
    if (host->isLeaving() || host->rootAncestor()->isLeaving()) return nullptr;
    auto view = piece.popup_->viewIfLoaded();
    return view && view->window() ? piece.popup_ : nullptr;
}

void ExpiredSignIn::offer(const ViewControllerPtr& screen) {
    // One popup at a time in a window; one left in another window goes.
    if (auto shown = popupShown()) {
        auto view = screen->viewIfLoaded();
        if (view && shown->viewIfLoaded()->window() == view->window()) return;
        dismiss();
    }
    if (screen->popupViewController()) return;  // a popup of the screen's own is up
    auto popup = Openers::signInPopup(std::static_pointer_cast<LoginViewControllerDelegate>(self<ExpiredSignIn>()));
    if (!popup) return;
    popup->view()->setBackgroundColor(Color::clear());
    popup_ = popup;
    host_ = screen;
    screen->presentPopupViewController(popup, PopupAnimation::SlideFromBottom);
}

void ExpiredSignIn::dismiss() {
    if (!popupShown()) return;
    if (auto host = host_.lock()) host->dismissPopupViewController(PopupAnimation::SlideFromBottom);
}

// A user signed in (the popup's panels, an outside account, another screen). After the
// expiry was said: the popup goes, the profile is asked for, and the screens hear of it
// once it has come.
void ExpiredSignIn::signedIn() {
    if (!told_ && askAgain_.empty()) return;
    told_ = false;
    dismiss();
    if (auto toast = toast_.lock()) toast->hide();  // it is said no more
    auto request = std::make_shared<UserInfoReq>();
    std::weak_ptr<ExpiredSignIn> weak = self<ExpiredSignIn>();
    // A newer sign-in's profile replaces this one's: the older answer is heard no more.
    profileReply_ = QvRequestReply::make(request, [weak](QvRequestReply& r, const nlohmann::json* data,
                                                         const RequestError* error) {
        auto piece = weak.lock();
        if (!piece || piece->profileReply_.get() != &r) return;
        auto keep = piece->profileReply_;
        piece->profileReply_.reset();
        // Expired once more: the next screen that asks says so again.
        if (error && error->code == RequestErrorCodeLoginExpired) return;
        if (data && r.request->isSucess) CurrentUserProfileCopy(*data);
        NotificationCenter::defaultCenter().post(kSignedInAgainNotification);
        // Taken out first: a screen whose new request meets the expiry again is kept anew.
        auto screens = std::exchange(piece->askAgain_, {});
        for (const auto& kept : screens)
            if (auto asks = std::dynamic_pointer_cast<AsksAgainWhenSignedIn>(kept.lock())) asks->askAgainWhenSignedIn();
    });
    request->getCurrentUserInfo();
}

void ExpiredSignIn::authSuccess(const std::string& platform) {
    auto host = host_.lock();
    auto request = std::make_shared<LoginReq>();
    std::weak_ptr<ExpiredSignIn> weak = self<ExpiredSignIn>();
    std::weak_ptr<ViewController> screen = host;
    auto reply = QvRequestReply::make(request, [weak, screen](QvRequestReply& r, const nlohmann::json* data,
                                                              const RequestError* error) {
        auto piece = weak.lock();
        if (!piece) return;
        auto shown = screen.lock();
        auto view = shown ? shown->viewIfLoaded() : nullptr;
        if (error) return QvMessageUi::toastRequestError(view, error->code);
        if (!r.request->isSucess || !data) return QvMessageUi::toastFailure(view, r.request->failMessage);
        SignInSteps::storeSignedInUser(*data, piece);
    });
    if (!SignInSteps::sendOutsideLogin(*request, platform)) return;
    loginReply_ = reply;
    dismiss();
}

void ExpiredSignIn::registerSuccess() { openOnScreen(Openers::firstProfileSetUp()); }

void ExpiredSignIn::findPasswordVC() { openOnScreen(Openers::findPassword()); }

// The popup goes and `next` is pushed on the screen it was over.
void ExpiredSignIn::openOnScreen(const ViewControllerPtr& next) {
    auto host = host_.lock();
    dismiss();
    auto nav = host ? host->navigationController() : nullptr;
    if (nav && next) nav->pushViewController(next, true);
}
