/*
 * Gathers what the sign-in, registration and password screens share: input checks, the password
 * login, the outside login and binding, and the common look of fields, buttons and cards. The
 * checks return the message to show, or nullopt when the input may be sent. accountTypeOf gives
 * the value that sendPasswordLogin branches on. The outside login leaves its user with
 * ThirdPartyLoginHelper, where sendOutsideBind picks it up, so startOutsideLogin has to have
 * succeeded first. The SignInLook functions either build new views or restyle the ones passed in.
 */
#include "accounts/SignInSupport.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "core/request/RequestService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

// Counts UTF-16 units, not visible characters: "abcde" is 5 and fails, "abcdef" is 6 and passes,
// and so do three emoji that take two units each.
bool SignInSupport::isLongEnough(const std::string& password) { return text::utf16Length(password) > 5; }

std::optional<std::string> SignInSupport::loginCheck(const std::string& account, const std::string& password) {
    // The first broken rule wins, and length comes first: an empty password is reported as too
    // short, and a missing account only once the password is long enough. An account that is
    // neither a mobile number nor an email address gets the wrong-credentials text without any
    // request being sent.
    if (!isLongEnough(password)) return "密码输入至少6位";
    if (isMissing(account) || isMissing(password)) return "用户名密码不能为空!";
    if (!QvUtil::isMobileNumber(account) && !QvUtil::isEmail(account)) return "用户名或密码不正确!";
    return std::nullopt;
}

// Everything that isn't a mobile number gives 0, malformed text included, so the form of the
// account has to be checked beforehand, as loginCheck does.
int32_t SignInSupport::accountTypeOf(const std::string& account) { return QvUtil::isMobileNumber(account) ? 1 : 0; }

void SignInSupport::sendPasswordLogin(LoginReq& request, int32_t accountType, const std::string& account,
                                      const std::string& password) {
    // The two kinds differ in the first argument and in where the account goes: fifth for a phone,
    // fourth for any other type. The password is sixth in both, so the positions must be kept when
    // either call changes.
    if (accountType == 1) {
        request.loginToServer("phone", "", "", "", account, password, "", std::nullopt, "", "");
    } else {
        request.loginToServer("noThirdLogin", "", "", account, "", password, "", std::nullopt, "", "");
    }
}

std::optional<std::string> SignInSupport::registrationCheck(const std::string& phone, const std::string& password,
                                                            const std::string& code) {
    // Missing input is reported before a short password, the reverse of loginCheck. The code is
    // tested only for being there; its form isn't checked.
    if (isMissing(phone) || isMissing(password) || isMissing(code)) return "请输入完整";
    if (!isLongEnough(password)) return "密码输入至少6位";
    if (!QvUtil::isMobileNumber(phone)) return "请输入正确手机号码";
    return std::nullopt;
}

std::optional<std::string> SignInSupport::failureText(int errorCode) {
    if (errorCode == RequestErrorCodeOffline) return "亲,网络异常,请检查配置";
    if (errorCode == RequestErrorCodeFailed) return "亲,网络异常,请重试";
    // Other error codes have no text here, so the caller must decide what to show for them.
    return std::nullopt;
}

void SignInSupport::recolourForEdit(Button& button, const std::string& accountText, TextRange range,
                                   const std::string& replacement) {
    bool pink;
    // accountText is the text before the edit is applied. A range of length 0 is an insertion,
    // which turns the button pink.
    if (range.length == 0) {
        pink = true;
    } else if (range.length == 1 && replacement.empty()) {
        // One unit is about to be deleted, so at least 2 must be there for the field to stay
        // filled: "13" keeps the button pink, "1" turns it grey. Other edits, such as replacing a
        // selection, leave the colours as they are.
        pink = text::utf16Length(accountText) >= 2;
    } else {
        return;
    }
    // The grey pair is the one mainButton starts with, so emptying the field brings back the
    // button's first look. Change both places together.
    button.setBackgroundColor(pink ? Color::hex("#FF4D84") : Color::lightGray());
    button.setTitleColor(pink ? Color::white() : Color::hex("#777777"));
}

void SignInSupport::count(const std::string& eventId, const std::string& description) {
    sdk::Analytics::event(eventId, "Quvela_" + description);
}

// Shares its tags with thirdTypeForTag, and a new platform needs a case in both. 1001 has no case
// here and falls to the default, so an unknown tag also means Wechat, while thirdTypeForTag
// answers "blank" for it.
int SignInSupport::platformTypeForTag(long tag) {
    switch (tag) {
    case 1002: return sdk::SharePlatformTypeSinaWeibo;
    case 1003: return sdk::SharePlatformTypeQQ;
    case 1004: return sdk::SharePlatformTypeFacebook;
    default: return sdk::SharePlatformTypeWechat;
    }
}

