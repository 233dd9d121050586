/*
 * Connects a multi-line view to a TextEditor, which holds the text, selection, marked text and
 * editing state that the accessors here read. Keyboard input arrives through the EditorTextInput
 * base, which reaches that editor through editor(). The editor calls back through the privately
 * inherited TextEditor::Client hooks, where a replacement can be refused and changes are reported.
 * Touches go to a separate TextInteraction.
 */
#pragma once
// Multi-line text views. The return key inserts "\n" through shouldChangeTextInRange,
// where screens catch it (to send a message, for one). Editing, selection, input-method
// composition and the edit menu work as in text fields (see TextField.h); up and down
// move between the laid-out lines.

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace kit {

class TextView;

// The questions answer true and the notifications do nothing by default, so a delegate overrides
// just the ones it cares about.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView& view) { return true; }
    virtual void textViewDidBeginEditing(TextView& view) {}
    virtual bool textViewShouldEndEditing(TextView& view) { return true; }
    virtual void textViewDidEndEditing(TextView& view) {}
    virtual bool shouldChangeTextInRange(TextView& view, TextRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView& view) {}
};

class TextView : public View, public EditorTextInput, private TextEditor::Client {
public:
    TextView();
    std::string className() const override { return "TextView"; }
    static std::shared_ptr<TextView> make(const Rect& frame = {});

    const std::string& text() const { return edit_.text(); }
    void setText(const std::string& text);
    // Lengths and ranges are in UTF-16 units.
    size_t textLength() const { return edit_.length(); }
    // UTF-16 counts surrogate pairs as two: "a" followed by one emoji outside the basic plane has
    // length 3, so these numbers are not byte offsets into text().
    TextRange selectedRange() const { return edit_.selectedRange(); }
    void setSelectedRange(TextRange range) { edit_.setSelectedRange(range); }
    const std::string& markedText() const { return edit_.markedText(); }
    // Plain fields from here to `delegate`: assigning one runs no code of the view, so a change
    // made while it is on screen needs its own setNeedsDisplay().
    Font font = Font::system(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Natural;
    EdgeInsets textContainerInset{8, 5, 8, 5};
    bool editable = true;
    bool selectable = true;
    KeyboardType keyboard = KeyboardType::Default;
    ReturnKeyType returnKey = ReturnKeyType::Default;
    // Held weakly: the view does not keep its delegate alive, so someone else must own it.
    std::weak_ptr<TextViewDelegate> delegate;
    bool isEditing() const { return edit_.isEditing(); }

    bool replaceRange(TextRange range, const std::string& replacement);

    void insertText(const std::string& text) override { typeText(text); }
    // Goes through the virtual insertText, so a subclass that overrides that sees returns as well
    // as typed text.
    void pressReturn() override { insertText("\n"); }
    bool hasText() const override { return !text().empty(); }
    KeyboardType keyboardType() const override { return keyboard; }
    ReturnKeyType returnKeyType() const override { return returnKey; }
    std::optional<Rect> caretRect() override;

    // Depends on `editable` alone; `selectable` plays no part in it.
    bool canBecomeFirstResponder() const override { return editable; }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesCancelled(const Touches& touches, const Event& event) override { touch_.touchEnded(); }
    void draw(Canvas& canvas, const Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    // Worked out afresh on each call, so it follows changes of bounds and inset with nothing to
    // invalidate.
    Rect textRect() const { return bounds().inset(textContainerInset); }
    TextLayoutOptions layoutOptions() const;
    size_t indexAt(Point p);

    TextEditor& editor() override { return edit_; }
    const TextEditor& editor() const override { return edit_; }
    // Whoever holds the result keeps the view, and with it edit_, from being destroyed, even if a
    // callback drops the last other reference.
    std::shared_ptr<void> keepAlive() override { return self<TextView>(); }
    bool editorShouldReplace(TextRange range, const std::string& replacement) override;
    void editorDidChangeText() override;
    void editorDidChangeSelection() override { setNeedsDisplay(); }
    std::optional<size_t> editorIndexOnAdjacentLine(size_t index, int direction) override;

    // Bound to this very object as its client, and built before touch_ because members are
    // initialised in declaration order.
    TextEditor edit_{*this};
    TextInteraction touch_;
};

using TextViewPtr = std::shared_ptr<TextView>;

}  // namespace kit
