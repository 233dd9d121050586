/*
 * Edits one short text and holds it to the limit when it is loaded, changed and handed on. "完成"
 * runs clickPageBt, which either passes the text to the delegate and closes at once, or sends it
 * to the server and leaves the closing to dealWithServerData. In the second case a progress
 * overlay covers the wait; it is taken down on success, on failure and on an exception.
 */
#include "accounts/EditMoodViewController.h"

#include "accounts/EditUserProfile.h"
#include "core/requests/UpdateProfileReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "shell/base/HeadView.h"
#include "shell/base/Openers.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"

KIT_REGISTER_CLASS(EditMoodViewController);
// Type and text are set before the editor is returned, so they are in place when its view loads.
// No delegate is set here; a type other than 1 needs one for the text to arrive anywhere.
QV_PROVIDE_OPENER(moodEditor, [](int type, const std::string& mood) {
    auto editor = std::make_shared<EditMoodViewController>();
    editor->initWithNibName("EditMoodViewController");
    editor->setType(type);
    editor->setMoodText(mood);
    return std::static_pointer_cast<kit::ViewController>(editor);
});

using namespace kit;

// Under the top bar: the editor on a white card.
static const bool editMoodNib = Nib::registerNib("EditMoodViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    // The editor ends 175 below the top bar and the hint starts at 180, which leaves a gap of 5.
    auto editor = TextView::make({15, HeadView::kHeight + 15, w - 30, 160});
    editor->setBackgroundColor(Color::white());
    editor->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto hint = Label::make("最多120个字", shell_style::textFont(12));
    hint->setTextColor(shell_style::secondaryTextColor());
    hint->setTextAlignment(TextAlignment::Right);
    hint->setFrame({15, HeadView::kHeight + 180, w - 30, 20});
    root->addSubview(editor);
    root->addSubview(hint);
    nib.outlet("view", root);
    nib.outlet("moodTextView", editor);
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<EditMoodViewController> EditMoodViewController::me() {
    return self<EditMoodViewController>();
}

bool EditMoodViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "moodTextView", moodTextView) || BaseViewController::setOutlet(name, o);
}

void EditMoodViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The text is cut here because the delegate that watches the length is attached only later, in
    // setTextViewStyle.
    if (auto editor = moodTextView.lock()) editor->setText(limited(moodText));
    setCustomViewWithTitle("设置心情", std::string("完成"), nullptr, Action(&EditMoodViewController::clickPageBt));
    setTextViewStyle();
    automaticallyAdjustsScrollViewInsets = false;
}

void EditMoodViewController::setTextViewStyle() {
    auto editor = moodTextView.lock();
    if (!editor) return;
    editor->delegate = std::static_pointer_cast<TextViewDelegate>(me());
    editor->layer().borderColor = Color::gray();
    editor->layer().borderWidth = 1;
    editor->layer().cornerRadius = 5;
}

std::string EditMoodViewController::limited(const std::string& text) { return text::prefixUtf16(text, kMaxLength); }

// Works out the text as it would be after the change. True lets the view make the change itself,
// also when replace gives no result. Past the limit the cut text is set here and the answer is
// false, or the view would insert the replacement again. With 118 units, pasting 5 at the end
// makes 123 and keeps the first 2 of them; the cut falls at the end of the whole text, so an
// insert in the middle pushes out the tail.
bool EditMoodViewController::shouldChangeTextInRange(TextView& view, TextRange range, const std::string& replacement) {
    auto result = text::replace(view.text(), range, replacement);
    if (!result || text::utf16Length(*result) <= kMaxLength) return true;
    // Typing past the limit changes nothing; a paste keeps what fits.
    view.setText(limited(*result));
    return false;
}

// Catches text that got past shouldChangeTextInRange, as when replace gave no result and the
// change was let through. Setting only a text that is too long means a further call finds nothing
// to do.
void EditMoodViewController::textViewDidChange(TextView& view) {
    if (text::utf16Length(view.text()) > kMaxLength) view.setText(limited(view.text()));
}

void EditMoodViewController::textFieldDidEndEditing(TextField& field) {
    if (text::utf16Length(field.text()) > kMaxLength) field.setText(limited(field.text()));
}

void EditMoodViewController::close() { closeScreen(*this); }

void EditMoodViewController::closeScreen(ViewController& screen) {
    // Pushed: back one screen only (the screens below stay, also when they were presented
    // together). The first screen of a navigation presented for it: the navigation goes.
    auto nav = screen.navigationController();
    // The stack is tested before the presenting screen because a screen pushed inside a presented
    // navigation meets both conditions, and dismissing would take the screens below it away too.
    // If no case applies, the screen stays.
    if (nav && nav->viewControllers().size() > 1)
        nav->popViewControllerAnimated(true);
    else if (nav && nav->presentingViewController())
        nav->dismissViewControllerAnimated(true);
    else if (screen.presentingViewController())
        screen.dismissViewControllerAnimated(true);
}

void EditMoodViewController::toast(const std::string& text) { Toast::makeToast(view(), text); }

// A lost editor reads as empty text. Only type 1 refuses an empty text; the delegate is given it
// as it is, so the mood can be cleared that way.
void EditMoodViewController::clickPageBt() {
    auto editor = moodTextView.lock();
    const std::string text = limited(editor ? editor->text() : "");
    if (type != 1) {
        if (auto d = delegate.lock()) d->saveMood(text);
        close();
        return;
    }
    if (text.empty()) {
        toast(kEmptyText);
        return;
    }
    QvProgressHUD::showHUDAddedTo(view(), true);
    if (!updateProfileReq) {
        updateProfileReq = std::make_shared<UpdateProfileReq>();
        updateProfileReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    // A save always reaches the server (a cached answer would report it saved).
    updateProfileReq->cacheType = RequestCacheTypeNone;
    // The text is the eighth of twelve arguments; the others carry no value, so the request names
    // nothing but the mood.
    updateProfileReq->updateProfileWithNickName(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, text, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt);
}

void EditMoodViewController::dealWithServerData(const nlohmann::json&, const std::string& type) {
    if (type != UpdateProfileReq::getRequestType() || !updateProfileReq) return;
    if (!updateProfileReq->isSucess) {
        ProgressHUD::hideAllHUDsForView(view(), true);
        toast(updateProfileReq->failMessage.value_or(kRequestDefaultFailMessage));
        return;
    }
    // The block holds the screen strongly, so the stored user is brought up to date even if the
    // screen is let go before the block runs.
    auto screen = me();
    dispatch::main().async([screen] {
        ProgressHUD::hideAllHUDsForView(screen->view(), false);
        auto editor = screen->moodTextView.lock();
        const std::string text = limited(editor ? editor->text() : "");
        auto& user = QvCurrentUserInfo::sharedInstance();
        // A missing text leaves the old intro in place. The intro is set before saveUserInfo so
        // that the saved user carries it.
        if (!isMissing(text)) user.intro = text;
        user.saveUserInfo();
        EditUserProfile::refreshStoredProfile();
        screen->close();
    });
}

void EditMoodViewController::onReceiveException(const RequestError& error, const std::string&) {
    // The overlay goes first, so it does not stay up whatever is done about the code.
    ProgressHUD::hideAllHUDsForView(view(), true);
    QvMessageUi::toastRequestError(view(), error.code);
}

// Done at each appearance and not once in viewDidLoad, so that it holds again when the screen
// comes back into view.
void EditMoodViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
