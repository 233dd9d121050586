/*
 * Loads the tab bar from its nib, lays it along the bottom edge and sends the taps of its buttons
 * to one handler. A button's tag carries its tab index from the wiring to that handler, which
 * passes the index on to changeViewController. seletedButton remembers the highlighted button so
 * that the next tap can clear it.
 */
#include "app/New_RootViewController.h"

#include "platform/media/capture/CaptureDevice.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

void New_RootViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setFrame(Screen::bounds());

    tabbar = Nib::loadLast<New_TabbarView>("New_TabbarView", self());
    if (!tabbar) return;
    tabbar->setFrame({0, Screen::height() - New_TabbarView::kHeight, Screen::width(), New_TabbarView::kHeight});
    tabbar->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    view()->addSubview(tabbar);

    tabbarButtonArray = {tabbar->squareButton, tabbar->chatButton, tabbar->videoButton, tabbar->attentionButton,
                         tabbar->myInfoButton};
    auto me = self<New_RootViewController>();
    for (size_t i = 0; i < tabbarButtonArray.size(); ++i) {
        auto& bt = tabbarButtonArray[i];
        // An outlet the nib left empty keeps its slot in the array, so the later buttons still get
        // the tag of their own tab.
        if (!bt) continue;
        bt->addTarget(me, &New_RootViewController::clickTabbarButton, ControlEvent::TouchUpInside);
        if (i == 2) {
            bt->setUserInteractionEnabled(true);
            // The camera's libraries load while the finger is still down.
            bt->addAction([](Control&) { media::CaptureDevice::preloadDevices(); }, ControlEvent::TouchDown);
        }
        if (i == 0) {
            bt->setSelected(true);
            seletedButton = bt;
        }
        bt->setTag(kFirstTabTag + static_cast<int>(i));
    }
}

void New_RootViewController::clickTabbarButton(Button* button) {
    if (!button || button->isSelected()) return;
    // The camera button (index 2, tag 102) skips the selection, so the previous tab stays
    // highlighted while changeViewController still receives 2.
    if (button->tag() != kCameraTag) {
        if (seletedButton) seletedButton->setSelected(false);
        button->setSelected(true);
        seletedButton = button->self<Button>();
    }
    changeViewController(button->tag() - kFirstTabTag);
}
