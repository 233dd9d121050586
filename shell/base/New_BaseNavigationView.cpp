/*
 * Builds a navigation bar in code, registers it as a nib and keeps its selection indicator in
 * place. The builder lays out the views for the current screen width and connects them by name,
 * and setOutlet puts each into its field. From then on the indicator's position comes from one
 * number, the constant of bottomViewCenter: whoever selects a title changes that constant, and
 * layoutSubviews turns it into a centre. The titles and the indicator start hidden, so a screen
 * that wants them has to show them itself.
 */
#include "shell/base/New_BaseNavigationView.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"

using namespace kit;

bool New_BaseNavigationView::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The constraint is cast here by hand. An object of another type leaves the field null and
    // answers false, while a null object clears the field and still counts as handled.
    if (name == "bottomViewCenter") {
        bottomViewCenter = std::dynamic_pointer_cast<Constraint>(o);
        return bottomViewCenter != nullptr || !o;
    }
    return bindOutlet(name, o, "navigationLeftButton", navigationLeftButton) ||
           bindOutlet(name, o, "navigationRightButton", navigationRightButton) ||
           bindOutlet(name, o, "navigationTitleButton", navigationTitleButton) ||
           bindOutlet(name, o, "navigation", navigation) || bindOutlet(name, o, "statusBar", statusBar) ||
           bindOutlet(name, o, "squareTitile_hot", squareTitile_hot) ||
           bindOutlet(name, o, "squareTitle_nearby", squareTitle_nearby) ||
           bindOutlet(name, o, "squareTitle_Attention", squareTitle_Attention) ||
           bindOutlet(name, o, "choiseView", choiseView) || bindOutlet(name, o, "choiseImageView", choiseImageView) ||
           View::setOutlet(name, o);
}

// The offset counts from the middle of `navigation`, the indicator's superview, so both use the
// same coordinates. With a width of 320 and a constant of 85 the centre lands at 160 + 85 = 245. A
// missing or inactive constraint means offset 0, the middle. Only x is set; y stays as the builder
// placed it. Running after the base pass makes this the last position written.
void New_BaseNavigationView::layoutSubviews() {
    View::layoutSubviews();
    if (!choiseView || !navigation) return;
    double offset = bottomViewCenter && bottomViewCenter->active ? bottomViewCenter->constant() : 0;
    Point c = choiseView->center();
    choiseView->setCenter({navigation->bounds().width() / 2 + offset, c.y});
}

namespace {

std::shared_ptr<Button> squareTitle(const std::string& text, double centerX, double y) {
    auto bt = Button::make(ButtonType::Custom, {centerX - 32, y, 64, 40});
    bt->setTitle(text);
    bt->titleLabel()->setFont(shell_style::textFont(16));
    bt->setTitleColor(shell_style::secondaryTextColor());
    bt->setTitleColor(shell_style::titleColor(), ControlState::Selected);
    // Both side margins flex, so a title keeps its size and shifts with the bar when the width
    // changes.
    bt->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    bt->setHidden(true);
    return bt;
}

}  // namespace

// A white bar: the status-bar strip, then 44 points of content with the back arrow at
// the left, the title in the middle and an empty right button. The square's titles
// (following, hot, latest from left to right, spaced as currentSelectedButton moves
// the indicator) and the indicator are hidden until the square shows them.
static const bool navigationNib = Nib::registerNib("New_BaseNavigationView", [](NibContext& nib) {
    const double w = Screen::width();
    const double sb = Screen::statusBarHeight();
    const double barH = New_BaseNavigationView::kHeight - sb;
    auto bar = View::create<New_BaseNavigationView>({0, 0, w, New_BaseNavigationView::kHeight});
    bar->setBackgroundColor(Color::white());
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto statusBar = View::create({0, 0, w, sb});
    statusBar->setBackgroundColor(Color::white());
    statusBar->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto content = View::create({0, sb, w, barH});
    content->setBackgroundColor(Color::white());
    content->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto hairline = View::create({0, barH - 0.5, w, 0.5});
    hairline->setBackgroundColor(shell_style::hairlineColor());
    hairline->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);

    auto left = Button::make(ButtonType::Custom, {0, 0, 54, barH});
    left->setImage(Image::named("qv_nav_back"));
    left->setImage(Image::named("qv_nav_back_h"), ControlState::Highlighted);
    left->adjustsImageWhenHighlighted = false;

    auto right = Button::make(ButtonType::Custom, {w - 64, 0, 64, barH});
    right->titleLabel()->setFont(Font::system(15));
    right->setTitleColor(shell_style::accentColor());
    right->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);

    auto title = Button::make(ButtonType::Custom, {70, 0, w - 140, barH});
    title->titleLabel()->setFont(Font::boldSystem(17));
    title->setTitleColor(shell_style::titleColor());
    title->setAutoresizingMask(Autoresizing::FlexibleWidth);

    // The distance between neighbouring title centres. At a width of 320 it is 55 + 30 = 85,
    // giving centres at 75, 160 and 245. The same formula stands in
    // New_BaseViewController::currentSelectedButton; change both together, or the indicator stops
    // under the wrong spot.
    const double step = w * 55 / 320 + 30;
    auto hot = squareTitle("热门", w / 2, 2);
    auto nearby = squareTitle("最新", w / 2 + step, 2);
    auto attention = squareTitle("关注", w / 2 - step, 2);

    auto choise = View::create({w / 2 - 14, barH - 5, 28, 3});
    choise->setBackgroundColor(shell_style::accentColor());
    choise->layer().cornerRadius = 1.5;
    choise->setHidden(true);

    auto choiseImage = ImageView::make(Image::named("qv_nav_choise"));
    choiseImage->setFrame({w / 2 - 6, barH - 10, 12, 7});
    choiseImage->setAutoresizingMask(Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    choiseImage->setHidden(true);

    auto center = Constraint::make(0, bar, "bottomViewCenter");

    // Later views lie above earlier ones: the indicator and its image come last, over the titles,
    // and the wide title button goes below the square's titles, which share its area.
    for (auto& v : std::vector<ViewPtr>{hairline, title, left, right, attention, hot, nearby, choise, choiseImage})
        content->addSubview(v);
    bar->addSubview(statusBar);
    bar->addSubview(content);

    // These strings have to match the ones in setOutlet letter for letter, odd spellings included.
    nib.connect(bar, "navigationLeftButton", left);
    nib.connect(bar, "navigationRightButton", right);
    nib.connect(bar, "navigationTitleButton", title);
    nib.connect(bar, "navigation", content);
    nib.connect(bar, "statusBar", statusBar);
    nib.connect(bar, "squareTitile_hot", hot);
    nib.connect(bar, "squareTitle_nearby", nearby);
    nib.connect(bar, "squareTitle_Attention", attention);
    nib.connect(bar, "choiseView", choise);
    nib.connect(bar, "choiseImageView", choiseImage);
    nib.connect(bar, "bottomViewCenter", center);
    return std::vector<ObjectPtr>{bar};
});
