/*
 * Connects a scroll view to a layout, which it owns, and to a data source and a delegate, which it
 * holds weakly, so their owner must keep them alive. When an item comes into view the data source
 * is asked for its cell and normally gets one from dequeueReusableCell, which draws on the pool
 * filled by cells that left. Counts are cached between changes, so the data source must change its
 * data first and then report it through reloadData or the insert, delete, move and reload methods.
 */
#pragma once
// Collection views: items in sections placed by a layout (see CollectionViewLayout.h),
// with supplementary views (section headers and footers), cells and supplementary views
// by reuse identifier from a factory or a nib, selection, updates and scrolling.
// Only the items in view are built; items that leave the view go to a pool per reuse
// identifier.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/ListSupport.h"
#include "platform/ui/ScrollView.h"

namespace kit {

// Needed here because the data source and delegate interfaces take the view by reference before
// its class is defined.
class CollectionView;

// A view a collection view reuses: headers, footers and (as CollectionViewCell) cells.
class CollectionReusableView : public View {
public:
    std::string className() const override { return "CollectionReusableView"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // A cell returns to the pool named by this value, so changing it after dequeuing moves the
    // cell to another pool. Supplementary views are pooled by a tag on their layer instead.
    void setReuseIdentifier(const std::string& id) { reuseIdentifier_ = id; }
    // Runs when a view comes out of the pool, not when it is first built. Override it to clear
    // what the last item left behind.
    virtual void prepareForReuse() {}

private:
    std::string reuseIdentifier_;
};

using CollectionReusableViewPtr = std::shared_ptr<CollectionReusableView>;

// A cell with a content view above up to two backgrounds. Subviews belong in contentView, so that
// the backgrounds, which come and go with the cell's state, stay behind them.
class CollectionViewCell : public CollectionReusableView {
public:
    std::string className() const override { return "CollectionViewCell"; }
    // Creates contentView, so an override must call this before it uses contentView().
    void initWithFrame(const Rect& frame) override;

    ViewPtr contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    // An override must call this one, or isSelected and the selected background will not follow.
    // For a cell coming into view the collection view calls it with the state of the item, which
    // may equal the current one.
    virtual void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool on);
    ViewPtr backgroundView() const { return backgroundView_; }
    void setBackgroundView(const ViewPtr& view);
    ViewPtr selectedBackgroundView() const { return selectedBackgroundView_; }
    // The view joins the cell only while the cell is selected or highlighted; until then it is
    // merely held.
    void setSelectedBackgroundView(const ViewPtr& view);

private:
    void updateLook();
    ViewPtr contentView_, backgroundView_, selectedBackgroundView_;
    // Kept apart because a press can highlight a cell without selecting it, and either state alone
    // shows the selected background.
    bool selected_ = false, highlighted_ = false;
};

using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

// Supplies counts and views. The counts are cached, so a change in them goes unnoticed until it is
// reported.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView& cv) { return 1; }
    virtual int numberOfItemsInSection(CollectionView& cv, int section) = 0;
    // Called for items in view that have no cell yet, so changed content of a cell on screen needs
    // reloadItems or a direct change to the cell. Null is replaced by a plain cell.
    virtual CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) = 0;
    // Null means no view at this place. The answer is not remembered, so the question comes again
    // on each layout pass while the layout places an element there.
    virtual CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView& cv, const std::string& kind,
                                                                        const IndexPath& indexPath) {
        return nullptr;
    }
};

// The delegate, with the flow layout's per-item and per-section questions (none: the
// layout's own value).
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Asked while a touch is on the item, and only when allowsSelection is on.
    virtual bool shouldHighlightItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) { return true; }
    // Asked for taps and userSelectItem, not for selectItem.
    virtual bool shouldSelectItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) { return true; }
    // Comes after the selection has changed, so indexPathsForSelectedItems already reflects it.
    virtual void didSelectItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {}
    // Returning false leaves the item selected.
    virtual bool shouldDeselectItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) { return true; }
    virtual void didDeselectItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {}
    // Called once as the cell comes into view, after its frame, alpha and selection are set and it
    // is laid out; not again while it stays in view.
    virtual void willDisplayCell(CollectionView& cv, CollectionViewCell& cell, const IndexPath& indexPath) {}
    virtual void didEndDisplayingCell(CollectionView& cv, CollectionViewCell& cell, const IndexPath& indexPath) {}

    // The empty optional stands for no answer, which keeps a size of zero usable as a real one.
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView& cv, int section) { return std::nullopt; }
    virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView& cv, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView& cv, int section) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForHeaderInSection(CollectionView& cv, int section) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForFooterInSection(CollectionView& cv, int section) {
        return std::nullopt;
    }
};

