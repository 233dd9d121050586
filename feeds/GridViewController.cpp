/*
 * Builds a screen whose view is filled by one collection view, taken from a nib or made on the
 * spot. registerGridNib supplies such a nib, setOutlet binds its grid, and loadView puts the grid
 * into a root view and connects it to the screen.
 */
#include "feeds/GridViewController.h"

#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

bool registerGridNib(const std::string& nibName) {
    return Nib::registerNib(nibName, [](NibContext& nib) {
        auto grid = CollectionView::make(Screen::bounds(), CollectionViewFlowLayout::make());
        grid->setBackgroundColor(Color::white());
        nib.outlet("collectionView", grid);
        return std::vector<ObjectPtr>{grid};
    });
}

bool GridViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "collectionView", collectionView) || ViewController::setOutlet(name, object);
}

void GridViewController::loadView() {
    if (!nibName().empty() && Nib::has(nibName())) Nib::instantiate(nibName(), self());
    // Covers a missing nib and one that bound no grid, so the lines below can use collectionView
    // unchecked.
    if (!collectionView) collectionView = CollectionView::make(Screen::bounds(), CollectionViewFlowLayout::make());
    auto root = View::create(Screen::bounds());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    collectionView->setFrame(root->bounds());
    collectionView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(collectionView);
    setView(root);
    // The cast gives null for a subclass without that role, which is then left unset.
    if (auto source = self<CollectionViewDataSource>()) collectionView->setDataSource(source);
    if (auto delegate = self<CollectionViewDelegate>()) collectionView->setDelegate(delegate);
}
