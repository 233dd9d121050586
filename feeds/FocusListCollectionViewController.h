#pragma once
// The "following" page of the older home: the followed users' videos, or recommended
// users to follow when there are none (see FocusListScreen). Made with the nib
// "FocusListCollectionViewController".

#include "feeds/FocusListScreen.h"
#include "feeds/GridViewController.h"

class FocusListCollectionViewController : public FocusListScreen<GridViewController> {
public:
    std::string className() const override { return "FocusListCollectionViewController"; }
    void init() override { initWithNibName("FocusListCollectionViewController"); }
    std::shared_ptr<kit::CollectionView> grid() const override { return collectionView; }
    void viewDidLoad() override;
};
