/*
 * Declares a control that stores its appearance in maps keyed by control state and shows it
 * through a title label and an image view it owns. Callers fill the maps with the setters, which
 * refresh the subviews; the getters that take a state resolve it through the fallback, and the
 * current ones do so for the state the control is in now. The insets and highlight flags are plain
 * fields without that refresh.
 */
#pragma once
// Buttons: title, title colour, image and background image per state (normal,
// highlighted, selected, disabled, and selected|highlighted), falling back to normal.

#include <map>
#include <optional>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace kit {

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    std::string className() const override { return "Button"; }

    static std::shared_ptr<Button> make(ButtonType type = ButtonType::Custom, const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;
    ButtonType buttonType() const { return type_; }

    // nullopt removes the entry, so the state falls back again; an empty string is a real entry
    // and shows a blank title.
    void setTitle(const std::optional<std::string>& title, ControlStates state = ControlState::Normal);
    void setTitleColor(const std::optional<Color>& color, ControlStates state = ControlState::Normal);
    // There is no optional here: an empty image removes the entry.
    void setImage(const Image& image, ControlStates state = ControlState::Normal);
    void setBackgroundImage(const Image& image, ControlStates state = ControlState::Normal);
    void setAttributedTitle(const std::optional<AttributedString>& title, ControlStates state = ControlState::Normal);

    // The value set for `state`, else the normal state's.
    std::optional<std::string> titleForState(ControlStates state) const;
    Color titleColorForState(ControlStates state) const;
    Image imageForState(ControlStates state) const;
    Image backgroundImageForState(ControlStates state) const;
    std::optional<AttributedString> attributedTitleForState(ControlStates state) const;

    std::string currentTitle() const;
    Color currentTitleColor() const { return titleColorForState(state()); }
    Image currentImage() const { return imageForState(state()); }
    Image currentBackgroundImage() const { return backgroundImageForState(state()); }

    // Parts made on first use.
    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();

    // Writing an inset asks for no layout by itself, so it shows at the next layoutSubviews.
    EdgeInsets contentEdgeInsets;
    EdgeInsets titleEdgeInsets;
    EdgeInsets imageEdgeInsets;
    // Read by updateContent, so a change shows at the next state or content change.
    bool adjustsImageWhenHighlighted = true;
    bool showsTouchWhenHighlighted = false;

    void layoutSubviews() override;
    // The argument is ignored; the result comes from title, picture and contentEdgeInsets.
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void draw(Canvas& canvas, const Rect& rect) override;

    // Frames the parts take within `bounds`.
    Rect titleRectForContentRect(const Rect& content) const;
    Rect imageRectForContentRect(const Rect& content) const;

protected:
    void stateDidChange() override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<ControlStates, T>& m, ControlStates s);
    void updateContent();
    Size titleSize() const;

    ButtonType type_;
    // Keys are whole state combinations, so Selected|Highlighted is an entry of its own beside
    // Selected and Highlighted.
    std::map<ControlStates, std::string> titles_;
    std::map<ControlStates, Color> titleColors_;
    std::map<ControlStates, Image> images_;
    std::map<ControlStates, Image> backgrounds_;
    std::map<ControlStates, AttributedString> attributedTitles_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace kit
