/*
 * Fills a screen with a title and a fixed note, centred in the area below its bar. The two build()
 * overloads put the title in whichever bar the screen has, hide its back button on request, and
 * then share addBody() for the labels.
 */
#include "shell/base/PlaceholderPage.h"

#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

namespace placeholder {

void addBody(ViewController& screen, const std::string& title, double top) {
    auto view = screen.view();
    const double w = view->width();
    // Halfway between top and the bottom of the view. With a height of 568 and top 64 this is 64 +
    // 504 / 2 = 316, so the title spans 276 to 308 and the note 316 to 336.
    const double middle = top + (view->height() - top) / 2;

    auto big = Label::make(title, shell_style::textFont(22).withBold(true));
    big->setOutletName("placeholderTitle");
    big->setTextColor(shell_style::titleColor());
    big->setTextAlignment(TextAlignment::Center);
    big->setFrame({20, middle - 40, w - 40, 32});
    big->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin |
                             Autoresizing::FlexibleBottomMargin);
    view->addSubview(big);

    auto note = Label::make(kNote, shell_style::textFont(13));
    note->setOutletName("placeholderNote");
    note->setTextColor(shell_style::secondaryTextColor());
    note->setTextAlignment(TextAlignment::Center);
    note->setFrame({20, middle, w - 40, 20});
    note->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin |
                              Autoresizing::FlexibleBottomMargin);
    view->addSubview(note);
}

void build(BaseViewController& screen, const std::string& title, bool hidesBack) {
    screen.title = title;
    screen.setCustomViewWithTitle(title, std::nullopt, nullptr, nullptr);
    if (hidesBack && screen.headView()) {
        if (auto back = screen.headView()->backBt.lock()) back->setHidden(true);
    }
    addBody(screen, title, 66);
}

void build(New_BaseViewController& screen, const std::string& title, bool hidesBack) {
    screen.title = title;
    // The buttons are null until the screen's viewDidLoad() has built its bar; called earlier,
    // this would leave the bar's title and left button untouched.
    if (screen.titleButton) screen.titleButton->setTitle(title);
    if (screen.leftButton && hidesBack) screen.leftButton->setHidden(true);
    addBody(screen, title, 64);
}

}  // namespace placeholder
