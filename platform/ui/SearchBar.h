/*
 * Wraps a text field in a view, so that text, placeholder and focus calls go to the inner field
 * and the bar keeps no copy of them. These calls dereference the field unchecked, so a bar must
 * have been through initWithFrame first, as make ensures. The delegate is held weakly, so someone
 * else must own it.
 */
#pragma once
// The search bar: a text field (return key "Search") with an optional cancel button.
// Its delegate hears editing begin and end, text changes, the search key and the cancel
// button.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace kit {

class SearchBar;

// Each handler has a default body, so a delegate overrides just what it needs; the two questions
// default to yes.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar& bar) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar& bar) {}
    virtual void searchBarTextDidEndEditing(SearchBar& bar) {}
    virtual bool shouldChangeTextInRange(SearchBar& bar, TextRange range, const std::string& text) { return true; }
    virtual void textDidChange(SearchBar& bar, const std::string& text) {}
    virtual void searchBarSearchButtonClicked(SearchBar& bar) {}
    virtual void searchBarCancelButtonClicked(SearchBar& bar) {}
};

class SearchBar : public View {
public:
    std::string className() const override { return "SearchBar"; }
    static std::shared_ptr<SearchBar> make(const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;

    const std::string& text() const { return field_->text(); }
    void setText(const std::string& text) { field_->setText(text); }
    const std::string& placeholder() const { return field_->placeholder; }
    void setPlaceholder(const std::string& p) { field_->placeholder = p; setNeedsDisplay(); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    std::optional<Color> barTintColor;
    std::weak_ptr<SearchBarDelegate> delegate;

    // The inner parts, for styling.
    std::shared_ptr<TextField> textField() const { return field_; }
    std::shared_ptr<Button> cancelButton() const { return cancel_; }

    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }

    // Takes the offered width if positive, else the current one; the offered height is ignored.
    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : bounds().width(), 44}; }
    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    class Forwarder;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    // Keeps the field's delegate alive as long as the bar; it points back weakly, so no cycle
    // forms.
    std::shared_ptr<Forwarder> forwarder_;
    // layoutSubviews reads this to reserve room for the button, so change it through
    // setShowsCancelButton, which also updates visibility and layout.
    bool showsCancel_ = false;
};

using SearchBarPtr = std::shared_ptr<SearchBar>;

}  // namespace kit
