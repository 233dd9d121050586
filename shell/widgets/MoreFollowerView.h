#pragma once
// A strip of up to three recommended users with their follow buttons, laid over a user
// centre's content: a dimmed background, and a rounded panel with one slot per user
// (avatar, nickname, intro, follow button). Loaded from the nib "MoreFollowerView". It sends
// nothing itself: it shows what its owner gives it and reports taps.
//
// The slots are found by tag: slot i (from 0) has its avatar at 1001 + 4i, its nickname at
// 1002 + 4i, its intro at 1003 + 4i and its follow button at 1004 + 4i.

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class MoreFollowerDelegate {
public:
    virtual ~MoreFollowerDelegate() = default;
    // A slot's follow button: its tag and the slot's index (the entry of the list shown).
    virtual void followerUserForIndex(long tag, long index) {}
    // The dimmed background was tapped (the owner closes the strip).
    virtual void clickFollowBg() {}
    // A slot's user area was tapped (the owner opens that user's page).
    virtual void redirectUserCenter(long index) {}
};

class MoreFollowerView : public kit::View {
public:
    static constexpr int kSlots = 3;
    static constexpr int kAvatarTag = 1001, kNicknameTag = 1002, kIntroTag = 1003, kFollowTag = 1004;

    std::string className() const override { return "MoreFollowerView"; }
    static std::shared_ptr<MoreFollowerView> loadFromXib();

    std::weak_ptr<MoreFollowerDelegate> delegate;
    void setDelegate(const std::weak_ptr<MoreFollowerDelegate>& d) { delegate = d; }

    std::shared_ptr<kit::Button> moreFollowerBg;
    std::shared_ptr<kit::View> moreFollowerWrap;
    std::shared_ptr<kit::View> moreFollower;
    std::shared_ptr<kit::Label> userNick;
    std::shared_ptr<kit::ImageView> userAvatar;

    // The panel's corners of 5 points.
    void awakeFromNib() override;
    // Fills one slot per entry ("avatar_url", "nickname", "intro"); entries beyond the
    // slots change nothing, slots beyond the entries stay as they are.
    void setFollowerDate(const nlohmann::json& users);

    // Actions.
    void clickFollowBg(kit::Button* sender);
    void followerBtn(kit::Button* sender);
    void recommentOne(kit::Button* sender) { redirectUserCenter(0); }
    void recommentTwo(kit::Button* sender) { redirectUserCenter(1); }
    void recommentThree(kit::Button* sender) { redirectUserCenter(2); }
    void redirectUserCenter(long index);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
