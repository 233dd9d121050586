#pragma once
// The base of the stand-alone grids (the collection-view controllers of the older home):
// a screen-sized view filled by its collection view, laid out by the flow layout of the
// nib named like the class (a plain flow layout without one). A subclass that is the
// grid's data source or delegate is made both when the view loads. Overlays (the empty
// view, bars) go on the screen's view, above the grid, and do not scroll with it.

#include <memory>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"

class GridViewController : public kit::ViewController {
public:
    std::string className() const override { return "GridViewController"; }

    std::shared_ptr<kit::CollectionView> collectionView;

    void loadView() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

// A grid nib: the collection view with a flow layout, its "collectionView" outlet.
bool registerGridNib(const std::string& nibName);
