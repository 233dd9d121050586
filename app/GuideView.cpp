/*
 * Builds a horizontal pager of full-screen pictures and puts it on top of the application's
 * window. showIntroduce lays out the pages and the start button; the button's tap runs start,
 * which fades the view and takes it off the window. The object must be owned by a shared pointer,
 * because both methods hand out self.
 */
#include "app/GuideView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "app/AppDelegate.h"
#include "shell/util/QvUtil_Views.h"

using namespace kit;

void GuideView::showIntroduce() {
    const Rect screen = Screen::bounds();
    const double w = screen.width(), h = screen.height();
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(true);
    setFrame(screen);

    scrollView = View::create<ScrollView>(screen);
    scrollView->setOutletName("guideScrollView");
    addSubview(scrollView);
    scrollView->setUserInteractionEnabled(true);
    scrollView->setScrollEnabled(true);
    scrollView->bounces = false;
    scrollView->pagingEnabled = true;
    scrollView->showsHorizontalScrollIndicator = false;
    scrollView->showsVerticalScrollIndicator = false;

    std::shared_ptr<ImageView> last;
    for (size_t i = 0; i < std::size(kPictures); ++i) {
        auto page = ImageView::make(Image::named(kPictures[i]));
        page->setOutletName("guidePage" + std::to_string(i + 1));
        scrollView->addSubview(page);
        page->setUserInteractionEnabled(true);
        page->setContentMode(ContentMode::ScaleAspectFill);
        // Aspect fill may draw beyond the page's frame; clipping keeps a picture from covering its
        // neighbour.
        page->setClipsToBounds(true);
        page->setFrame({static_cast<double>(i) * w, 0, w, h});
        last = page;
    }
    // self gives a View pointer, and ScrollViewDelegate is a separate base, so the cast has to go
    // through the dynamic type.
    scrollView->setDelegate(std::dynamic_pointer_cast<ScrollViewDelegate>(self<View>()));
    scrollView->setContentSize({w * std::size(kPictures), h});

    // The clear button fills the last page only. On a screen 400 wide that page starts at x = 800,
    // so taps on the first two pages never reach it.
    auto startButton = Button::make(ButtonType::Custom, screen);
    startButton->setOutletName("guideStart");
    startButton->setBackgroundColor(Color::clear());
    // The button lives inside this view, so a strong capture would make the two keep each other
    // alive.
    std::weak_ptr<GuideView> weakMe = self<GuideView>();
    startButton->addAction(
        [weakMe](Control&) {
            if (auto me = weakMe.lock()) me->start();
        },
        ControlEvent::TouchUpInside);
    last->addSubview(startButton);

    if (auto delegate = std::dynamic_pointer_cast<AppDelegate>(QvUtil_Views::getAppDelegate())) {
        if (auto window = delegate->window) {
            window->setUserInteractionEnabled(true);
            window->addSubview(self<View>());
            // Light status-bar text over the dark pictures, until the introduction leaves.
            Application::shared().statusBarStyle = StatusBarStyle::LightContent;
        }
    }
}

void GuideView::start() {
    offset = Screen::width();
    auto me = self<View>();
    std::weak_ptr<View> weakMe = me;
    // The animation block holds the view strongly while it is kept; the completion holds it weakly
    // and updates the status bar even when the view has already gone.
    ViewAnimation::animate(
        kFadeDuration, 0, AnimationOption::CurveEaseOut,
        [me] {
            me->setAlpha(0);
            me->layoutIfNeeded();
        },
        [weakMe](bool) {
            if (auto v = weakMe.lock()) v->removeFromSuperview();
            Application::shared().updateStatusBarAppearance();
        });
}
