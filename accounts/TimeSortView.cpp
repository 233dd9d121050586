#include "accounts/TimeSortView.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

static const bool timeSortViewNib = Nib::registerNib("TimeSortView", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto view = View::create<TimeSortView>({0, 0, w, h});
    view->setBackgroundColor(Color::white());
    auto grid = CollectionView::make({0, 0, w, h}, CollectionViewFlowLayout::make());
    grid->setBackgroundColor(Color::white());
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view->addSubview(grid);
    nib.connect(view, "timeCollectionView", grid);
    return std::vector<ObjectPtr>{view};
});

std::shared_ptr<TimeSortView> TimeSortView::loadFromXib() { return Nib::loadFirst<TimeSortView>("TimeSortView"); }

bool TimeSortView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "timeCollectionView", timeCollectionView) || View::setOutlet(name, o);
}