// Top, CenteredVertically and Bottom move only the vertical offset, the others only the horizontal
// one. None means no scrolling in selectItem, but in scrollToItem it scrolls the item's frame into
// view.
enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

class CollectionView : public ScrollView {
public:
    using CellFactory = std::function<CollectionViewCellPtr()>;
    using ViewFactory = std::function<CollectionReusableViewPtr()>;

    CollectionView();
    std::string className() const override { return "CollectionView"; }
    // The layout may be null; nothing is then laid out until one is set.
    static std::shared_ptr<CollectionView> make(const Rect& frame, const CollectionViewLayoutPtr& layout);

    CollectionViewLayoutPtr collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(const CollectionViewLayoutPtr& layout);

    void setDataSource(const std::weak_ptr<CollectionViewDataSource>& dataSource);
    // Null when none is set or when its owner has released it.
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::weak_ptr<CollectionViewDelegate>& delegate);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }

    // Stops taps and highlighting; selectItem still works from code.
    bool allowsSelection = true;
    // When on, a tap on a selected item deselects it.
    bool allowsMultipleSelection = false;
    ViewPtr backgroundView() const { return backgroundView_; }
    void setBackgroundView(const ViewPtr& view);

    // ---- reuse ----
    void registerClass(const std::string& identifier, CellFactory factory);
    // Registers T under the identifier. The size given is provisional, since the layout's frame
    // replaces it when the cell is placed.
    template <class T>
    void registerClass(const std::string& identifier) {
        registerClass(identifier, [] { return View::create<T>({0, 0, 50, 50}); });
    }
    void registerNib(const std::string& nibName, const std::string& identifier);
    void registerSupplementaryClass(const std::string& kind, const std::string& identifier, ViewFactory factory);
    template <class T>
    void registerSupplementaryClass(const std::string& kind, const std::string& identifier) {
        registerSupplementaryClass(kind, identifier, [] { return View::create<T>({0, 0, 50, 50}); });
    }
    void registerSupplementaryNib(const std::string& nibName, const std::string& kind, const std::string& identifier);
    // A pooled or new cell; an unregistered identifier gives a plain cell (never null).
    CollectionViewCellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
    // Null when the cell is not a T, as happens when the identifier is unregistered and a plain
    // cell is given. Check the result before using it.
    template <class T>
    std::shared_ptr<T> dequeueReusableCellAs(const std::string& identifier, const IndexPath& indexPath) {
        return std::dynamic_pointer_cast<T>(dequeueReusableCell(identifier, indexPath));
    }
    // A pooled or new supplementary view; an unregistered one gives a plain view.
    CollectionReusableViewPtr dequeueReusableSupplementaryView(const std::string& kind, const std::string& identifier,
                                                               const IndexPath& indexPath);
    // Null in the same case as dequeueReusableCellAs: the view behind this kind and identifier is
    // not a T.
    template <class T>
    std::shared_ptr<T> dequeueReusableSupplementaryViewAs(const std::string& kind, const std::string& identifier,
                                                          const IndexPath& indexPath) {
        return std::dynamic_pointer_cast<T>(dequeueReusableSupplementaryView(kind, identifier, indexPath));
    }
    // Counts cells only; supplementary views have a pool of their own.
    size_t pooledCellCount() const;

    // ---- data ----
    void reloadData();
    void reloadSections(const std::vector<int>& sections);
    void reloadItems(const std::vector<IndexPath>& items);
    // Changes the data source has made already (deletions in the old positions,
    // insertions in the new); counts that do not add up reload everything.
    void insertItems(const std::vector<IndexPath>& items);
    // Positions refer to the items before the change. With A, B, C, deleting 0 and inserting at 2
    // in one batch gives B, C and then the new item.
    void deleteItems(const std::vector<IndexPath>& items);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void moveItem(const IndexPath& from, const IndexPath& to);
    // Runs `updates` (which calls the methods above) as one change.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    // Asks the data source only when the cached counts are invalid, so it is cheap to call from a
    // layout.
    int numberOfSections();
    int numberOfItemsInSection(int section);

    // ---- in view ----
    CollectionViewCellPtr cellForItemAtIndexPath(const IndexPath& indexPath);
    // Like the other lookups of views in view, this runs a layout pass first and may therefore
    // call the data source and the delegate. During a pass it gives what is in place so far.
    std::vector<CollectionViewCellPtr> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    // Searches the cells in view as they stand, without a layout pass; a cell already in the pool
    // gives none.
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);
    // Goes by the layout's frames, not by the cells, and leaves hidden items out.
    std::optional<IndexPath> indexPathForItemAtPoint(Point point);
    // Asks the layout directly, so it also serves items out of view. scrollToItem relies on this.
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath);
    CollectionReusableViewPtr supplementaryViewForElementKind(const std::string& kind, const IndexPath& indexPath);

    // ---- selection ----
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    // From code: no delegate calls.
    void selectItem(const std::optional<IndexPath>& indexPath, bool animated, CollectionViewScrollPosition position);
    void deselectItem(const IndexPath& indexPath, bool animated);
    // As a tap: asks and tells the delegate.
    void userSelectItem(const IndexPath& indexPath);

    // Does nothing when the layout has no attributes for the item. The target offset is kept
    // within the scrollable range.
    void scrollToItem(const IndexPath& indexPath, CollectionViewScrollPosition position, bool animated);

    // Lays out the items in view now (preparing the layout first when needed).
    void layoutVisibleItems();
    // Asks the layout for the frames of what is in view again, without preparing it.
    void refreshVisibleFrames();
    // Called by the layout.
    void layoutDidInvalidate();

    void layoutSubviews() override;
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesCancelled(const Touches& touches, const Event& event) override;

