#pragma once
// What text fields and text views share while text is edited.
//
// TextEditor holds the committed text, the selection (a caret when it is empty), the
// marked text of an input method and the last edit for undo, and performs the editing
// keys (TextCommand). Positions are UTF-16 indices that never fall inside a character.
//
// Every change of the committed text goes through the client's editorShouldReplace
// (the owner's delegate) with its UTF-16 range; changes made from code (setText) do
// not. Marked text is shown in place of the selection but is not part of text(): the
// delegate hears only what is committed, so a length limit counts committed text and
// never cuts a composition short. Committing replaces the selection with the committed
// text through the delegate, like typing.
//
// Undo takes back the last edit: consecutive typing (and consecutive deleting) at the
// caret counts as one edit; a move of the caret ends it. Undo and redo go through the
// delegate too.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Color.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextInput.h"

namespace kit {

class View;

class TextEditor {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // Asked before each change of the committed text (never for marked text).
        virtual bool editorShouldReplace(TextRange range, const std::string& replacement) = 0;
        // The committed text changed (after the change).
        virtual void editorDidChangeText() = 0;
        // The selection or the marked text changed (the text may not have).
        virtual void editorDidChangeSelection() = 0;
        // The index one line above (direction -1) or below (+1) `index` as laid out; none
        // when there is no such line.
        virtual std::optional<size_t> editorIndexOnAdjacentLine(size_t index, int direction) { return std::nullopt; }
        // False for text that must not leave the input (passwords).
        virtual bool editorAllowsCopy() const { return true; }
    };

    explicit TextEditor(Client& client) : client_(client) {}
    TextEditor(const TextEditor&) = delete;
    TextEditor& operator=(const TextEditor&) = delete;

    const std::string& text() const { return text_; }
    size_t length() const { return text::utf16Length(text_); }
    // Replaces the text from code: nobody is asked, the caret goes to the end, marked text
    // and the undo record are dropped.
    void setText(std::string text);
    bool isEditing() const { return editing_; }
    void setEditing(bool on);

    // ---- selection ----
    TextRange selectedRange() const;
    // The end of the selection that moves (the caret when the selection is empty).
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    // Selects from `anchor` to `caret` (either order), clamped and kept off the inside of
    // characters.
    void select(size_t anchor, size_t caret);
    void setSelectedRange(TextRange range) { select(range.location, range.end()); }
    std::string selectedText() const { return text::substr(text_, selectedRange()); }

    // ---- composition ----
    bool hasMarkedText() const { return !marked_.empty(); }
    const std::string& markedText() const { return marked_; }
    void setMarkedText(const std::string& text, TextRange selected);
    // Commits the marked text.
    void unmarkText();

    // What is shown: the committed text with the marked text in place of the selection,
    // where the marked text lies in it, the selection to highlight (empty while composing)
    // and where the caret stands.
    struct Display {
        std::string text;
        TextRange marked;
        TextRange selection;
        size_t caret = 0;
    };
    Display display() const;

    // ---- edits ----
    // Replaces `range` with `replacement` when the range lies inside the text and the
    // client agrees; the caret goes after the replacement. False otherwise.
    bool replace(TextRange range, const std::string& replacement);
    // Typing: replaces the marked text, else the selection.
    void insertText(const std::string& text);
    // The editing keys; false when the command did nothing.
    bool perform(TextCommand command, bool extendSelection = false);
    bool canPerform(TextCommand command) const;

    // The edit menu's commands ("copy:", "cut:", "paste:", "select:", "selectAll:").
    bool canPerformAction(std::string_view action) const;
    void performAction(std::string_view action);

private:
    enum class EditKind { Typing, Deleting, Other };
    struct Snapshot {
        std::string text;
        size_t anchor = 0, caret = 0;
    };
    struct UndoStep {
        Snapshot before, after;
        EditKind kind = EditKind::Other;
    };
    bool edit(TextRange range, const std::string& replacement, EditKind kind);
    // Changes the text to `target` through the client as one replacement of what differs.
    bool restore(const Snapshot& target);
    void moveTo(size_t index, bool extend);
    size_t lineStart(size_t index) const;
    size_t lineEnd(size_t index) const;
    void selectionChanged();

    Client& client_;
    std::string text_;
    size_t anchor_ = 0, caret_ = 0;
    std::string marked_;
    TextRange markedSelection_;
    bool editing_ = false;
    std::optional<UndoStep> undo_, redo_;
    bool groupOpen_ = false;  // the next typing may join the last edit
};

// The keyboard's and the edit menu's side of a view that edits its text with a
// TextEditor (text fields, text views): composition, editing keys and menu commands go
// to the editor while it is editing. The view stays alive through the delegate calls an
// edit makes (keepAlive).
class EditorTextInput : public TextInput, public EditActions {
public:
    void deleteBackward() override { performTextCommand(TextCommand::DeleteBackward, false); }
    void setMarkedText(const std::string& text, TextRange selected) override;
    bool hasMarkedText() const override { return editor().hasMarkedText(); }
    void unmarkText() override { editor().unmarkText(); }
    bool performTextCommand(TextCommand command, bool extendSelection) override;
    bool canPerformAction(std::string_view action) const override { return editor().canPerformAction(action); }
    void performAction(std::string_view action) override;

protected:
    virtual TextEditor& editor() = 0;
    virtual const TextEditor& editor() const = 0;
    virtual std::shared_ptr<void> keepAlive() = 0;
    // Typing through the editor (while editing).
    void typeText(const std::string& text);
};

// What text fields and text views share once they know where their text lies: touches
// on the text (a tap places the caret, a drag selects, a double tap selects a word, a
// long press shows the edit menu with what the input can do) and the look of the shown
// text (marked text underlined, the selection highlighted in the tint colour).
class TextInteraction {
public:
    static constexpr double kLongPress = 0.5;
    // A touch began at caret index `index` of `view`'s text; `actions` is the view.
    void touchBegan(View& view, TextEditor& editor, size_t index, Point at, int tapCount);
    void touchMoved(TextEditor& editor, size_t index, Point at);
    void touchEnded();
    ~TextInteraction();

    static AttributedString decorate(const TextEditor::Display& shown, bool editing, const Color& tint);
    // Secure text: a bullet per character, with the shown ranges and caret mapped onto it.
    static TextEditor::Display masked(const TextEditor::Display& shown);
    // The UTF-16 index of the text behind bullet `bullet` of masked text.
    static size_t unmaskIndex(const std::string& text, size_t bullet);

private:
    void cancelPress();
    uint64_t pressTimer_ = 0;
    Point start_;
    bool tracking_ = false;
};

// True when there is no delegate or its question `ask` (asked with `args`) says yes.
template <class Delegate, class... Params, class... Args>
bool delegateAllows(const std::weak_ptr<Delegate>& delegate, bool (Delegate::*ask)(Params...), Args&&... args) {
    auto d = delegate.lock();
    return !d || ((*d).*ask)(std::forward<Args>(args)...);
}

// becomeFirstResponder for a text input: true when it is first already; false when it
// cannot become first or shouldBegin() refuses; else the responder's own change.
template <class ShouldBegin>
bool beginEditing(Responder& input, ShouldBegin shouldBegin) {
    if (input.isFirstResponder()) return true;
    if (!input.canBecomeFirstResponder() || !shouldBegin()) return false;
    return input.Responder::becomeFirstResponder();
}

}  // namespace kit
