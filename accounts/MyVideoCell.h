#pragma once
// The grid cell of a user's own videos (nib "MyVideoCell"): the cover, an overlay with a
// state text ("审核中。。。"), a bar that grows with an upload's progress, and pause and
// delete buttons for a video still being uploaded. The lists that use it fill it; they
// register it under "myVideoCell".

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class MyVideoCell : public kit::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "myVideoCell";
    std::string className() const override { return "MyVideoCell"; }
    // A cell loaded from the nib (what making one in code gives).
    static std::shared_ptr<MyVideoCell> make();
    // Registers the cell on a grid under "myVideoCell".
    static void registerOn(kit::CollectionView& grid);

    std::shared_ptr<kit::View> stateBackView;
    std::shared_ptr<kit::Label> stateLabel;
    std::weak_ptr<kit::ImageView> videoCover;
    std::weak_ptr<kit::View> progressView;
    std::weak_ptr<kit::Button> pauseBt;
    std::weak_ptr<kit::Button> deleteBt;
    // The progress bar's height (the list sets it).
    std::shared_ptr<kit::Constraint> heightConstraint;

    // Shows the overlay with the text; an empty text hides it.
    void showStateOfVideo(const std::string& text);
    // The bar's height for an upload: uploaded × cover height / size, 0 for a size of 0.
    static double progressHeight(uint64_t uploaded, uint64_t size, double coverHeight);

    // Corner radius 4 and the overlay's colour.
    void awakeFromNib() override;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};