protected:
    // Scrolling lays out at once instead of waiting for the next layout pass, so items appear as
    // they come into the bounds.
    void contentOffsetDidChange(Point old) override;
    void boundsDidChange(const Rect& old) override;

private:
    using SupplementaryKey = std::pair<std::string, IndexPath>;

    // Must have run before the layout is prepared; ensureLayout sees to that.
    void ensureCounts();
    void ensureLayout();
    void tile(bool prepare);
    void enqueueCell(const CollectionViewCellPtr& cell, const IndexPath& ip);
    void enqueueSupplementary(const CollectionReusableViewPtr& view);
    void dropSupplementaryViews();
    void dropAllVisible();
    void applyUpdates(list::Updates u);
    void userDeselectItem(const IndexPath& ip);

    // Owned here, unlike the data source and the delegate below.
    CollectionViewLayoutPtr layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    ViewPtr backgroundView_;
    // Keyed by reuse identifier alone, as cells have no kind.
    list::ReusePool<CollectionViewCellPtr> cellReuse_;
    list::ReusePool<CollectionReusableViewPtr> viewReuse_;  // key: kind + "\n" + identifier

    // Whenever the counts are marked invalid the layout is too, since it was prepared from them;
    // the layout may be invalid alone. laying_ is true only during layoutVisibleItems.
    bool countsValid_ = false, layoutValid_ = false, laying_ = false;
    // Items per section: {3, 0, 5} is three sections with the middle one empty. The old numbers
    // stay until applyUpdates has compared them with the new ones.
    std::vector<int> counts_;
    // The cells in view by their current index path. An update moves entries to new paths, so a
    // path noted earlier may name another cell afterwards.
    std::map<IndexPath, CollectionViewCellPtr> visible_;
    std::map<SupplementaryKey, CollectionReusableViewPtr> supplementary_;
    // Initialised from visible_, so it must stay declared after it: members are built in the order
    // of their declaration.
    list::Selection<CollectionViewCell> selection_{visible_};
    // Gathers the changes and passes them to applyUpdates as one set, so positions from a batch
    // are judged together.
    list::UpdateBatch updates_{[this](list::Updates u) { applyUpdates(std::move(u)); }};
};

using CollectionViewPtr = std::shared_ptr<CollectionView>;

}  // namespace kit
