#pragma once
// What the screens and panels of the sign-in road share: the checks of a password
// sign-in and of a registration, in their order and with their messages; the password
// sign-in request; the first steps of every completed sign-in; the texts of failed
// requests; the sign-in button's colour while the user types; and the outside accounts
// signed in through the social-share SDK.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "core/requests/BindThirdAccountReq.h"
#include "core/requests/LoginReq.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/SignInSteps.h"

// The steps of a completed sign-in (the notification, the signed-in user stored, the
// outside account's sign-in request) come from SignInSteps, which screens outside the
// sign-in road share.
class SignInSupport : public SignInSteps {
public:
    // The message of the first rule a password sign-in breaks, none when it keeps them:
    // a password of 5 UTF-16 units or fewer (also an empty one) "密码输入至少6位"; a
    // missing account or password "用户名密码不能为空!"; an account that is neither a
    // mobile number nor an e-mail address "用户名或密码不正确!".
    static std::optional<std::string> loginCheck(const std::string& account, const std::string& password);
    // The account type of a checked account: 1 for a mobile number, 0 for an e-mail address.
    static int32_t accountTypeOf(const std::string& account);
    // Sends the sign-in with a password, the texts as typed: account type 1 sends the
    // account as "phone" with the third type "phone", 0 as "email" with "noThirdLogin".
    static void sendPasswordLogin(LoginReq& request, int32_t accountType, const std::string& account,
                                  const std::string& password);

    // The same for a registration, or a password reset by phone: a missing phone,
    // password or code "请输入完整"; a password of 5 UTF-16 units or fewer "密码输入至少6位";
    // a phone that is no mobile number "请输入正确手机号码".
    static std::optional<std::string> registrationCheck(const std::string& phone, const std::string& password,
                                                        const std::string& code);
    // True when the password is long enough to sign in with later (6 UTF-16 units).
    static bool isLongEnough(const std::string& password);

    // The toast of a failed request: "亲,网络异常,请检查配置" offline (1001), "亲,网络异常,请重试"
    // for a transport failure (1003), none for other codes.
    static std::optional<std::string> failureText(int errorCode);

    // The sign-in and registration buttons follow the typing, judged on the account
    // field's text before the edit: an edit that replaces nothing makes the button pink
    // ("#FF4D84") with a white title; one that removes exactly one character makes it
    // light grey with a "#777777" title while the account has fewer than 2 characters,
    // pink otherwise; any other edit changes nothing.
    static void recolourForEdit(kit::Button& button, const std::string& accountText, kit::TextRange range,
                                const std::string& replacement);

    // Counts an analytics event with the label "Quvela_" + `description`.
    static void count(const std::string& eventId, const std::string& description);

    // ---- outside accounts ----
    // By the outside-account button's tag (1001 chat app, 1002 microblog, 1003 QQ,
    // 1004 Facebook): the social-share SDK's platform number (1002 → 1, 1003 → 998,
    // 1004 → 10, any other → 997) and the name the server knows the account by
    // ("wechat", "sina", "qq", "facebook", "blank" for any other).
    static int platformTypeForTag(long tag);
    static std::string thirdTypeForTag(long tag);
    // Starts the social-share SDK's sign-in for the button's platform, with the signed-in
    // user's class as the SDK's user class, and links the outside user under its own
    // uid. `result` gets the SDK's state (1 success, 2 failure, 3 cancelled) on the main
    // thread.
    static void startOutsideLogin(long tag, std::function<void(int state)> result);
    // The same for binding that outside account to the signed-in user `userId` as
    // `thirdType` (its uid and token, no code); false, and nothing sent, without one.
    static bool sendOutsideBind(BindThirdAccountReq& request, const std::string& thirdType, const std::string& userId);
};

// The look the sign-in road's nibs share: the pink main button, the white panel of text
// fields in rows with hairlines between them, its fields, and the light pattern behind
// the phone screens' forms.
class SignInLook {
public:
    static constexpr double kRowHeight = 48;
    // "#FF4D84"
    static kit::Color pink();
    // A field of a form row: no border, 15-point text, the placeholder in light grey.
    static std::shared_ptr<kit::TextField> field(const std::string& placeholder,
                                                 kit::KeyboardType keyboard = kit::KeyboardType::Default,
                                                 bool secure = false);
    // A white panel at `frame` with one row per field (each `kRowHeight` high, a 15-point
    // inset, hairlines between rows); a row's field is narrowed by `trailing[i]` points
    // at its right, where the caller may put a button.
    static std::shared_ptr<kit::View> panel(const kit::Rect& frame, const std::vector<kit::TextFieldPtr>& fields,
                                            const std::vector<double>& trailing = {});
    // The main button: a bold white title on light grey until the user types.
    static std::shared_ptr<kit::Button> mainButton(const std::string& title, const kit::Rect& frame);
    // A small button with a 1-point accent border (get-code and similar), accent title.
    static std::shared_ptr<kit::Button> outlineButton(const std::string& title, const kit::Rect& frame);
    // The popup's cards (the choice panel and the two panels over it): 290 × 310 points,
    // a 50-point top part with the title, the rest the content.
    static constexpr double kCardWidth = 290, kCardHeight = 310, kCardTopHeight = 50;
    // A card's top part (white, the title centred, a hairline at its foot) and content
    // (white), at their places inside a card.
    static std::shared_ptr<kit::View> cardTop(const std::string& title);
    static std::shared_ptr<kit::View> cardContent();
    // A field of a card: a rounded grey border around it, at `frame`.
    static std::shared_ptr<kit::TextField> boxedField(const std::string& placeholder, const kit::Rect& frame,
                                                      kit::KeyboardType keyboard = kit::KeyboardType::Default,
                                                      bool secure = false);
    // The message label of a card's form: accent text, one line, centred.
    static std::shared_ptr<kit::Label> messageLabel(const kit::Rect& frame);
    // A card's top part rounded at its top corners and its content at its bottom ones
    // (radius 8).
    static void roundCard(const kit::ViewPtr& top, const kit::ViewPtr& content);
    // A password field of a card: ASCII keyboard, a clear button while editing, secure
    // entry, no autocorrection, the Done return key.
    static void setUpPasswordField(kit::TextField& field);
    // A message label: shown with `text`, or hidden without one.
    static void setMessage(const kit::LabelPtr& label, const std::optional<std::string>& text);
    // The shadow under the panel of the password screens: grey, opacity 0.5, offset 0, 2.
    static void shadePanel(kit::View& panel);
    // The bar and look of the phone screens (sign-in, registration): the wordmark as title,
    // the pink back arrow, the right button titled "注册" or hidden; the form panel's and
    // the main button's corners; the pattern behind the content.
    static void setUpPhoneScreen(New_BaseViewController& screen, const std::optional<std::string>& rightTitle,
                                 const kit::ViewPtr& content, const kit::ViewPtr& panel,
                                 const kit::ButtonPtr& mainButton);
    // The pattern "QVP_New_dengluditu" filling `frame`.
    static std::shared_ptr<kit::ImageView> patternBackground(const kit::Rect& frame);
};
