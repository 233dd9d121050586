// The nib registry and a small demonstration screen built from a registered nib and
// driven through the test driver.

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toast.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

// A round button that styles itself when it comes out of a nib.
class RoundButton : public Button {
public:
    void awakeFromNib() override {
        // Half of the 50 points the nib gives the button in height, so its ends are half circles.
        layer().cornerRadius = 25;
        layer().borderWidth = 1;
        layer().borderColor = Color::white();
        setClipsToBounds(true);
        ++awoken;
    }
    // Lets a case check that loading the nib wakes the button exactly once.
    int awoken = 0;
};

// The demonstration screen: a sign-in form whose view comes from the nib of its name.
class DemoLoginViewController : public ViewController {
public:
    std::shared_ptr<TextField> accountField;
    std::shared_ptr<TextField> passwordField;
    std::weak_ptr<Label> errorLabel;  // weak outlet: the view holds it
    std::shared_ptr<RoundButton> loginButton;
    int loaded = 0;

    void viewDidLoad() override { ++loaded; }

    // The names are tried in turn until one takes the object. What none of them takes, such as
    // "view", goes to the base class.
    bool setOutlet(std::string_view name, const ObjectPtr& o) override {
        return bindOutlet(name, o, "accountField", accountField) || bindOutlet(name, o, "passwordField", passwordField) ||
               bindOutlet(name, o, "errorLabel", errorLabel) || bindOutlet(name, o, "loginButton", loginButton) ||
               ViewController::setOutlet(name, o);
    }
    std::function<void(Object&)> actionNamed(std::string_view name) override {
        // An empty function tells the caller that this controller has no such action.
        if (name != "clickLogin:") return {};
        // Held weakly because the controller owns loginButton and the button keeps the action: a
        // strong pointer would close a cycle and neither would be freed.
        std::weak_ptr<DemoLoginViewController> me = std::static_pointer_cast<DemoLoginViewController>(self<ViewController>());
        return [me](Object&) {
            if (auto m = me.lock()) m->clickLogin();
        };
    }

    void clickLogin() {
        // Comes before the checks, so the field loses focus whether or not the sign-in goes on.
        view()->endEditing(true);
        auto error = errorLabel.lock();
        const std::string& account = accountField->text();
        const std::string& pwd = passwordField->text();
        if (account.empty() || pwd.empty()) return error->setText("用户名密码不能为空!");
        // Counts code points, not bytes: "12345" has 5 and is refused, "123456" passes, and a
        // Chinese character counts once although it takes three bytes in UTF-8.
        if (text::codePointCount(pwd) <= 5) return error->setText("密码输入至少6位");
        error->setText("");
        auto hud = ProgressHUD::showHUDAddedTo(view(), true);
        hud->setLabelText("登录中");
        std::weak_ptr<ViewController> me = self<ViewController>();
        // Runs when the HUD has gone, a second or more later. The weak pointer lets the screen
        // close in the meantime, and then no toast is made.
        hud->completionBlock = [me] {
            if (auto m = me.lock()) Toast::makeToast(m->view(), "登录成功");
        };
        hud->hide(true, 1.0);
    }
};

// Initialising this constant registers the nib before main() runs. The function itself is called
// only when the nib is loaded, and builds a new set of views each time.
const bool demoNibRegistered = Nib::registerNib("DemoLoginViewController", [](NibContext& nib) {
    auto root = View::create({0, 0, 375, 667});
    root->setBackgroundColor(Color::white());
    auto title = Label::make("登录", Font::boldSystem(18));
    title->setFrame({0, 20, 375, 44});
    title->setTextAlignment(TextAlignment::Center);
    root->addSubview(title);
    auto account = TextField::make({30, 100, 315, 40});
    account->placeholder = "手机号/邮箱";
    account->borderStyle = TextBorderStyle::RoundedRect;
    auto password = TextField::make({30, 150, 315, 40});
    password->secureTextEntry = true;
    password->returnKey = ReturnKeyType::Done;
    auto error = Label::make("", Font::named("FZLTHJW--GB1-0", 12));
    error->setFrame({30, 195, 315, 20});
    error->setTextColor(Color::red());
    auto login = View::create<RoundButton>({30, 230, 315, 50});
    login->setTitle("登录");
    // The element type is spelled out because the four pointers differ in type, and a bare list in
    // braces would not compile.
    for (auto& v : std::vector<ViewPtr>{account, password, error, login}) root->addSubview(v);
    nib.outlet("view", root);
    nib.outlet("accountField", account);
    nib.outlet("passwordField", password);
    nib.outlet("errorLabel", error);
    nib.outlet("loginButton", login);
    // Only the name is stored in the nib; the controller's actionNamed turns it into the function
    // to call.
    nib.action(login, ControlEvent::TouchUpInside, "clickLogin:");
    return std::vector<ObjectPtr>{root};
});

class Nibs : public test::UiTest {};

