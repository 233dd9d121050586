// The demonstration delegate: one screen made of the kit's own views (a title bar, a
// two-column grid of picture cards with Chinese captions, a button with a counter and a
// tab row), shown while no "AppDelegate" is registered.

#include <cmath>
#include <memory>
#include <string>

#include "platform/host/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using namespace kit;

// Builds a self-contained demo interface in code and registers the delegate that shows it. Static
// initialisation adds the delegate to the class registry; at launch it creates a window, installs
// the controller as root and makes the window key. The controller lays out its views in
// viewDidLoad from the screen size, and the captions, names and like counts are fixed sample data.
// The one interactive path runs from the button to tapped(), which updates the counter label and
// the application's icon badge.
const Color kBar = Color::hex("2b2138");
const Color kPage = Color::hex("f4f2f7");
const Color kAccent = Color::hex("ff4f6e");

class DemoViewController : public ViewController {
public:
    std::string className() const override { return "DemoViewController"; }

    void viewDidLoad() override {
        auto root = view();
        root->setBackgroundColor(kPage);
        // The screen size is read once here, so later size changes reach only the views with an
        // autoresizing mask, the bar and the tab row.
        double w = Screen::width(), h = Screen::height();

        auto bar = View::create({0, 0, w, 64});
        bar->setBackgroundColor(kBar);
        bar->setAutoresizingMask(Autoresizing::FlexibleWidth);
        auto title = Label::make("Quvela 演示", Font::named("FZLTHJW--GB1-0", 18).withBold(true));
        title->setTextColor(Color::white());
        title->setTextAlignment(TextAlignment::Center);
        title->setFrame({0, 20, w, 44});
        bar->addSubview(title);
        root->addSubview(bar);

        static const char* captions[] = {"夕阳下的海边漫步", "城市夜景延时摄影", "周末去爬山吧",
                                         "猫咪的一天", "今天做了红烧肉", "街头舞蹈挑战"};
        static const char* names[] = {"小鹿", "阿杰", "晴天", "糖糖", "老王", "米粒"};
        // Two columns share the width left by three gaps; the 56 points under the picture hold the
        // caption and the avatar row. At a width of 320, cardW is 145, pictureH is floor(75.4) =
        // 75 and cardH is 131.
        double gap = 10, cardW = (w - 3 * gap) / 2, pictureH = std::floor(cardW * 0.52), cardH = pictureH + 56;
        // The bound must match the lengths of captions and names, which are both indexed by i.
        for (int i = 0; i < 6; ++i) {
            // The remainder picks the column and the integer quotient the row. At a width of 320,
            // card 3 lands in column 1, row 1, at x = 165, y = 215.
            double x = gap + (i % 2) * (cardW + gap), y = 64 + gap + (i / 2) * (cardH + gap);
            auto card = View::create({x, y, cardW, cardH});
            card->setBackgroundColor(Color::white());
            card->layer().cornerRadius = 8;
            card->layer().shadowOpacity = 0.12;
            card->layer().shadowOffset = {0, 2};
            card->layer().shadowRadius = 4;
            auto picture = ImageView::make(Image::named("demo_cover_" + std::to_string(i + 1)));
            picture->setFrame({0, 0, cardW, pictureH});
            picture->setContentMode(ContentMode::ScaleAspectFill);
            picture->setClipsToBounds(true);
            picture->layer().cornerRadius = 8;
            // The card itself does not clip its content, so the picture rounds its own top corners
            // to match the card's radius; its lower edge stays square against the caption area.
            picture->layer().maskedCorners = Corner::TopLeft | Corner::TopRight;
            card->addSubview(picture);
            auto caption = Label::make(captions[i], Font::named("FZLTHJW--GB1-0", 13));
            caption->setTextColor(Color::hex("333333"));
            caption->setFrame({8, pictureH + 6, cardW - 16, 20});
            card->addSubview(caption);
            auto avatar = ImageView::make(Image::named("demo_avatar"));
            avatar->setFrame({8, pictureH + 30, 18, 18});
            // Half of the 18-point side, which makes the clipped avatar a circle.
            avatar->layer().cornerRadius = 9;
            avatar->setClipsToBounds(true);
            card->addSubview(avatar);
            auto name = Label::make(names[i], Font::named("FZLTHJW--GB1-0", 11));
            name->setTextColor(Color::hex("888888"));
            name->setFrame({32, pictureH + 30, cardW - 80, 18});
            card->addSubview(name);
            // Sample figures that grow with the index, from 384 on the first card to 1024 on the
            // last.
            auto likes = Label::make("♥ " + std::to_string(128 * (i + 3)), Font::system(11));
            likes->setTextColor(kAccent);
            likes->setTextAlignment(TextAlignment::Right);
            likes->setFrame({cardW - 68, pictureH + 30, 60, 18});
            card->addSubview(likes);
            root->addSubview(card);
        }

        // Starts below the three card rows; at a width of 320 this gives 74 + 3 * 141 + 4 = 501.
        double buttonY = 64 + gap + 3 * (cardH + gap) + 4;
        counter_ = Label::make("还没有点击", Font::named("FZLTHJW--GB1-0", 13));
        counter_->setTextColor(Color::hex("666666"));
        counter_->setTextAlignment(TextAlignment::Center);
        counter_->setFrame({0, buttonY + 50, w, 20});
        root->addSubview(counter_);
        auto button = Button::make(ButtonType::Custom, {w / 2 - 80, buttonY, 160, 42});
        button->setBackgroundColor(kAccent);
        button->layer().cornerRadius = 21;
        button->setTitle("点我试试");
        button->setTitleColor(Color::white());
        button->setTitleColor(Color::white(0.8), ControlState::Highlighted);
        button->titleLabel()->setFont(Font::named("FZLTHJW--GB1-0", 16));
        // The button is held by the controller's view, so a strong capture in its action would
        // form a cycle and keep the controller alive.
        std::weak_ptr<DemoViewController> weak = self<DemoViewController>();
        button->addAction([weak](Control&) {
            if (auto me = weak.lock()) me->tapped();
        }, ControlEvent::TouchUpInside);
        root->addSubview(button);

        auto tabs = View::create({0, h - 49, w, 49});
        tabs->setBackgroundColor(Color::white());
        // The flexible top margin keeps the row at the bottom edge when the height changes.
        tabs->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
        auto line = View::create({0, 0, w, 0.5});
        line->setBackgroundColor(Color::hex("dddddd"));
        tabs->addSubview(line);
        static const char* tabTitles[] = {"广场", "榜单", "拍摄", "消息", "我的"};
        for (int i = 0; i < 5; ++i) {
            auto tab = Label::make(tabTitles[i], Font::named("FZLTHJW--GB1-0", 12));
            tab->setTextAlignment(TextAlignment::Center);
            tab->setTextColor(i == 0 ? kAccent : Color::hex("999999"));
            // w is a double, so i * w / 5 is not truncated and the five labels fill the width
            // exactly.
            tab->setFrame({i * w / 5, 0, w / 5, 49});
            tabs->addSubview(tab);
        }
        root->addSubview(tabs);
    }

    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }

private:
    // The count starts at zero with each controller, so the first tap sets the badge to 1 whatever
    // it showed before.
    void tapped() {
        ++taps_;
        counter_->setText("已点击 " + std::to_string(taps_) + " 次");
        Application::shared().applicationIconBadgeNumber = taps_;
    }

    // Empty until viewDidLoad, which fills it before it creates the button that leads to tapped().
    LabelPtr counter_;
    int taps_ = 0;
};

class DemoAppDelegate : public ApplicationDelegate {
public:
    std::string className() const override { return "DemoAppDelegate"; }

    bool applicationDidFinishLaunchingWithOptions(Application& application, const Json& launchOptions) override {
        window = Window::make();
        window->setRootViewController(std::make_shared<DemoViewController>());
        window->makeKeyAndVisible();
        // Comes after the root controller is installed, since that controller's
        // preferredStatusBarStyle asks for light content over the dark bar.
        application.updateStatusBarAppearance();
        return true;
    }

    // A member, so that the delegate keeps its hold on the window after the launch method returns.
    WindowPtr window;
};

// The variable exists for its initialiser, which performs the registration during static
// initialisation.
const bool registered = ClassRegistry::add<DemoAppDelegate>("DemoAppDelegate");

}  // namespace
