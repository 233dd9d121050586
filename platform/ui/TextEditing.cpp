/*
 * Applies typing, deleting, caret moves and clipboard commands to one UTF-8 string whose positions
 * are counted in UTF-16 units, and turns touches into selections. Typed, pasted, cut and composed
 * text meets in edit(), which asks the client, swaps the text, records the undo step and then
 * notifies; undo and redo take a parallel path through restore(). The client may call back into
 * the editor while it is being asked, so both paths compare the text before and after the
 * question. groupOpen_ ties edits together: typing and deleting leave it open, caret moves and
 * other edits close it.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace kit {

namespace {

// True for a UTF-8 byte of the form 10xxxxxx, which cannot start a code point. For "é" (C3 A9), C3
// & C0 is C0, so false, and A9 & C0 is 80, so true.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The client gets no callback from here, so the owner has to redraw by itself. The caret line must
// follow the assignment because length() measures text_.
void TextEditor::setText(std::string text) {
    text_ = std::move(text);
    anchor_ = caret_ = length();
    marked_.clear();
    markedSelection_ = {};
    undo_.reset();
    redo_.reset();
    groupOpen_ = false;
}

void TextEditor::setEditing(bool on) {
    // Committing comes before the flag changes, so the client callbacks it causes still see
    // isEditing() as true.
    if (!on) unmarkText();
    editing_ = on;
    groupOpen_ = false;
}

TextRange TextEditor::selectedRange() const {
    size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    return {a, b - a};
}

void TextEditor::select(size_t anchor, size_t caret) {
    size_t len = length();
    anchor_ = text::characterBoundaryAtOrBefore(text_, std::min(anchor, len));
    // Equal ends reuse the snapped anchor, which keeps an empty selection empty. With a length of
    // 5, select(9, 9) puts both ends at 5. Marked text is left alone here, so a caller that wants
    // it committed must call unmarkText() first.
    caret_ = anchor == caret ? anchor_ : text::characterBoundaryAtOrBefore(text_, std::min(caret, len));
    groupOpen_ = false;
    selectionChanged();
}

void TextEditor::selectionChanged() { client_.editorDidChangeSelection(); }

// ---- composition ------------------------------------------------------------------------

void TextEditor::setMarkedText(const std::string& text, TextRange selected) {
    // Only the composition is stored; text_ and the selection stay as they are. An empty string
    // therefore ends the composition without a commit, and display() shows the old selection
    // again.
    marked_ = text;
    size_t len = text::utf16Length(marked_);
    size_t at = std::min(selected.location, len);
    markedSelection_ = {at, std::min(selected.length, len - at)};
    selectionChanged();
}

void TextEditor::unmarkText() {
    if (marked_.empty()) return;
    // The marked text is moved out and cleared before edit() runs, so callbacks no longer see a
    // composition and a nested unmarkText() returns at once. If the edit is refused the
    // composition is still gone, which is why the client is then told separately.
    std::string committed = std::move(marked_);
    marked_.clear();
    markedSelection_ = {};
    if (!edit(selectedRange(), committed, EditKind::Typing)) selectionChanged();
}

TextEditor::Display TextEditor::display() const {
    Display d;
    TextRange sel = selectedRange();
    if (marked_.empty()) {
        d.text = text_;
        d.selection = sel;
        d.caret = caret_;
        return d;
    }
    // With "hello", selection {1, 3}, marked "xy" and a marked selection at 1, this gives "hxyo",
    // marked {1, 2} and caret 2. The selected text is hidden here but leaves text_ only on commit.
    d.text = text::substr(text_, {0, sel.location}) + marked_ + text::substr(text_, {sel.end(), length() - sel.end()});
    d.marked = {sel.location, text::utf16Length(marked_)};
    d.selection = {sel.location, 0};
    d.caret = sel.location + markedSelection_.location;
    return d;
}

// ---- edits ------------------------------------------------------------------------------

bool TextEditor::edit(TextRange range, const std::string& replacement, EditKind kind) {
    size_t len = length();
    // Compares by subtraction so that a huge length cannot wrap around. With a length of 5, {3, 4}
    // fails because 4 is more than 5 - 3.
    if (range.location > len || range.length > len - range.location) return false;
    Snapshot before{text_, anchor_, caret_};
    if (!client_.editorShouldReplace(range, replacement)) return false;
    // The client may have set the text itself meanwhile (a limit that cuts the text):
    // then that text stands.
    if (text_ != before.text) return false;
    auto next = text::replace(text_, range, replacement);
    if (!next) return false;
    text_ = std::move(*next);
    anchor_ = caret_ = range.location + text::utf16Length(replacement);
    Snapshot after{text_, anchor_, caret_};
    // A joined edit moves only the end of the step and keeps its first `before`: typing "a", "b",
    // "c" into an empty text leaves one step from "" to "abc". The text comparison stops a join
    // when the text was changed outside this path since the last edit.
    if (kind != EditKind::Other && groupOpen_ && undo_ && undo_->kind == kind && undo_->after.text == before.text)
        undo_->after = std::move(after);
    else
        undo_ = UndoStep{std::move(before), std::move(after), kind};
    redo_.reset();
    groupOpen_ = kind != EditKind::Other;
    // The records are complete before the client hears of the change, so a client that calls
    // setText() from here drops them for good.
    client_.editorDidChangeText();
    client_.editorDidChangeSelection();
    return true;
}

bool TextEditor::replace(TextRange range, const std::string& replacement) {
    return edit(range, replacement, EditKind::Other);
}

void TextEditor::insertText(const std::string& text) {
    bool composing = !marked_.empty();
    marked_.clear();
    markedSelection_ = {};
    // A successful edit() notifies by itself. A refused one does not, yet the composition has
    // vanished from the display, so the client must still hear of it.
    if (!edit(selectedRange(), text, EditKind::Typing) && composing) selectionChanged();
}

bool TextEditor::restore(const Snapshot& target) {
    const std::string& a = text_;
    const std::string& b = target.text;
    // p counts the equal leading bytes, then steps back to the start of a code point. "é" (C3 A9)
    // against "è" (C3 A8) agrees in one byte, but p returns to 0 so that the character is replaced
    // whole.
    size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    while (p > 0 && ((p < a.size() && continuation(a[p])) || (p < b.size() && continuation(b[p])))) --p;
    // q counts equal trailing bytes, limited so that it cannot overlap the prefix: from "aa" to
    // "aaa", p is 2 and q stays 0, giving range {2, 0} and replacement "a". Going from "abcd" to
    // "abXd" gives range {2, 1} and "X".
    size_t q = 0;
    while (q < a.size() - p && q < b.size() - p && a[a.size() - 1 - q] == b[b.size() - 1 - q]) ++q;
    while (q > 0 && continuation(a[a.size() - q])) --q;
    TextRange range{text::utf16Length(std::string_view(a).substr(0, p)),
                    text::utf16Length(std::string_view(a).substr(p, a.size() - q - p))};
    std::string replacement = b.substr(p, b.size() - q - p);
    // A real copy is needed because `a` refers to text_ itself and would follow any change the
    // client makes while it is asked.
    std::string current = text_;
    if (!client_.editorShouldReplace(range, replacement) || text_ != current) return false;
    text_ = target.text;
    anchor_ = std::min(target.anchor, length());
    caret_ = std::min(target.caret, length());
    groupOpen_ = false;
    client_.editorDidChangeText();
    client_.editorDidChangeSelection();
    return true;
}

void TextEditor::moveTo(size_t index, bool extend) {
    // Stores the index unchecked, so callers must pass a character boundary within the text.
    caret_ = index;
    if (!extend) anchor_ = index;
    groupOpen_ = false;
    selectionChanged();
}

size_t TextEditor::lineStart(size_t index) const {
    size_t byte = text::utf8Offset(text_, index);
    // At offset 0, byte - 1 would wrap around. Searching from byte - 1 also skips a newline right
    // at the index: in "ab\ncd", index 2 belongs to the first line and gives 0, while index 4
    // gives 3. Lines here end at newlines, not where the layout wraps.
    if (byte == 0) return 0;
    size_t nl = text_.rfind('\n', byte - 1);
    return nl == std::string::npos ? 0 : text::utf16Length(std::string_view(text_).substr(0, nl + 1));
}

size_t TextEditor::lineEnd(size_t index) const {
    size_t nl = text_.find('\n', text::utf8Offset(text_, index));
    return nl == std::string::npos ? length() : text::utf16Length(std::string_view(text_).substr(0, nl));
}

bool TextEditor::canPerform(TextCommand command) const {
    TextRange sel = selectedRange();
    switch (command) {
    case TextCommand::Copy: return sel.length > 0 && client_.editorAllowsCopy();
    case TextCommand::Cut: return editing_ && sel.length > 0 && client_.editorAllowsCopy();
    case TextCommand::Paste: return editing_ && Pasteboard::general().hasStrings();
    case TextCommand::SelectAll: return length() > 0 && sel.length < length();
    // Undo is offered only while the text is still what the step left behind; redo makes the same
    // check against the text before its step.
    case TextCommand::Undo: return editing_ && undo_ && text_ == undo_->after.text;
    case TextCommand::Redo: return editing_ && redo_ && text_ == redo_->before.text;
    case TextCommand::DeleteBackward:
    case TextCommand::DeleteForward:
    case TextCommand::DeleteWordBackward:
    case TextCommand::DeleteWordForward: return editing_;
    default: return true;
    }
}

bool TextEditor::perform(TextCommand command, bool extend) {
    // Committing changes both the text and the selection, so it has to precede the canPerform()
    // check and the reading of `sel`.
    if (!marked_.empty()) unmarkText();
    if (!canPerform(command)) return false;
    TextRange sel = selectedRange();
    // A selection is deleted whole, whatever the key. Otherwise from == to means there is nothing
    // to delete on that side, and the client is not asked.
    auto deleteOr = [&](size_t from, size_t to) {
        if (sel.length > 0) return edit(sel, "", EditKind::Deleting);
        if (from == to) return false;
        return edit({std::min(from, to), std::max(from, to) - std::min(from, to)}, "", EditKind::Deleting);
    };
    switch (command) {
    case TextCommand::MoveLeft:
        // Without extending, a selection collapses to its edge instead of moving by a character:
        // for {2, 3}, left goes to 2 and right to 5.
        moveTo(!extend && sel.length > 0 ? sel.location : text::previousCharacter(text_, caret_), extend);
        return true;
    case TextCommand::MoveRight:
        moveTo(!extend && sel.length > 0 ? sel.end() : text::nextCharacter(text_, caret_), extend);
        return true;
    case TextCommand::MoveWordLeft: moveTo(text::previousWordStart(text_, caret_), extend); return true;
    case TextCommand::MoveWordRight: moveTo(text::nextWordEnd(text_, caret_), extend); return true;
    case TextCommand::MoveLineStart: moveTo(lineStart(caret_), extend); return true;
    case TextCommand::MoveLineEnd: moveTo(lineEnd(caret_), extend); return true;
    case TextCommand::MoveUp:
    case TextCommand::MoveDown: {
        int direction = command == TextCommand::MoveUp ? -1 : 1;
        auto to = client_.editorIndexOnAdjacentLine(caret_, direction);
        // Without an adjacent line, up goes to the start of the text and down to its end.
        moveTo(to ? text::characterBoundaryAtOrBefore(text_, *to) : direction < 0 ? 0 : length(), extend);
        return true;
    }
    case TextCommand::MoveDocumentStart: moveTo(0, extend); return true;
    case TextCommand::MoveDocumentEnd: moveTo(length(), extend); return true;
    case TextCommand::DeleteBackward: return deleteOr(text::previousCharacter(text_, caret_), caret_);
    case TextCommand::DeleteForward: return deleteOr(caret_, text::nextCharacter(text_, caret_));
    case TextCommand::DeleteWordBackward: return deleteOr(text::previousWordStart(text_, caret_), caret_);
    case TextCommand::DeleteWordForward: return deleteOr(caret_, text::nextWordEnd(text_, caret_));
    case TextCommand::SelectAll: select(0, length()); return true;
    case TextCommand::Copy: Pasteboard::general().setString(selectedText()); return true;
    case TextCommand::Cut: {
        // Copied before the edit removes it, and put on the pasteboard only once the client has
        // agreed, so a refused cut leaves the pasteboard as it was.
        std::string cut = selectedText();
        if (!edit(sel, "", EditKind::Other)) return false;
        Pasteboard::general().setString(cut);
        return true;
    }
    case TextCommand::Paste: return edit(sel, Pasteboard::general().string(), EditKind::Other);
    case TextCommand::Undo: {
        // Works on a copy because a client callback during restore() may call setText(), which
        // resets undo_ and would destroy the target in use.
        UndoStep step = *undo_;
        if (!restore(step.before)) return false;
        undo_.reset();
        redo_ = std::move(step);
        return true;
    }
    case TextCommand::Redo: {
        UndoStep step = *redo_;
        if (!restore(step.after)) return false;
        redo_.reset();
        undo_ = std::move(step);
        return true;
    }
    }
    return false;
}

bool TextEditor::canPerformAction(std::string_view action) const {
    if (action == "copy:") return canPerform(TextCommand::Copy);
    if (action == "cut:") return canPerform(TextCommand::Cut);
    if (action == "paste:") return canPerform(TextCommand::Paste);
    if (action == "select:") return editing_ && length() > 0 && selectedRange().length == 0;
    if (action == "selectAll:") return canPerform(TextCommand::SelectAll);
    return false;
}

void TextEditor::performAction(std::string_view action) {
    if (!canPerformAction(action)) return;
    if (action == "copy:") perform(TextCommand::Copy);
    else if (action == "cut:") perform(TextCommand::Cut);
    else if (action == "paste:") perform(TextCommand::Paste);
    else if (action == "selectAll:") perform(TextCommand::SelectAll);
    else if (action == "select:") {
        TextRange word = text::wordAt(text_, caret_);
        // With no word at the caret, the character before it is selected instead.
        if (word.length == 0) select(text::previousCharacter(text_, caret_), caret_);
        else select(word.location, word.end());
    }
}

// ---- the keyboard's side ---------------------------------------------------------------------

void EditorTextInput::setMarkedText(const std::string& text, TextRange selected) {
    if (editor().isEditing()) editor().setMarkedText(text, selected);
}

bool EditorTextInput::performTextCommand(TextCommand command, bool extend) {
    if (!editor().isEditing()) return false;
    auto keep = keepAlive();
    return editor().perform(command, extend);
}

void EditorTextInput::performAction(std::string_view action) {
    auto keep = keepAlive();
    editor().performAction(action);
}

void EditorTextInput::typeText(const std::string& text) {
    if (!editor().isEditing()) return;
    auto keep = keepAlive();
    editor().insertText(text);
}

// ---- touches and looks ---------------------------------------------------------------------

TextInteraction::~TextInteraction() { cancelPress(); }

void TextInteraction::cancelPress() {
    if (pressTimer_) RunLoop::main().cancel(pressTimer_);
    pressTimer_ = 0;
}

void TextInteraction::touchBegan(View& view, TextEditor& editor, size_t index, Point at, int tapCount) {
    cancelPress();
    start_ = at;
    tracking_ = true;
    if (tapCount >= 2) {
        TextRange word = text::wordAt(editor.text(), index);
        editor.select(word.location, word.end());
        // A drag after a double tap must not shrink the word just selected, so tracking stops.
        tracking_ = false;
    } else {
        editor.select(index, index);
    }
    // The timer does not keep the view alive; if the view is gone or no longer first responder
    // when it fires, no menu appears.
    std::weak_ptr<View> weak = view.weakSelf<View>();
    pressTimer_ = RunLoop::main().schedule(Clock::now() + kLongPress, [this, weak] {
        pressTimer_ = 0;
        auto v = weak.lock();
        auto* actions = dynamic_cast<EditActions*>(v.get());
        if (!v || !actions || !v->isFirstResponder()) return;
        tracking_ = false;
        auto& menu = EditMenu::shared();
        menu.setMenuItems(textEditMenuItems(*actions));
        menu.setTargetRect(v->bounds(), v);
        menu.setMenuVisible(true, true);
    });
}

void TextInteraction::touchMoved(TextEditor& editor, size_t index, Point at) {
    // Measured from where the touch began, not from the last move: an offset of (6, 8) is exactly
    // 10 and keeps the long press, (6, 9) ends it. The selection follows the finger in either
    // case.
    if (std::hypot(at.x - start_.x, at.y - start_.y) > 10) cancelPress();
    if (tracking_) editor.select(editor.anchor(), index);
}

void TextInteraction::touchEnded() {
    cancelPress();
    tracking_ = false;
}

AttributedString TextInteraction::decorate(const TextEditor::Display& shown, bool editing, const Color& tint) {
    AttributedString s(shown.text);
    if (shown.marked.length > 0) {
        TextAttributes a;
        a.underline = true;
        s.addAttributes(shown.marked, a);
    }
    if (editing && shown.selection.length > 0) {
        TextAttributes a;
        a.backgroundColor = tint.withAlpha(0.3);
        s.addAttributes(shown.selection, a);
    }
    return s;
}

TextEditor::Display TextInteraction::masked(const TextEditor::Display& shown) {
    // Turns a UTF-16 index into a bullet index by counting the code points before it. In "a😀b",
    // index 3 lies after two code points and becomes 2. A bullet is one UTF-16 unit, so the result
    // is a valid index into the masked text.
    auto bullets = [&](size_t utf16) {
        return text::codePointCount(std::string_view(shown.text).substr(0, text::utf8Offset(shown.text, utf16)));
    };
    auto range = [&](TextRange r) {
        size_t a = bullets(r.location);
        return TextRange{a, bullets(r.end()) - a};
    };
    TextEditor::Display out;
    for (size_t i = 0, n = text::codePointCount(shown.text); i < n; ++i) out.text += "\u2022";
    out.marked = range(shown.marked);
    out.selection = range(shown.selection);
    out.caret = bullets(shown.caret);
    return out;
}

size_t TextInteraction::unmaskIndex(const std::string& text, size_t bullet) {
    // The inverse of masked(): steps over `bullet` code points, stopping at the end of the text.
    // For "a😀b", bullet 2 gives UTF-16 index 3.
    size_t pos = 0;
    for (size_t i = 0; i < bullet && pos < text.size(); ++i) text::decode(text, pos);
    return text::utf16Length(std::string_view(text).substr(0, pos));
}

}  // namespace kit
