/*
 * Builds and lays out the contents of a table row and of a section header or footer. A cell keeps
 * its labels and image inside one content view, beside which an accessory takes room at the right
 * edge. Labels and image view are created on first request, and setters mark the cell for layout
 * or drawing instead of doing either at once. Selection and highlight share one look, refreshed by
 * updateSelectionLook and, without a selected background view, painted in draw. The content view
 * must exist before a label or image is asked for, and the style should be set by then, since it
 * decides the fonts.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"

namespace kit {

namespace {
// Wide enough for both drawn marks: the arrow spans 24 to 17 from the right edge, the checkmark 28
// to 15.
constexpr double kAccessoryWidth = 33;
}

TableViewCell::TableViewCell() { setBackgroundColor(Color::white()); }

std::shared_ptr<TableViewCell> TableViewCell::make(TableViewCellStyle style, const std::string& reuseIdentifier) {
    return makeAs<TableViewCell>(style, reuseIdentifier);
}

void TableViewCell::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    ensureContent();
}

// The early return makes repeated calls harmless, so a second initWithFrame keeps the content view
// and what was added to it.
void TableViewCell::ensureContent() {
    if (contentView_) return;
    contentView_ = View::create<View>(bounds());
    contentView_->setOutletName("contentView");
    contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(contentView_);
}

void TableViewCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
    style_ = style;
    reuseIdentifier_ = reuseIdentifier;
    // A cell that already has its content view keeps its frame and takes on only the style and
    // identifier.
    if (!contentView_) initWithFrame({0, 0, Screen::width(), 44});
}

// The font is picked once, at creation; a later change of style leaves the label's size as it was.
LabelPtr TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = Label::make("", Font::system(style_ == TableViewCellStyle::Subtitle ? 16 : 17));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// Null for the Default style, so callers must check the result before using it.
LabelPtr TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = Label::make("", Font::system(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Subtitle ? Color::black() : Color::gray());
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

ImageViewPtr TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::make();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    // The type changes both the width left for the content (layout) and the mark painted in draw
    // (display).
    accessoryType_ = type;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryView(const ViewPtr& view) {
    if (accessoryView_ == view) return;
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = view;
    if (view) addSubview(view);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(const ViewPtr& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) {
        view->setFrame(bounds());
        // Index 0 puts the view behind the content view, and behind a selected background already
        // showing.
        insertSubview(view, 0);
    }
}

void TableViewCell::setSelectedBackgroundView(const ViewPtr& view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    // Adds the new view at once if the cell is selected or highlighted; otherwise it stays out of
    // the cell until then.
    updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected_ == selected) return;
    selected_ = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    updateSelectionLook();
}

void TableViewCell::updateSelectionLook() {
    bool show = (selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::None;
    if (selectedBackgroundView_) {
        // The superview check keeps a second trigger, such as selecting a cell already
        // highlighted, from inserting the view again.
        if (show && selectedBackgroundView_->superview().get() != this) {
            selectedBackgroundView_->setFrame(bounds());
            // Above the background view, which holds index 0 when there is one, but still below
            // the content view.
            size_t index = backgroundView_ ? 1 : 0;
            insertSubview(selectedBackgroundView_, index);
        } else if (!show) {
            selectedBackgroundView_->removeFromSuperview();
        }
    }
    if (textLabel_) textLabel_->setHighlighted(show);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(show);
    setNeedsDisplay();
}

// Climbs the superviews, so it works at any nesting depth; null while the cell is in no table.
std::shared_ptr<TableView> TableViewCell::tableView() const {
    for (auto v = superview(); v; v = v->superview())
        if (auto t = std::dynamic_pointer_cast<TableView>(v)) return t;
    return nullptr;
}

void TableViewCell::setSeparator(bool visible, const Color& color) {
    separatorVisible_ = visible;
    separatorColor_ = color;
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double right = 0;
    if (accessoryView_) {
        Size s = accessoryView_->frame().size;
        // The same 15 margin is used to place the view: in a cell 320 wide, a view 20 wide sits at
        // x 285 and the content gets 285.
        right = s.width + 15;
        accessoryView_->setFrame({b.width() - 15 - s.width, (b.height() - s.height) / 2, s.width, s.height});
    } else if (accessoryType_ != TableViewCellAccessoryType::None) {
        right = kAccessoryWidth;
    }
    contentView_->setFrame({0, 0, std::max(0.0, b.width() - right), b.height()});
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    Rect c = contentView_->bounds();
    double x = 15;
    // An empty image takes no room, so the text starts at 15 as if there were no image view.
    if (imageView_ && !imageView_->image().isEmpty()) {
        Size s = imageView_->image().size();
        // Shrinks to the row's height but never enlarges. A 60 by 80 image in a row 44 high
        // becomes 33 by 44, and the text starts at 63.
        double h = std::min(s.height, c.height());
        // The test avoids dividing by zero for an image without height.
        double w = s.height > 0 ? s.width * h / s.height : 0;
        imageView_->setFrame({15, (c.height() - h) / 2, w, h});
        x = 15 + w + 15;
    }
    double w = std::max(0.0, c.width() - x - 15);
    switch (style_) {
    case TableViewCellStyle::Default:
        if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
        break;
    case TableViewCellStyle::Subtitle:
        // In a row 44 high the title runs from 6.6 to 24.2 and the detail from there to 37.4.
        if (textLabel_) textLabel_->setFrame({x, c.height() * 0.15, w, c.height() * 0.4});
        if (detailTextLabel_) detailTextLabel_->setFrame({x, c.height() * 0.55, w, c.height() * 0.3});
        break;
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2:
        if (textLabel_) textLabel_->setFrame({x, 0, w / 2, c.height()});
        if (detailTextLabel_) {
            detailTextLabel_->setFrame({x + w / 2, 0, w / 2, c.height()});
            // Set again on each layout, so an alignment the caller gave this label does not last.
            detailTextLabel_->setTextAlignment(style_ == TableViewCellStyle::Value1 ? TextAlignment::Right
                                                                                  : TextAlignment::Left);
        }
        break;
    }
}

void TableViewCell::draw(Canvas& canvas, const Rect& rect) {
    bool show = (selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::None;
    // A selected background view replaces this grey fill.
    if (show && !selectedBackgroundView_) canvas.fillRect(rect, Color::white(0.85));
    if (accessoryType_ == TableViewCellAccessoryType::DisclosureIndicator && !accessoryView_) {
        double cx = rect.maxX() - 20, cy = rect.midY();
        Path p;
        p.moveTo({cx - 4, cy - 7}).lineTo({cx + 3, cy}).lineTo({cx - 4, cy + 7});
        canvas.strokePath(p, 2, Color::rgb(199, 199, 204));
    } else if (accessoryType_ == TableViewCellAccessoryType::Checkmark && !accessoryView_) {
        double cx = rect.maxX() - 22, cy = rect.midY();
        Path p;
        p.moveTo({cx - 6, cy}).lineTo({cx - 2, cy + 5}).lineTo({cx + 7, cy - 6});
        canvas.strokePath(p, 2, tintColor());
    }
    if (separatorVisible_) {
        // The line is 0.5 thick and centred on y, so this offset keeps it inside the cell: with
        // the bottom at 44 it covers 43.5 to 44.
        double y = rect.maxY() - 0.25;
        canvas.strokeLine({rect.minX() + separatorInset.left, y}, {rect.maxX() - separatorInset.right, y}, 0.5,
                          separatorColor_);
    }
}

Size TableViewCell::sizeThatFits(Size size) const {
    // Cells with automatic heights: the lowest bottom edge of the content's subviews.
    double bottom = 0;
    // Reads the frames as they stand, so the content must be laid out first. Visible subviews
    // ending at 30 and 52 give 52; with none, the current height is returned.
    for (auto& s : contentView_->subviews())
        if (!s->isHidden()) bottom = std::max(bottom, s->frame().maxY());
    return {size.width > 0 ? size.width : bounds().width(), bottom > 0 ? bottom : bounds().height()};
}

// ---- header and footer views -------------------------------------------------------------

std::shared_ptr<TableViewHeaderFooterView> TableViewHeaderFooterView::make(const std::string& reuseIdentifier) {
    auto v = View::create<TableViewHeaderFooterView>({0, 0, Screen::width(), 22});
    v->reuseIdentifier_ = reuseIdentifier;
    return v;
}

void TableViewHeaderFooterView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::rgb(247, 247, 247));
    contentView_ = View::create<View>(bounds());
    addSubview(contentView_);
    textLabel_ = Label::make("", Font::system(14));
    textLabel_->setTextColor(Color::rgb(109, 109, 114));
    contentView_->addSubview(textLabel_);
}

void TableViewHeaderFooterView::layoutSubviews() {
    contentView_->setFrame(bounds());
    // The label's frame is in the content view's coordinates; the cell's own bounds serve because
    // the content view was just made to fill them.
    textLabel_->setFrame(bounds().inset({0, 15, 0, 15}));
}

}  // namespace kit
