/*
 * Moves focus around a three-field form and checks what follows: the keyboard's notifications, the
 * shift of a covered view, the Return key chain and the taps that end editing. The fixture gathers
 * the four show and hide notifications as they are posted, and the cases compare that record with
 * what they expect. A show is announced as soon as a field takes focus, while a hide is looked for
 * only after a drain. The matching did-notification is expected once the test clock has moved on
 * by the keyboard's 0.25 seconds. Keyboard and KeyboardManager are shared objects, so their
 * switches reach every screen of a case.
 */
#include "platform/ui/Keyboard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

// The fields sit at y = 100, 300 and 560 in a 667 point high view. Under a 258 point keyboard,
// whose top is at 409, phone and code stay clear and only password is covered.
class FormScreen : public ViewController {
public:
    std::string className() const override { return "FormScreen"; }
    TextFieldPtr phone, code, password;
    ButtonPtr send;
    void loadView() override {
        auto v = View::create({0, 0, 375, 667});
        // Added out of order: the handler orders them by position.
        password = TextField::make({20, 560, 335, 40});
        phone = TextField::make({20, 100, 335, 40});
        code = TextField::make({20, 300, 335, 40});
        // The one field with another keyboard height, 216 instead of 258, so moving here from
        // another field changes the keyboard's frame.
        code->keyboard = KeyboardType::NumberPad;
        send = Button::make(ButtonType::Custom, {20, 20, 100, 40});
        for (auto& f : {password, phone, code}) v->addSubview(f);
        v->addSubview(send);
        setView(v);
    }
};

// The same form under another className(). KeyboardManager is given that string, not the C++ type,
// when a screen class is switched off.
class OtherScreen : public FormScreen {
public:
    std::string className() const override { return "ChatListViewController"; }
};

// Stands in for a field's own delegate and counts what reaches it. Both questions are answered
// with true, so the watcher holds back no edit and no Return.
struct FieldWatcher : TextFieldDelegate {
    int begins = 0, changes = 0, returns = 0;
    void textFieldDidBeginEditing(TextField&) override { ++begins; }
    bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string&) override {
        ++changes;
        return true;
    }
    bool textFieldShouldReturn(TextField&) override {
        ++returns;
        return true;
    }
};

// A phone's keyboard: what the avoidance keeps clear of takes the foot of the screen.
class KeyboardTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Set before any field takes focus, because the heights of 258 and 216 that the cases
        // expect belong to this mode.
        Keyboard::shared().setPhoneKeyboard(true);
        for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                                 UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [this](const Notification& n) {
                    names.push_back(n.name());
                    // names and info grow together, but the cases clear only names. After a clear
                    // the indexes no longer match, and the newest entry has to be read with
                    // info.back().
                    info.push_back(n.userInfo());
                }));
        }
    }
    void TearDown() override {
        // The observers capture this fixture, so their tokens go while names and info still exist,
        // and before the resign below starts another hiding.
        tokens.clear();
        // The first responder is shared by the whole program: a field left focused here would
        // carry over into the next case.
        if (auto fr = Responder::currentFirstResponder()) fr->forceResignFirstResponder();
        drain();
        UiTest::TearDown();
    }

    std::vector<NotificationCenter::Token> tokens;
    std::vector<std::string> names;
    std::vector<Json> info;
};