std::string SignInSupport::thirdTypeForTag(long tag) {
    switch (tag) {
    case 1001: return "wechat";
    case 1002: return "sina";
    case 1003: return "qq";
    case 1004: return "facebook";
    default: return "blank";
    }
}

void SignInSupport::startOutsideLogin(long tag, std::function<void(int state)> result) {
    // Set before the login starts, so that the helper makes its user as a QvCurrentUserInfo;
    // sendOutsideBind casts to that type and gives up on any other.
    sdk::ThirdPartyLoginHelper::setUserClass([] { return std::make_shared<QvCurrentUserInfo>(); });
    sdk::ThirdPartyLoginHelper::loginByPlatform(
        platformTypeForTag(tag),
        [](const sdk::SocialUser& user, const sdk::ThirdPartyLoginHelper::UserAssociateHandler& associate) {
            associate(user.uid, user);
        },
        [result = std::move(result)](int state, std::shared_ptr<sdk::BaseUser>, const std::optional<sdk::Error>&) {
            // Only the state is passed on; the user and the error are dropped here. An empty
            // result function is allowed.
            if (result) result(state);
        });
}

bool SignInSupport::sendOutsideBind(BindThirdAccountReq& request, const std::string& thirdType,
                                    const std::string& userId) {
    auto outside = std::dynamic_pointer_cast<QvCurrentUserInfo>(sdk::ThirdPartyLoginHelper::currentUser());
    // No current outside user, or one of another type: nothing is sent and the caller learns it
    // from false.
    if (!outside) return false;
    request.bindThirdAccount(thirdType, outside->thirdUid, outside->token, userId, std::nullopt);
    // Logged out only after the request has taken the uid and token, and without waiting for the
    // reply. The true returned below therefore means that the request was handed over, not that
    // the server accepted the binding.
    sdk::ThirdPartyLoginHelper::logout(outside);
    return true;
}

// ---- the look ---------------------------------------------------------------------------

Color SignInLook::pink() { return Color::hex("#FF4D84"); }

std::shared_ptr<TextField> SignInLook::field(const std::string& placeholder, KeyboardType keyboard, bool secure) {
    auto f = TextField::make();
    f->placeholder = placeholder;
    f->placeholderColor = Color::hex("#b4aebd");
    f->font = Font::system(15);
    f->textColor = shell_style::titleColor();
    f->keyboard = keyboard;
    f->secureTextEntry = secure;
    // Correction and automatic capitals are off because they would change an account or password
    // as it is typed.
    f->autocorrectionType = AutocorrectionType::No;
    f->autocapitalizationType = AutocapitalizationType::None;
    f->clearButtonMode = TextFieldViewMode::WhileEditing;
    return f;
}

std::shared_ptr<View> SignInLook::panel(const Rect& frame, const std::vector<TextFieldPtr>& fields,
                                        const std::vector<double>& trailing) {
    // The caller picks a frame tall enough for kRowHeight times the number of fields, as nothing
    // here adjusts it. The fields must not be null.
    auto panel = View::create(frame);
    panel->setBackgroundColor(Color::white());
    panel->setAutoresizingMask(Autoresizing::FlexibleWidth);
    for (size_t i = 0; i < fields.size(); ++i) {
        const double y = i * kRowHeight;
        // trailing keeps room at the right of a row, for a button for example; rows without an
        // entry get 0. In a panel 345 wide, a trailing of 100 leaves a field of 215.
        const double right = i < trailing.size() ? trailing[i] : 0;
        fields[i]->setFrame({15, y + 4, frame.width() - 30 - right, kRowHeight - 8});
        fields[i]->setAutoresizingMask(Autoresizing::FlexibleWidth);
        panel->addSubview(fields[i]);
        // Lines go between rows only, so three fields get two lines.
        if (i + 1 < fields.size()) {
            auto line = View::create({15, y + kRowHeight - 0.5, frame.width() - 30, 0.5});
            line->setBackgroundColor(shell_style::hairlineColor());
            line->setAutoresizingMask(Autoresizing::FlexibleWidth);
            panel->addSubview(line);
        }
    }
    return panel;
}

std::shared_ptr<Button> SignInLook::mainButton(const std::string& title, const Rect& frame) {
    auto bt = Button::make(ButtonType::Custom, frame);
    bt->setTitle(title);
    bt->titleLabel()->setFont(Font::boldSystem(17));
    // Starts grey, to match an account field that is still empty; recolourForEdit turns it pink as
    // text comes in.
    bt->setBackgroundColor(Color::lightGray());
    bt->setTitleColor(Color::hex("#777777"));
    bt->setAutoresizingMask(Autoresizing::FlexibleWidth);
    return bt;
}

std::shared_ptr<Button> SignInLook::outlineButton(const std::string& title, const Rect& frame) {
    auto bt = Button::make(ButtonType::Custom, frame);
    bt->setTitle(title);
    bt->titleLabel()->setFont(Font::system(13));
    bt->setTitleColor(shell_style::accentColor());
    bt->layer().borderWidth = 1;
    bt->layer().borderColor = shell_style::accentColor();
    bt->layer().cornerRadius = 5;
    return bt;
}

