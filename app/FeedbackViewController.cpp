/*
 * Shows a form with a text view and a contact field, and turns a press on the send button into a
 * stored chat message plus a request. viewDidLoad styles the outlets and puts the placeholder in;
 * sendFeedback checks the input, saves a local copy, remembers its row id in pendingRowId_ and
 * then sends. The answer comes back through dealWithServerData or onReceiveException, which use
 * that row id to settle the copy's state and then take the progress HUD down.
 */
#include "app/FeedbackViewController.h"

#include "core/requests/SendFeedBackReq.h"
#include "core/store/DBMessage.h"
#include "core/store/QvChatUserService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"

using namespace kit;

KIT_REGISTER_CLASS(FeedbackViewController);

// The feedback text in a tall frame under the top bar, the contact field below it.
static const bool feedbackNib = Nib::registerNib("FeedbackViewController", [](NibContext& nib) {
    // The contact field's top is built from the text view's frame: 66 + 15 = 81, plus 180 of
    // height and a gap of 12, gives 273. A change to the text height has to be made in both
    // frames.
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    auto text = TextView::make({15, 66 + 15, w - 30, 180});
    text->font = Font::system(15);
    text->setBackgroundColor(Color::white());
    auto contact = TextField::make({15, 66 + 15 + 180 + 12, w - 30, 40});
    contact->font = Font::system(15);
    contact->placeholder = "请留下您的手机号或其他联系方式";
    contact->setBackgroundColor(Color::white());
    contact->leftView = View::create({0, 0, 8, 40});  // the text clear of the frame
    contact->leftViewMode = TextFieldViewMode::Always;
    root->addSubview(text);
    root->addSubview(contact);
    // These names must match the ones setOutlet compares, or the two fields stay null.
    nib.outlet("textView", text);
    nib.outlet("textField", contact);
    return std::vector<ObjectPtr>{root};
});

FeedbackViewController::~FeedbackViewController() { sendFeedBackReq.reset(); }

bool FeedbackViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "textView", textView) || bindOutlet(name, object, "textField", textField) ||
           BaseViewController::setOutlet(name, object);
}

void FeedbackViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "问题反馈";
    setCustomViewWithTitle("问题反馈", std::string("发送"), nullptr, Action(&FeedbackViewController::sendFeedback));
    setTextViewStyle();
}

void FeedbackViewController::setTextViewStyle() {
    const Color border = Color::rgb(128, 128, 134);
    if (textView) {
        textView->layer().borderColor = border;
        textView->layer().borderWidth = 1;
        textView->layer().cornerRadius = 5;
        // Without the delegate, textViewDidBeginEditing would not be called and the placeholder
        // would stay in the user's text.
        textView->delegate = self<FeedbackViewController>();
        // The inviting text in light grey, a shade darker than the designers' 213, 213, 217,
        // which stands too faint on the white field (1.45:1) to be read.
        textView->textColor = Color::rgb(199, 199, 204);
    }
    if (textField) {
        textField->layer().borderColor = border;
        textField->layer().borderWidth = 1;
        textField->layer().cornerRadius = 5;
    }
    // Kept as a member because it doubles as the test for an untouched form:
    // textViewDidBeginEditing and sendFeedback both compare the field's text with it.
    defText = "欢迎反馈任何意见和问题!";
    if (textView) textView->setText(defText);
}

void FeedbackViewController::textViewDidBeginEditing(TextView& view) {
    if (view.text() != defText) return;
    view.setText("");
    view.textColor = Color::black();
    view.setNeedsDisplay();
}

void FeedbackViewController::sendFeedback() {
    const std::string content = textView ? textView->text() : std::string();
    const std::string contact = textField ? textField->text() : std::string();
    // The placeholder counts as no text, so an untouched form is refused just like an empty one,
    // before anything is stored or sent.
    if (content.empty() || content == defText || contact.empty()) {
        if (textView) textView->resignFirstResponder();
        Toast::makeToast(view(), kMissingText);
        return;
    }
    // Made on the first send and reused when the user tries again after a failure.
    if (!sendFeedBackReq) {
        sendFeedBackReq = std::make_shared<SendFeedBackReq>();
        sendFeedBackReq->initWithDelegate(self<FeedbackViewController>());
        sendFeedBackReq->cacheType = RequestCacheTypeNone;
    }

    auto copy = std::make_shared<DBMessage>();
    copy->pmId = "";
    copy->targetUserId = systemAccountUserId();
    copy->content = content;
    copy->sendTime = Clock::nowSeconds();
    copy->sendOrReceive = "s";
    copy->pmType = 0;
    copy->isRead = 1;
    copy->sendState = 1;
    copy->userId = QvCurrentUserInfo::getQvUserId();
    QvDBMessageService::sharedInstance()->saveMessage(copy);
    // Read after saveMessage, since the id belongs to the stored row; 0 is kept to mean that no
    // copy awaits an answer.
    pendingRowId_ = copy->rowid;

    auto assistant = std::make_shared<ChatUser>();
    assistant->targetUserId = systemAccountUserId();
    assistant->targetUserVip = "0";
    assistant->targetUserName = kAssistantName;
    assistant->targetUserImage = "";
    QvChatUserService::sharedInstance()->saveUserInfo(assistant);

    QvProgressHUD::showHUDAddedTo(view(), true);
    sendFeedBackReq->sendMessage(systemAccountUserId(), content, 0, std::string(), std::string(kAssistantName),
                                 contact);
}

// Settles a copy once. With row 42 in flight, a success sets row 42 to state 0 and clears the id,
// so a further call returns at the first line.
void FeedbackViewController::markStoredCopy(int64_t sendState) {
    if (pendingRowId_ == 0) return;
    QvDBMessageService::sharedInstance()->updateMessageById(pendingRowId_, sendState);
    pendingRowId_ = 0;
}

void FeedbackViewController::dealWithServerData(const nlohmann::json&, const std::string& type) {
    if (type == SendFeedBackReq::getRequestType() && sendFeedBackReq) {
        if (textView) textView->resignFirstResponder();
        if (sendFeedBackReq->isSucess) {
            markStoredCopy(0);
            std::weak_ptr<FeedbackViewController> weak = self<FeedbackViewController>();
            // The pop is queued on the main queue instead of running inside the request's reply,
            // and the weak pointer makes it do nothing if the screen has gone by then.
            dispatch::main().async([weak] {
                auto screen = weak.lock();
                if (!screen) return;
                if (auto nav = screen->navigationController()) nav->popViewControllerAnimated(true);
            });
        } else {
            // The id is cleared here too, so a new try stores a new row and leaves this one marked
            // as failed.
            markStoredCopy(2);
            Toast::makeToast(viewIfLoaded(), sendFeedBackReq->failMessage.value_or(kRequestDefaultFailMessage));
        }
    }
    ProgressHUD::hideAllHUDsForView(viewIfLoaded(), true);
}

void FeedbackViewController::onReceiveException(const RequestError& error, const std::string& type) {
    if (type == SendFeedBackReq::getRequestType()) markStoredCopy(2);
    ProgressHUD::hideHUDForView(viewIfLoaded(), true);
    QvMessageUi::toastRequestError(viewIfLoaded(), error.code);
}
