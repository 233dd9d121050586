#pragma once
// Action sheets: an optional title and a column of buttons sliding up from the bottom
// of a view. Indexes: the destructive button first (0) when there is one, then the
// other buttons, then the cancel button last; so the first other button is 0 without a
// destructive button and the cancel index never collides with an item. A tap on the
// dimmed area counts as the cancel button. Fonts and colours are settable per sheet and
// per button.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace kit {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet& sheet, int index) {}
    virtual void didDismissWithButtonIndex(ActionSheet& sheet, int index) {}
};

class ActionSheet : public View {
public:
    std::string className() const override { return "ActionSheet"; }

    static std::shared_ptr<ActionSheet> make(const std::optional<std::string>& title,
                                             std::weak_ptr<ActionSheetDelegate> delegate,
                                             const std::optional<std::string>& cancelButtonTitle,
                                             const std::optional<std::string>& destructiveButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles);

    std::optional<std::string> title;
    std::weak_ptr<ActionSheetDelegate> delegate;
    std::function<void(ActionSheet&, int)> onClick;
    Font titleFont;
    Color titleColor;
    Font buttonFont;
    Color buttonTitleColor;
    Color destructiveButtonTitleColor = Color::red();

    int addButtonWithTitle(const std::string& title);  // before the cancel button
    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int firstOtherButtonIndex() const;
    void setButtonTitleColor(int index, const Color& color) { colors_[index] = color; }
    Color buttonTitleColorAtIndex(int index) const;

    // Shows the sheet over `view` (the key window when null).
    void showInView(const ViewPtr& view);
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A tap on button `index`: click, then dismiss.
    void clickButton(int index);
    std::shared_ptr<Button> buttonAtIndex(int index) const;

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    static void dismissAll();

    void layoutSubviews() override;

private:
    void build();
    std::vector<std::string> titles_;
    int cancelIndex_ = -1, destructiveIndex_ = -1;
    std::map<int, Color> colors_;
    bool visible_ = false;
    ViewPtr panel_;
    std::shared_ptr<Control> dim_;
    std::shared_ptr<Label> titleLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

using ActionSheetPtr = std::shared_ptr<ActionSheet>;

}  // namespace kit