std::shared_ptr<ImageView> SignInLook::patternBackground(const Rect& frame) {
    auto background = ImageView::make(Image::named("QVP_New_dengluditu"));
    background->setFrame(frame);
    background->setContentMode(ContentMode::ScaleAspectFill);
    // Aspect fill can draw the image beyond the frame, so the overflow is clipped.
    background->setClipsToBounds(true);
    background->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    return background;
}

std::shared_ptr<View> SignInLook::cardTop(const std::string& title) {
    auto top = View::create({0, 0, kCardWidth, kCardTopHeight});
    top->setBackgroundColor(Color::white());
    auto label = Label::make(title, Font::boldSystem(16));
    label->setFrame({0, 0, kCardWidth, kCardTopHeight});
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(shell_style::titleColor());
    auto line = View::create({15, kCardTopHeight - 0.5, kCardWidth - 30, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    top->addSubview(label);
    top->addSubview(line);
    return top;
}

std::shared_ptr<View> SignInLook::cardContent() {
    // Starts where cardTop ends and takes the rest of kCardHeight, so the two parts join without a
    // gap.
    auto content = View::create({0, kCardTopHeight, kCardWidth, kCardHeight - kCardTopHeight});
    content->setBackgroundColor(Color::white());
    return content;
}

std::shared_ptr<TextField> SignInLook::boxedField(const std::string& placeholder, const Rect& frame,
                                                  KeyboardType keyboard, bool secure) {
    auto f = field(placeholder, keyboard, secure);
    f->setFrame(frame);
    f->borderStyle = TextBorderStyle::RoundedRect;
    f->layer().borderWidth = 1;
    f->layer().borderColor = Color::hex("#dcd8e2");
    f->layer().cornerRadius = 5;
    // Replaces the 15 points that field has set.
    f->font = Font::system(14);
    return f;
}

std::shared_ptr<Label> SignInLook::messageLabel(const Rect& frame) {
    auto label = Label::make("", Font::system(12));
    label->setFrame(frame);
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(shell_style::accentColor());
    return label;
}

void SignInLook::roundCard(const ViewPtr& top, const ViewPtr& content) {
    // Each part is rounded only at its outer corners, so that the two together look like one card.
    // A null part is skipped, which lets a caller round just one.
    for (auto [view, corners] : {std::pair{top, Corner::TopLeft | Corner::TopRight},
                                 std::pair{content, Corner::BottomLeft | Corner::BottomRight}}) {
        if (!view) continue;
        view->layer().cornerRadius = 8;
        view->layer().maskedCorners = corners;
        view->setClipsToBounds(true);
    }
}

void SignInLook::setUpPasswordField(TextField& f) {
    f.keyboard = KeyboardType::ASCIICapable;
    f.clearButtonMode = TextFieldViewMode::WhileEditing;
    f.secureTextEntry = true;
    f.autocorrectionType = AutocorrectionType::No;
    f.returnKey = ReturnKeyType::Done;
}

void SignInLook::setMessage(const LabelPtr& label, const std::optional<std::string>& text) {
    if (!label) return;
    // Without a text the label is only hidden and keeps its old words, so its visibility, not its
    // text, tells whether a message is showing.
    label->setHidden(!text);
    if (text) label->setText(*text);
}

void SignInLook::shadePanel(View& panel) {
    panel.layer().shadowColor = Color::gray();
    panel.layer().shadowOpacity = 0.5;
    panel.layer().shadowOffset = {0, 2};
}

void SignInLook::setUpPhoneScreen(New_BaseViewController& screen, const std::optional<std::string>& rightTitle,
                                  const ViewPtr& content, const ViewPtr& panel, const ButtonPtr& mainButton) {
    if (screen.titleButton) {
        screen.titleButton->setTitle("");
        screen.titleButton->setImage(Image::named("QVP_New_Login_daohang"));
    }
    if (screen.rightButton) {
        // No title means no right button. With a title the image is replaced by an empty one, so
        // only the words show.
        screen.rightButton->setHidden(!rightTitle);
        if (rightTitle) {
            screen.rightButton->setTitle(*rightTitle);
            screen.rightButton->setImage(Image());
        }
    }
    if (screen.leftButton) screen.leftButton->setImage(Image::named("QVP_New_fanhui"));
    if (panel) {
        panel->layer().cornerRadius = 10;
        panel->setClipsToBounds(true);
    }
    if (mainButton) {
        mainButton->layer().cornerRadius = 8;
        mainButton->setClipsToBounds(true);
    }
    // Inserted at index 0 so that it lies behind everything already in the content. Each call adds
    // another background, so set a screen up once.
    if (content) content->insertSubview(patternBackground({0, 0, Screen::width(), Screen::height() - 64}), 0);
}
