#pragma once
// Table cells and the reusable section header and footer views. A cell keeps its
// subviews in contentView (its own subviews sit beside it); the standard styles carry
// a text label, a detail label and an image view, made on first use.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace kit {

class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };

class TableViewCell : public View {
public:
    TableViewCell();
    std::string className() const override { return "TableViewCell"; }

    // make_shared, then initWithStyle.
    static std::shared_ptr<TableViewCell> make(TableViewCellStyle style, const std::string& reuseIdentifier);
    template <class T>
    static std::shared_ptr<T> makeAs(TableViewCellStyle style, const std::string& reuseIdentifier) {
        auto c = std::make_shared<T>();
        c->initWithStyle(style, reuseIdentifier);
        return c;
    }
    // Builds the content view (a cell made by frame, e.g. from a nib, has the default style).
    void initWithFrame(const Rect& frame) override;
    virtual void initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier);

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& id) { reuseIdentifier_ = id; }

    ViewPtr contentView() const { return contentView_; }
    LabelPtr textLabel();
    // Null for the default style.
    LabelPtr detailTextLabel();
    ImageViewPtr imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    ViewPtr accessoryView() const { return accessoryView_; }
    void setAccessoryView(const ViewPtr& view);
    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Default;
    ViewPtr backgroundView() const { return backgroundView_; }
    void setBackgroundView(const ViewPtr& view);
    ViewPtr selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const ViewPtr& view);
    EdgeInsets separatorInset{0, 15, 0, 0};

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called when the table hands the cell out again.
    virtual void prepareForReuse() {}

    // The table that shows the cell.
    std::shared_ptr<TableView> tableView() const;

    // Set by the table: the separator line under the cell.
    void setSeparator(bool visible, const Color& color);
    bool showsSeparator() const { return separatorVisible_; }

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;

protected:
    // Shows or hides the selected background after a state change.
    virtual void updateSelectionLook();

private:
    void ensureContent();
    TableViewCellStyle style_ = TableViewCellStyle::Default;
    std::string reuseIdentifier_;
    ViewPtr contentView_;
    LabelPtr textLabel_, detailTextLabel_;
    ImageViewPtr imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    ViewPtr accessoryView_;
    ViewPtr backgroundView_, selectedBackgroundView_;
    bool selected_ = false, highlighted_ = false;
    bool separatorVisible_ = false;
    Color separatorColor_ = Color::rgb(200, 199, 204);
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

// A reusable section header or footer with a text label.
class TableViewHeaderFooterView : public View {
public:
    std::string className() const override { return "TableViewHeaderFooterView"; }
    static std::shared_ptr<TableViewHeaderFooterView> make(const std::string& reuseIdentifier);
    void initWithFrame(const Rect& frame) override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& id) { reuseIdentifier_ = id; }
    ViewPtr contentView() const { return contentView_; }
    LabelPtr textLabel() const { return textLabel_; }
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    ViewPtr contentView_;
    LabelPtr textLabel_;
};

}  // namespace kit
