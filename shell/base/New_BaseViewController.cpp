/*
 * Gives a screen its own top bar in place of the navigation controller's. viewDidLoad loads the
 * bar, copies its controls into the screen's fields and points each button at a virtual hook; of
 * these, the left one pops the screen here. currentSelectedButton moves the indicator by changing
 * the constant that the bar reads when it lays itself out.
 */
#include "shell/base/New_BaseViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

void New_BaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setFrame(Screen::bounds());
    automaticallyAdjustsScrollViewInsets = false;
    // The navigation controller's own bar is hidden: this screen draws its own.
    if (auto nav = navigationController()) {
        nav->view()->setBackgroundColor(Color::white());
        nav->setNavigationBarHidden(true);
        nav->navigationBar()->translucent = false;
    }
    navigation = Nib::loadLast<New_BaseNavigationView>("New_BaseNavigationView", self());
    // Without a bar the method ends here: the control fields are not filled and no hook is wired,
    // so code that runs later has to allow for null.
    if (!navigation) return;
    navigation->setFrame({0, 0, Screen::width(), New_BaseNavigationView::kHeight});
    view()->addSubview(navigation);
    // The bar's buttons, and the square's three titles and indicator, as the screen's own.
    leftButton = navigation->navigationLeftButton;
    rightButton = navigation->navigationRightButton;
    titleButton = navigation->navigationTitleButton;
    squareTitleButton_hot = navigation->squareTitile_hot;
    squareTitleButton_nearby = navigation->squareTitle_nearby;
    squareTitleButton_attention = navigation->squareTitle_Attention;
    chioseView = navigation->choiseView;
    choiseImageView = navigation->choiseImageView;
    // Each button calls its hook, which subclasses override.
    auto me = self<New_BaseViewController>();
    auto wire = [&me](const std::shared_ptr<Button>& bt, void (New_BaseViewController::*hook)(Button*)) {
        // A button the nib did not connect is skipped, and its hook is then not called by a tap.
        if (bt) bt->addTarget(me, hook, ControlEvent::TouchUpInside);
    };
    wire(leftButton, &New_BaseViewController::clickLeftButton);
    wire(rightButton, &New_BaseViewController::clickRightButton);
    wire(titleButton, &New_BaseViewController::clickTitleButton);
    wire(squareTitleButton_hot, &New_BaseViewController::clickSquare_HotButton);
    wire(squareTitleButton_nearby, &New_BaseViewController::clickSquare_NearbyButton);
    wire(squareTitleButton_attention, &New_BaseViewController::clickSquare_AttentionButton);
}

void New_BaseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Back on top after an older screen that kept the platform's bar (out of sight).
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
}

void New_BaseViewController::clickLeftButton(Button*) {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// The index follows the order hot, nearby, attention, not the order on screen. At a width of 320
// the constants are 0, 85 and -85, which puts the indicator at 160, 245 and 75, under the titles
// the bar's builder placed there. Another index leaves it where it is.
void New_BaseViewController::currentSelectedButton(long index) {
    if (!navigation || !navigation->bottomViewCenter) return;
    const double w = Screen::width();
    switch (index) {
    case 0:
        navigation->bottomViewCenter->setConstant(0);
        break;
    case 1:
        navigation->bottomViewCenter->setConstant(w * 55 / 320 + 30);
        break;
    case 2:
        navigation->bottomViewCenter->setConstant(w * (-55) / 320 - 30);
        break;
    default:
        break;
    }
}