TEST_F(Nibs, DemoScreenFromItsNibIsDrivenLikeAUser) {
    ASSERT_TRUE(demoNibRegistered);
    auto screen = std::make_shared<DemoLoginViewController>();
    screen->initWithNibName("DemoLoginViewController");
    test::UiDriver ui(NavigationController::make(screen));
    // The driver has put the screen up by now, so its view is loaded and the outlets are bound.
    ASSERT_NE(screen->accountField, nullptr);
    ASSERT_NE(screen->errorLabel.lock(), nullptr);
    EXPECT_EQ(screen->loaded, 1);
    EXPECT_EQ(screen->loginButton->awoken, 1);
    EXPECT_EQ(screen->loginButton->layer().cornerRadius, 25);
    EXPECT_EQ(ui.byOutlet("passwordField"), screen->passwordField);

    ASSERT_TRUE(ui.tapText("登录"));  // the button, not the title label
    EXPECT_EQ(screen->errorLabel.lock()->text(), "用户名密码不能为空!");

    ASSERT_TRUE(ui.typeInto(ui.byOutlet("accountField"), "13800138000"));
    ASSERT_TRUE(ui.typeInto(ui.byOutlet("passwordField"), "12345"));
    ui.tapOutlet("loginButton");
    EXPECT_EQ(ui.byText("密码输入至少6位"), screen->errorLabel.lock());

    // Adds to the text already there: "12345" becomes "123456", the shortest password that passes.
    ui.typeInto(screen->passwordField, "6");
    ui.tapOutlet("loginButton");
    ASSERT_NE(ui.hud(), nullptr);
    EXPECT_EQ(ui.hud()->labelText(), "登录中");
    EXPECT_FALSE(ui.tapOutlet("loginButton"));  // under the HUD
    // Covers the delay given to hide(); settle() then lets the rest of the hiding finish before
    // the HUD is looked for.
    ui.advance(1.0);
    ui.settle();
    EXPECT_EQ(ui.hud(), nullptr);
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"登录成功"});
    EXPECT_FALSE(screen->passwordField->isFirstResponder());
}

// The nibs of the cases below, registered before main() as the application's are.
const bool twoViewsRegistered = Nib::registerNib("TwoViews", [](NibContext& nib) {
    // Two top-level objects of different types, so a case can tell whether it was given the first
    // or the last.
    auto a = View::create<Label>({0, 0, 10, 10});
    auto b = View::create({0, 0, 20, 20});
    nib.name(b, "second");
    return std::vector<ObjectPtr>{a, b};
});
const bool mismatchRegistered = Nib::registerNib("Mismatch", [](NibContext& nib) {
    auto root = View::create({0, 0, 375, 667});
    nib.outlet("view", root);
    // A label under the name of a text field outlet: the types do not match, so accountField must
    // stay null.
    nib.outlet("accountField", Label::make("not a field"));
    return std::vector<ObjectPtr>{root};
});
const bool mineCellRegistered = Nib::registerNib("MineTableViewCell", [](NibContext& nib) {
    auto cell = View::create({0, 0, 375, 44});
    auto title = Label::make();
    nib.name(title, "titleLabel");
    cell->addSubview(title);
    return std::vector<ObjectPtr>{cell};
});

TEST_F(Nibs, LoadFromXibGivesFirstOrLastTopLevelObject) {
    EXPECT_NE(loadFromXib<Label>("TwoViews"), nullptr);
    auto last = Nib::loadLast<View>("TwoViews");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->outletName(), "second");
    // The first object is a label. The type asked for does not pick among the objects; it only
    // decides whether that one is returned or null.
    EXPECT_EQ(Nib::loadFirst<Button>("TwoViews"), nullptr);  // not a button
    EXPECT_EQ(loadFromXib<View>("NoSuchNib"), nullptr);
    EXPECT_TRUE(Nib::instantiate("NoSuchNib").empty());
    // Each load builds new objects.
    EXPECT_NE(loadFromXib<Label>("TwoViews"), loadFromXib<Label>("TwoViews"));
}

TEST_F(Nibs, OutletsOfAnotherTypeAreNotBoundAndAControllerWithoutNibGetsAPlainView) {
    auto screen = std::make_shared<DemoLoginViewController>();
    screen->initWithNibName("Mismatch");
    // The refused outlet does not stop the load: the root view is there all the same.
    EXPECT_NE(screen->view(), nullptr);
    EXPECT_EQ(screen->accountField, nullptr);

    auto plain = std::make_shared<DemoLoginViewController>();
    plain->initWithNibName("NoSuchNib");
    // An unknown nib name is no error for a controller: it gets a view of the screen's size, and
    // viewDidLoad still runs once.
    EXPECT_EQ(plain->view()->frame(), (Rect{0, 0, 375, 667}));
    EXPECT_EQ(plain->loaded, 1);
}

TEST_F(Nibs, CellsRegisteredForAReuseIdentifierBuildThroughTheRegistry) {
    // What a list does for "register a nib for an identifier, dequeue".
    std::map<std::string, std::string> registered{{"mineCellId", "MineTableViewCell"}};
    // at() throws for an identifier that was never registered, so a misspelt one fails the case
    // instead of giving an empty cell.
    auto dequeue = [&](const std::string& id) { return loadFromXib<View>(registered.at(id)); };
    auto cell = dequeue("mineCellId");
    ASSERT_NE(cell, nullptr);
    auto labels = cell->findAll([](const View& v) { return v.outletName() == "titleLabel"; });
    EXPECT_EQ(labels.size(), 1u);
}

}  // namespace
}  // namespace kit