TEST_F(KeyboardTest, FocusShowsTheKeyboardWithItsNotificationsAndLosingItHides) {
    auto screen = std::make_shared<FormScreen>();
    test::UiDriver ui(screen);
    screen->phone->becomeFirstResponder();
    ASSERT_EQ(names, std::vector<std::string>{UIKeyboardWillShowNotification});
    // A reference into the vector, good only until the next notification is pushed and may move
    // the elements. It is read out before the clock advances.
    const Json& show = info[0];
    // 667 - 258 = 409 is the keyboard's top once shown; it starts at 667, just below the screen.
    EXPECT_EQ(show[UIKeyboardFrameEndUserInfoKey]["y"].get<double>(), 667 - 258);
    EXPECT_EQ(show[UIKeyboardFrameEndUserInfoKey]["height"].get<double>(), 258);
    EXPECT_EQ(show[UIKeyboardFrameBeginUserInfoKey]["y"].get<double>(), 667);
    EXPECT_EQ(show[UIKeyboardAnimationDurationUserInfoKey].get<double>(), 0.25);
    EXPECT_EQ(show[UIKeyboardAnimationCurveUserInfoKey].get<int>(), 7);
    EXPECT_TRUE(Keyboard::shared().isVisible());
    advance(0.25);
    EXPECT_EQ(names.back(), UIKeyboardDidShowNotification);

    names.clear();
    screen->password->becomeFirstResponder();  // from field to field: the keyboard stays
    drain();
    EXPECT_TRUE(names.empty());
    screen->code->becomeFirstResponder();  // a number pad is lower: shown again
    ASSERT_EQ(names, std::vector<std::string>{UIKeyboardWillShowNotification});
    EXPECT_EQ(info.back()[UIKeyboardFrameEndUserInfoKey]["height"].get<double>(), 216);

    names.clear();
    screen->code->resignFirstResponder();
    // The drain comes before the clock moves, so that the hiding has begun and its 0.25 seconds
    // can run out in the next line.
    drain();
    advance(0.25);
    EXPECT_EQ(names, (std::vector<std::string>{UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}));
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(KeyboardTest, AnAvoiderMovesItsViewClearOfTheKeyboardAndBack) {
    auto screen = std::make_shared<FormScreen>();
    test::UiDriver ui(screen);
    auto avoider = KeyboardAvoider::attach(screen->view());
    screen->phone->becomeFirstResponder();  // high up: nothing to do
    // phone ends at 140, and with 10 points of margin at 150, well above the keyboard's top at
    // 409.
    EXPECT_EQ(avoider->shift(), 0);
    screen->phone->resignFirstResponder();
    drain();

    screen->password->becomeFirstResponder();  // bottom 600 + 10 under the keyboard top 409
    EXPECT_EQ(avoider->shift(), 600 + 10 - 409);
    // The shift of 201 points is made with the transform, which holds its final value at once even
    // though the animation is still running.
    EXPECT_EQ(screen->view()->transform(), AffineTransform::translation(0, -(600 + 10 - 409)));
    EXPECT_TRUE(ViewAnimation::isAnimating(*screen->view()));  // with the keyboard's timing
    advance(0.25);
    EXPECT_FALSE(ViewAnimation::isAnimating(*screen->view()));
    screen->password->resignFirstResponder();
    drain();
    EXPECT_EQ(avoider->shift(), 0);
    EXPECT_EQ(screen->view()->transform(), AffineTransform::identity());

    KeyboardManager::shared().enable = false;  // switched off: the view stays
    screen->password->becomeFirstResponder();
    EXPECT_EQ(avoider->shift(), 0);
}

TEST_F(KeyboardTest, SwitchedOffForAScreenClass) {
    auto screen = std::make_shared<OtherScreen>();
    test::UiDriver ui(screen);
    auto avoider = KeyboardAvoider::attach(screen->view());
    // Matches what OtherScreen returns from className(). The toolbar is asked for as well, to show
    // that the rule holds back both it and the shift.
    KeyboardManager::shared().disableInViewControllerClass("ChatListViewController");
    KeyboardManager::shared().enableAutoToolbar = true;
    screen->password->becomeFirstResponder();
    EXPECT_EQ(avoider->shift(), 0);
    EXPECT_FALSE(KeyboardManager::shared().isToolbarShown());
    EXPECT_EQ(names, std::vector<std::string>{UIKeyboardWillShowNotification});  // the keyboard itself still shows
}

// As the application runs, in a window or headless: no keyboard is drawn, it comes and goes
// with its notifications, 0 points high at the foot of the screen, whatever the field's
// kind, and an avoider moves nothing (the field at the very foot included).
TEST_F(KeyboardTest, WithoutAPhonesKeyboardTheFrameIsEmptyAndNothingMoves) {
    Keyboard::shared().setPhoneKeyboard(false);
    auto screen = std::make_shared<FormScreen>();
    // password is created in loadView, so the view must be loaded before the field's frame can be
    // changed.
    screen->loadViewIfNeeded();
    // 627 + 40 = 667: the field touches the bottom edge, where even a small keyboard would cover
    // it.
    screen->password->setFrame({20, 627, 335, 40});
    test::UiDriver ui(screen);
    auto avoider = KeyboardAvoider::attach(screen->view());
    for (const auto& field : {screen->password, screen->code}) {
        field->becomeFirstResponder();
        drain();
    }
    ASSERT_EQ(names, std::vector<std::string>{UIKeyboardWillShowNotification});  // a number pad is no lower
    for (const char* key : {UIKeyboardFrameBeginUserInfoKey, UIKeyboardFrameEndUserInfoKey}) {
        EXPECT_EQ(info[0][key]["height"].get<double>(), 0) << key;
        // With no height, the top of the frame is the foot of the screen, at the beginning as at
        // the end.
        EXPECT_EQ(info[0][key]["y"].get<double>(), 667) << key;
    }
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(Keyboard::shared().frame(), Rect(0, 667, 375, 0));
    EXPECT_EQ(avoider->shift(), 0);
    EXPECT_EQ(screen->view()->transform(), AffineTransform::identity());
    advance(0.25);
    EXPECT_EQ(names.back(), UIKeyboardDidShowNotification);
    screen->code->resignFirstResponder();
    drain();
    advance(0.25);
    EXPECT_EQ(names.back(), UIKeyboardDidHideNotification);
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(KeyboardTest, ReturnKeyHandlerOrdersFieldsByPositionAndMovesToTheNext) {
    auto screen = std::make_shared<FormScreen>();
    test::UiDriver ui(screen);
    // The field holds its delegate weakly, as the lock() below shows, so this variable has to keep
    // the watcher alive through the case.
    auto watcher = std::make_shared<FieldWatcher>();
    screen->phone->delegate = watcher;
    // A value unlike the Done that the handler sets, so the end of the case can tell whether the
    // field's own setting came back.
    screen->password->returnKey = ReturnKeyType::Go;
    auto handler = KeyboardReturnKeyHandler::make(screen);
    EXPECT_EQ(handler->fields(), (std::vector<TextFieldPtr>{screen->phone, screen->code, screen->password}));
    EXPECT_EQ(screen->phone->returnKey, ReturnKeyType::Next);
    EXPECT_EQ(screen->code->returnKey, ReturnKeyType::Next);
    EXPECT_EQ(screen->password->returnKey, ReturnKeyType::Done);

    ASSERT_TRUE(ui.typeInto(screen->phone, "138"));
    EXPECT_EQ(watcher->begins, 1);  // the field's own delegate still hears everything
    // Typing goes in one character at a time: three characters, three questions to the delegate.
    EXPECT_EQ(watcher->changes, 3);
    ui.pressReturn();
    EXPECT_EQ(watcher->returns, 1);
    EXPECT_TRUE(screen->code->isFirstResponder());
    ui.pressReturn();
    EXPECT_TRUE(screen->password->isFirstResponder());
    ui.pressReturn();  // the last one ends editing
    EXPECT_FALSE(Responder::currentFirstResponder());

    handler.reset();  // the screen goes: the fields get their own settings back
    EXPECT_EQ(screen->phone->delegate.lock(), watcher);
    EXPECT_EQ(screen->password->returnKey, ReturnKeyType::Go);
}

TEST_F(KeyboardTest, ATapOutsideTheFieldEndsEditingWhenAsked) {
    auto screen = std::make_shared<FormScreen>();
    test::UiDriver ui(screen);
    KeyboardManager::shared().shouldResignOnTouchOutside = true;
    int sends = 0;
    screen->send->addAction([&](Control&) { ++sends; }, ControlEvent::TouchUpInside);
    ASSERT_TRUE(ui.tap(screen->phone));
    EXPECT_TRUE(screen->phone->isFirstResponder());
    ui.tap(screen->send);  // controls keep their taps
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(screen->phone->isFirstResponder());
    // A bare spot: code ends at 340, password starts at 560, and the keyboard's top is at 409.
    ui.tapAt({200, 400});
    EXPECT_FALSE(screen->phone->isFirstResponder());
}

}  // namespace
}  // namespace kit
