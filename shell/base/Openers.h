#pragma once
// How a screen opens a screen of another library without knowing it: the openers.
//
// Each opener is a typed function declared here and provided by the library that owns the
// screen, which registers it at start from a static initialiser (beside the screen's
// class, as classes and nibs are registered): feeds the video page; accounts the user
// page, the sign-in popup and the screens of the sign-in road; social the greeting, the
// user lists, the contact picker and the search; wallet the gift panel, the guard and
// gift-sender lists, recharge and VIP. An opener makes the screen and sets it up as its
// owner's own code did (init, ids, delegate); the caller pushes or presents it. Before a
// provider registered (a program that does not link the owning library) an opener gives
// null.
//
// The interfaces through which an opened screen reports to its opener live here too.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

struct ContactUserBean;

// Told when the video page deleted its video.
class VideoDetailDelegate {
public:
    virtual ~VideoDetailDelegate() = default;
    virtual void deleteVideo(const std::string& videoId) {}
};

// What the sign-in popup reports to the screen that shows it.
class LoginViewControllerDelegate {
public:
    virtual ~LoginViewControllerDelegate() = default;
    // An outside-account sign-in succeeded ("wechat", "sina", "qq", "facebook", "blank"):
    // the owner reads the SDK's account, closes the popup and signs in at the server
    // (SignInSteps::sendOutsideLogin).
    virtual void authSuccess(const std::string& platform) = 0;
    // A registration made in the popup: the owner opens the first profile set-up.
    virtual void registerSuccess() {}
    // The user asks to recover the password.
    virtual void findPasswordVC() {}
};

// Receives the contact picked in the contact list's pick mode.
class ContactInfoDelegate {
public:
    virtual ~ContactInfoDelegate() = default;
    virtual void contactInfo(const std::shared_ptr<ContactUserBean>& contact) = 0;
};

// What the gift panel tells the video page.
class GiftListViewDelegate {
public:
    virtual ~GiftListViewDelegate() = default;
    // A paid gift was accepted: its image (address or name) and price.
    virtual void startGiftAnimate(const std::optional<std::string>& image, const std::optional<std::string>& price) = 0;
    // The free heart was chosen.
    virtual void sendHotHeaderGift() = 0;
};

class Openers {
public:
    // ---- feeds ----
    // The video page of `videoId` (VideoDetailViewController, initWithVideoId:); the
    // referer tag is set first when one is given; `delegate` hears of a deleted video.
    static kit::ViewControllerPtr videoPage(const std::string& videoId, const std::optional<std::string>& referer,
                                            const std::weak_ptr<VideoDetailDelegate>& delegate = {});

    // ---- accounts ----
    // The user page of `userId` (MyInfoDetailedViewController, initWithUserId: and
    // setIsMyInfo:).
    static kit::ViewControllerPtr userPage(const std::string& userId, bool isMine);
    // The sign-in popup (LoginViewController) reporting to `delegate`.
    static kit::ViewControllerPtr signInPopup(const std::weak_ptr<LoginViewControllerDelegate>& delegate);
    // The first screen of password recovery (FindPasswordViewController).
    static kit::ViewControllerPtr findPassword();
    // The first profile set-up after a registration (InitUserProfile).
    static kit::ViewControllerPtr firstProfileSetUp();
    // The mood editor (EditMoodViewController) of `type` (1: it saves the mood itself)
    // over `mood`.
    static kit::ViewControllerPtr moodEditor(int type, const std::string& mood);
    // The signed-in user's own videos (VideoList_ViewController); `justPublished`: opened
    // by the publishing flow, whose end its back button is.
    static kit::ViewControllerPtr ownVideos(const std::string& userId, bool justPublished);

    // ---- social ----
    // The greeting to a user (GreetViewController) with the nickname, avatar and VIP mark
    // it shows.
    static kit::ViewControllerPtr greeting(const std::string& userId, const std::optional<std::string>& nickname,
                                           const std::optional<std::string>& avatar,
                                           const std::optional<std::string>& vip);
    // The fans (`fans`) or the followed users of `userId` (FansAndFollowListViewController).
    static kit::ViewControllerPtr userList(const std::string& userId, bool fans);
    // The contact list in its pick mode (FriendListViewController), telling `delegate`.
    static kit::ViewControllerPtr contactPicker(const std::weak_ptr<ContactInfoDelegate>& delegate);
    // The search of users and videos (SearchViewController).
    static kit::ViewControllerPtr search();

