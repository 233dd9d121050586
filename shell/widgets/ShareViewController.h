#pragma once
// The share panel: six targets with captions (the chat app's timeline and a chat, the
// microblog, QQ, QQ Zone, copying the link). It reports the tapped button's tag
// (3001 to 3006) to its delegate; what is shared is the owner's work. The chat-app
// targets are hidden when the chat app is missing, the QQ targets when QQ is, and the
// rest close up. Loaded from the nib "ShareViewController".

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/base/BaseViewController.h"

class ShareViewControllerDelegate {
public:
    virtual ~ShareViewControllerDelegate() = default;
    virtual void shareWithType(long type) = 0;
};

class ShareViewController : public BaseViewController {
public:
    enum ShareType : long {
        kShareWeixinTimeline = 3001,
        kShareWeixinSession = 3002,
        kShareSina = 3003,
        kShareQQ = 3004,
        kShareQQZone = 3005,
        kShareCopy = 3006,
    };

    std::string className() const override { return "ShareViewController"; }

    std::weak_ptr<kit::View> topView;
    std::weak_ptr<kit::View> contentView;
    std::weak_ptr<kit::Button> weixinBt;
    std::weak_ptr<kit::Label> weixinLabel;
    std::weak_ptr<kit::Button> weixinFriendBt;
    std::weak_ptr<kit::Label> weixinFriendLabel;
    std::weak_ptr<kit::Button> sinaBt;
    std::weak_ptr<kit::Label> sinaLabel;
    std::weak_ptr<kit::Button> qqBt;
    std::weak_ptr<kit::Label> qqLabel;
    std::weak_ptr<kit::Button> qqZoneBt;
    std::weak_ptr<kit::Label> qqZoneLabel;
    std::weak_ptr<kit::Button> mCopyBt;
    std::weak_ptr<kit::Label> mCopyLabel;
    std::weak_ptr<ShareViewControllerDelegate> delegate;

    // The top part's two top corners and the body's two bottom corners rounded to 8
    // points, then initView.
    void viewDidLoad() override;
    // Adapts the panel to the installed apps.
    void initView();
    // Tells the delegate the button's tag.
    void clickPageBt(kit::Button* sender);
    void setDelegate(const std::weak_ptr<ShareViewControllerDelegate>& d) { delegate = d; }

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;
};

using ShareViewControllerPtr = std::shared_ptr<ShareViewController>;
