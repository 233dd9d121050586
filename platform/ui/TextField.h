#pragma once
// Single-line text fields. Typing goes through the delegate's shouldChangeCharacters with
// UTF-16 ranges; editing begins when the field becomes first responder (a tap does that,
// with the caret at the end) and ends when it resigns. Setting text from code tells no
// one.
//
// While editing, the field has a caret and a selection (TextEditor): the editing keys,
// taps and drags on the text and the edit menu of a long press move and use them. An
// input method's marked text shows underlined at the selection and reaches the delegate
// only when committed; resigning commits it. Text wider than the field scrolls so that
// the caret stays in view.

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

class TextField : public Control, public EditorTextInput, private TextEditor::Client {
public:
    TextField();
    std::string className() const override { return "TextField"; }
    static std::shared_ptr<TextField> make(const Rect& frame = {});

    const std::string& text() const { return edit_.text(); }
    // Lengths and ranges are in UTF-16 units.
    size_t textLength() const { return edit_.length(); }
    TextRange selectedRange() const { return edit_.selectedRange(); }
    void setSelectedRange(TextRange range) { edit_.setSelectedRange(range); }
    const std::string& markedText() const { return edit_.markedText(); }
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
    void pressReturn() override;
    bool hasText() const override { return !text().empty(); }
    KeyboardType keyboardType() const override { return keyboard; }
    ReturnKeyType returnKeyType() const override { return returnKey; }
    std::optional<Rect> caretRect() override;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;

    virtual Rect textRectForBounds(const Rect& bounds) const;
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesCancelled(const Touches& touches, const Event& event) override;
    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    // The text as shown now: its layout rectangle (scrolled), options and caret.
    struct Shown {
        AttributedString text;
        TextEditor::Display display;
        Rect textRect;  // the field's text area
        Rect line;      // where the text is drawn (moved left by the scrolling)
        TextLayoutOptions options;
        Rect caret;
    };
    Shown shown();
    size_t indexAt(Point p);

    TextEditor& editor() override { return edit_; }
    const TextEditor& editor() const override { return edit_; }
    std::shared_ptr<void> keepAlive() override { return self<TextField>(); }
    bool editorShouldReplace(TextRange range, const std::string& replacement) override;
    void editorDidChangeText() override;
    void editorDidChangeSelection() override { setNeedsDisplay(); }
    bool editorAllowsCopy() const override { return !secureTextEntry; }

    TextEditor edit_{*this};
    TextInteraction touch_;
    double scrollX_ = 0;
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace kit
