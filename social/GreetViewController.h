#pragma once
// The greeting: the signed-in user writes a few words (at most 120 characters, also when
// pasted) to the user whose page is open. The greeting is stored as a sent message of
// the greeting type (sending, then sent or failed by its answer), the greeted user goes
// into the chat-partner store, and the text goes to the message server. Pushed by the
// user page after the setters.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "shell/base/BaseViewController.h"

class QvMessageSend;

class GreetViewController : public BaseViewController, public kit::TextViewDelegate {
public:
    static constexpr size_t kMaxLength = 120;  // UTF-16 units

    std::string className() const override { return "GreetViewController"; }
    void init() override { initWithNibName("GreetViewController"); }

    void setTargetUserId(const std::string& value) { targetUserId = value; }
    void setTargetNickname(const std::optional<std::string>& value) { targetNickname = value; }
    void setTargetVip(const std::optional<std::string>& value) { targetVip = value; }
    void setTargetImageUrl(const std::optional<std::string>& value) { targetImageUrl = value; }

    // Top bar "打招呼" with "发送"; the frame around the text.
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    // The top bar's right button.
    void sendGreet();

    // Placeholder shown while the text is empty; a change that would make the text
    // longer than 120 characters leaves the first 120 of the changed text.
    bool shouldChangeTextInRange(kit::TextView& view, kit::TextRange range, const std::string& replacement) override;
    void textViewDidChange(kit::TextView& view) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::string targetUserId;
    std::optional<std::string> targetNickname;
    std::optional<std::string> targetVip;
    std::optional<std::string> targetImageUrl;
    std::shared_ptr<QvMessageSend> sendMessage;  // the latest greeting sent

    std::shared_ptr<kit::TextView> textView;
    std::shared_ptr<kit::Label> plactContentTv;
    std::shared_ptr<kit::ImageView> bgIv;

private:
    void greetAnswered(const QvMessageSend& send);
};
