#pragma once
// The feedback form: the user's text and a contact, sent to the service's assistant
// account as a private message with a device report. A copy goes first into the local
// message store, in the user's conversation with the assistant, marked as sending; the
// answer marks it sent or failed. A success closes the form; a failure keeps it filled.

#include <cstdint>
#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/ServerDataDelegate.h"

class SendFeedBackReq;

class FeedbackViewController : public BaseViewController, public ServerDataDelegate, public kit::TextViewDelegate {
public:
    static constexpr const char* kAssistantName = "Quvela小秘书";
    static constexpr const char* kMissingText = "内容和联系方式不能为空!";

    std::string className() const override { return "FeedbackViewController"; }
    void init() override { initWithNibName("FeedbackViewController"); }
    ~FeedbackViewController() override;

    // Top bar "问题反馈" with "发送"; the framed fields.
    void viewDidLoad() override;
    void setTextViewStyle();
    // The top bar's right button.
    void sendFeedback();

    // The placeholder leaves the text view when editing begins (only while it is shown).
    void textViewDidBeginEditing(kit::TextView& view) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<kit::TextView> textView;
    std::shared_ptr<kit::TextField> textField;
    std::string defText;
    std::shared_ptr<SendFeedBackReq> sendFeedBackReq;

private:
    // Marks the stored copy of the feedback in flight as sent (0) or failed (2).
    void markStoredCopy(int64_t sendState);
    int64_t pendingRowId_ = 0;
};
