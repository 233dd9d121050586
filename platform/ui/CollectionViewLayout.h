#pragma once
// Layouts of collection views: the abstract layout, the flow layout (lines of items
// with spacing, section insets, headers and footers, sizes per item from the delegate)
// and the reorderable flow layout (long-press an item and drag it to another place;
// the data source is asked and told of each move).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/IndexPath.h"

namespace kit {

class CollectionView;

inline constexpr char CollectionElementKindSectionHeader[] = "UICollectionElementKindSectionHeader";
inline constexpr char CollectionElementKindSectionFooter[] = "UICollectionElementKindSectionFooter";

struct LayoutAttributes {
    enum class Category { Cell, Supplementary };
    Category category = Category::Cell;
    std::string kind;  // supplementary views only
    IndexPath indexPath;
    Rect frame;
    int zIndex = 0;
    double alpha = 1;
    bool hidden = false;
};

class CollectionViewLayout : public Object {
public:
    std::string className() const override { return "CollectionViewLayout"; }

    // Works out the layout (called before the first query after an invalidation).
    virtual void prepareLayout() {}
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForSupplementaryView(const std::string& kind,
                                                                                  const IndexPath& indexPath) const {
        return std::nullopt;
    }
    // A bounds change of another width (height, for horizontal layouts) needs a new layout.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& oldBounds, const Rect& newBounds) const;
    // Makes the collection view prepare the layout again.
    void invalidateLayout();

    std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }
    // Set by the collection view that uses the layout.
    virtual void attachTo(const std::shared_ptr<CollectionView>& collectionView) { collectionView_ = collectionView; }
    virtual void detach() { collectionView_.reset(); }

protected:
    std::weak_ptr<CollectionView> collectionView_;
};

using CollectionViewLayoutPtr = std::shared_ptr<CollectionViewLayout>;

enum class ScrollDirection { Vertical, Horizontal };

// Items laid out in lines: across the width (vertical scrolling) or down the height
// (horizontal). Each line holds as many items as fit with minimumInteritemSpacing;
// the space left over in full lines is spread between their items, the last line of a
// section keeps the minimum spacing. Items are centred across their line.
class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    std::string className() const override { return "CollectionViewFlowLayout"; }
    static std::shared_ptr<CollectionViewFlowLayout> make() { return std::make_shared<CollectionViewFlowLayout>(); }

    ScrollDirection scrollDirection = ScrollDirection::Vertical;
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    // A zero height (width, horizontally) shows no header (footer).
    Size headerReferenceSize;
    Size footerReferenceSize;

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override;
    std::optional<LayoutAttributes> layoutAttributesForSupplementaryView(const std::string& kind,
                                                                          const IndexPath& indexPath) const override;

protected:
    struct Line {
        double start = 0, end = 0;  // along the scrolling axis
        int first = 0, last = 0;    // items [first, last]
    };
    struct Section {
        std::optional<LayoutAttributes> header, footer;
        std::vector<LayoutAttributes> items;
        std::vector<Line> lines;
        double start = 0, end = 0;
    };
    std::vector<Section> sections_;
    Size contentSize_;
};

class ReorderableCollectionViewDataSource {
public:
    virtual ~ReorderableCollectionViewDataSource() = default;
    virtual bool canMoveItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) { return true; }
    virtual bool itemAtIndexPathCanMoveToIndexPath(CollectionView& cv, const IndexPath& from, const IndexPath& to) {
        return true;
    }
    // The data source moves its item here.
    virtual void itemAtIndexPathWillMoveToIndexPath(CollectionView& cv, const IndexPath& from, const IndexPath& to) {}
    virtual void itemAtIndexPathDidMoveToIndexPath(CollectionView& cv, const IndexPath& from, const IndexPath& to) {}
};

class ReorderableCollectionViewDelegate {
public:
    virtual ~ReorderableCollectionViewDelegate() = default;
    virtual void willBeginDraggingItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {}
    virtual void didEndDraggingItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {}
};

// A flow layout whose items can be dragged to new places after a long press. The item
// being dragged follows the finger (above the others); whenever the finger is over
// another item's place, the data source is asked, told, and the item moves there.
class ReorderableFlowLayout : public CollectionViewFlowLayout {
public:
    std::string className() const override { return "ReorderableFlowLayout"; }
    static std::shared_ptr<ReorderableFlowLayout> make() { return std::make_shared<ReorderableFlowLayout>(); }

    std::weak_ptr<ReorderableCollectionViewDataSource> dataSource;
    std::weak_ptr<ReorderableCollectionViewDelegate> delegate;
    std::shared_ptr<LongPressGestureRecognizer> longPressGestureRecognizer() const { return longPress_; }
    // The item being dragged, if any.
    std::optional<IndexPath> draggedIndexPath() const { return dragged_; }

    void attachTo(const std::shared_ptr<CollectionView>& collectionView) override;
    void detach() override;
    std::vector<LayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& indexPath) const override;

private:
    void onLongPress(GestureRecognizer& g);
    void adjust(LayoutAttributes& a) const;
    std::shared_ptr<LongPressGestureRecognizer> longPress_;
    std::optional<IndexPath> dragged_;
    Point dragCenter_;   // content coordinates
    Point grabOffset_;   // finger to item centre
};

}  // namespace kit