    // ---- wallet ----
    // The guards of a video (`videoId`) or, with an empty one, of the user `userId`
    // (GuardListViewController, initWithVideoAndUserId:userId:).
    static kit::ViewControllerPtr guardList(const std::string& videoId, const std::string& userId);
    // The users who sent gifts to `userId` (SendGiftListViewController).
    static kit::ViewControllerPtr giftSenders(const std::string& userId);
    // The coin recharge page (RechargeViewController).
    static kit::ViewControllerPtr recharge();
    // The VIP centre (VIPCenterViewController) and the VIP price list (BuyVipViewController).
    static kit::ViewControllerPtr vipCentre();
    static kit::ViewControllerPtr vipPurchase();
    // The gift panel (GiftListView) for the video `videoId` of `authorId`: it asks for the
    // catalogue at once and tells `delegate` of each gift; its avatar runs `openOwnPage`,
    // its recharge button `openRecharge`.
    struct GiftPanelHost {
        std::weak_ptr<GiftListViewDelegate> delegate;
        std::function<void()> openOwnPage;
        std::function<void()> openRecharge;
    };
    static kit::ViewPtr giftPanel(const std::string& videoId, const std::string& authorId, GiftPanelHost host);

    // ---- the providers ----
    // Filled once at start by the owning libraries (each sets its own members).
    struct Providers {
        std::function<kit::ViewControllerPtr(const std::string&, const std::weak_ptr<VideoDetailDelegate>&)> videoPage;
        std::function<kit::ViewControllerPtr(const std::string&, bool)> userPage;
        std::function<kit::ViewControllerPtr(const std::weak_ptr<LoginViewControllerDelegate>&)> signInPopup;
        std::function<kit::ViewControllerPtr()> findPassword;
        std::function<kit::ViewControllerPtr()> firstProfileSetUp;
        std::function<kit::ViewControllerPtr(int, const std::string&)> moodEditor;
        std::function<kit::ViewControllerPtr(const std::string&, bool)> ownVideos;
        std::function<kit::ViewControllerPtr(const std::string&, const std::optional<std::string>&,
                                             const std::optional<std::string>&, const std::optional<std::string>&)>
            greeting;
        std::function<kit::ViewControllerPtr(const std::string&, bool)> userList;
        std::function<kit::ViewControllerPtr(const std::weak_ptr<ContactInfoDelegate>&)> contactPicker;
        std::function<kit::ViewControllerPtr()> search;
        std::function<kit::ViewControllerPtr(const std::string&, const std::string&)> guardList;
        std::function<kit::ViewControllerPtr(const std::string&)> giftSenders;
        std::function<kit::ViewControllerPtr()> recharge;
        std::function<kit::ViewControllerPtr()> vipCentre;
        std::function<kit::ViewControllerPtr()> vipPurchase;
        std::function<kit::ViewPtr(const std::string&, const std::string&, GiftPanelHost)> giftPanel;
    };
    // For the providing libraries' registrations: `provide` runs once, at static
    // initialisation, on the shared table. Returns true (for the static's value).
    static bool provide(const std::function<void(Providers&)>& provide);
    // The table as registered (main thread).
    static const Providers& providers();
    // The names of the openers that no library provides (an opener without a provider
    // gives null, and the tap that asked for it does nothing); empty in a program that
    // links every screen library.
    static std::vector<std::string> missingProviders();
};

// Provides the opener `name` of the table from a static initialiser beside the screen's
// class (the variable is named after the opener, so files compiled in one batch never clash):
//   QV_PROVIDE_OPENER(videoPage, [](const std::string& id, ...) { ... });
#define QV_PROVIDE_OPENER(name, ...)                                     \
    [[maybe_unused]] static const bool qvOpener_##name =                 \
        ::Openers::provide([](::Openers::Providers& providers) { providers.name = __VA_ARGS__; })
