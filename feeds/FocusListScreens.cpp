// The two screens of the following list: the older home's page and the feed.

#include "core/requests/FocusListReq.h"
#include "feeds/FocusListCollectionViewController.h"
#include "feeds/New_AttentionViewController.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"

using namespace kit;

KIT_REGISTER_CLASS(FocusListCollectionViewController);
KIT_REGISTER_CLASS(New_AttentionViewController);

// The constant exists for its initialiser, which registers the nib at program start, before a
// screen can ask for it.
static const bool focusListGridNib = registerGridNib("FocusListCollectionViewController");

// loadView has made collectionView by now, and setUpFocusList needs it through grid().
void FocusListCollectionViewController::viewDidLoad() {
    GridViewController::viewDidLoad();
    setUpFocusList(true);
}

// The feed's nib: the grid under the 64-point bar, down to the tab bar, on the grey-blue.
static const bool attentionNib = Nib::registerNib("New_AttentionViewController", [](NibContext& nib) {
    const Rect screen = Screen::bounds();
    auto root = View::create(screen);
    root->setBackgroundColor(Color::white());
    // The 49 points taken off are the tab bar's: on a screen 568 high the grid gets 568 - 64 - 49
    // = 455.
    auto grid = CollectionView::make({0, New_BaseNavigationView::kHeight, screen.width(),
                                      screen.height() - New_BaseNavigationView::kHeight - 49},
                                     CollectionViewFlowLayout::make());
    grid->setBackgroundColor(Color::rgb(0xf4, 0xf3, 0xf6));
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(grid);
    nib.outlet("view", root);
    // The name has to match the one setOutlet binds, or grid() has nothing to return.
    nib.outlet("showVideoCollection", grid);
    return std::vector<ObjectPtr>{root};
});

// Takes its own outlet first and passes other names, such as "view", to the base.
bool New_AttentionViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "showVideoCollection", showVideoCollection) ||
           New_BaseViewController::setOutlet(name, object);
}

void New_AttentionViewController::loadView() {
    // Without a nib name, init runs first, before the base loads the view.
    if (nibName().empty()) init();
    New_BaseViewController::loadView();
}

void New_AttentionViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}

// initData comes before initUserInterface, so setUpFocusList finds the video request already made
// and keeps it.
void New_AttentionViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    initData();
    initNavigation();
    initUserInterface();
}

void New_AttentionViewController::initData() {
    videoArray.clear();
    followUserVideoListReq = std::make_shared<FocusListReq>();
    followUserVideoListReq->initWithDelegate(self<New_AttentionViewController>());
}

void New_AttentionViewController::initNavigation() {
    if (titleButton) titleButton->setTitle("关注", ControlState::Normal);
}

// False keeps the grey-blue background the nib gave the grid.
void New_AttentionViewController::initUserInterface() { setUpFocusList(false); }
