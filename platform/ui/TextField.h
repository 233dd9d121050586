#pragma once
// Single-line text fields. Typing goes through the delegate's shouldChangeCharacters with
// UTF-16 ranges; editing begins when the field becomes first responder (a tap does that)
// and ends when it resigns. Setting text from code tells no one.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextInput.h"

namespace kit {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void textFieldDidBeginEditing(TextField& field) {}
    virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
    virtual void textFieldDidEndEditing(TextField& field) {}
    virtual bool shouldChangeCharactersInRange(TextField& field, TextRange range, const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField& field) { return true; }
    virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

enum class TextBorderStyle { None = 0, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never = 0, WhileEditing, UnlessEditing, Always };

class TextField : public Control, public TextInput {
public:
    TextField();
    std::string className() const override { return "TextField"; }
    static std::shared_ptr<TextField> make(const Rect& frame = {});

    const std::string& text() const { return edit_.text(); }
    void setText(const std::string& text);
    std::string placeholder;
    std::optional<Color> placeholderColor;
    std::optional<Font> placeholderFont;
    Font font = Font::system(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Natural;
    TextBorderStyle borderStyle = TextBorderStyle::None;
    KeyboardType keyboard = KeyboardType::Default;
    ReturnKeyType returnKey = ReturnKeyType::Default;
    AutocapitalizationType autocapitalizationType = AutocapitalizationType::Sentences;
    AutocorrectionType autocorrectionType = AutocorrectionType::Default;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    bool secureTextEntry = false;
    bool clearsOnBeginEditing = false;
    bool enablesReturnKeyAutomatically = false;
    ViewPtr leftView, rightView;
    TextFieldViewMode leftViewMode = TextFieldViewMode::Never, rightViewMode = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate;

    bool isEditing() const { return edit_.isEditing(); }

    // Replaces `range` (UTF-16) with `replacement` as typing does: asks the delegate, then
    // sends editing-changed. False when refused or out of range.
    bool replaceRange(TextRange range, const std::string& replacement);
    // The clear button.
    void clear();

    // TextInput
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void pressReturn() override;
    bool hasText() const override { return !text().empty(); }
    KeyboardType keyboardType() const override { return keyboard; }
    ReturnKeyType returnKeyType() const override { return returnKey; }

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;

    virtual Rect textRectForBounds(const Rect& bounds) const;
    void touchesEnded(const Touches& touches, const Event& event) override;
    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    TextEditingState edit_;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace kit
