// Editing text: caret and selection keys, copy and paste through the pasteboard, undo,
// input-method composition (marked text) and UTF-16 limits that never split a character.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/IcuLibrary.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/TextEditing.h"

namespace kit {
namespace {

// Records what the editor asks and tells; `limit` caps the committed text (UTF-16).
struct Client : TextEditor::Client {
    std::vector<std::pair<TextRange, std::string>> asked;
    int changes = 0;
    int selectionChanges = 0;
    bool allow = true;
    bool secure = false;
    size_t limit = 1000;
    TextEditor* editor = nullptr;
    std::optional<size_t> lineStep;  // the index a move up or down gives

    bool editorShouldReplace(TextRange range, const std::string& replacement) override {
        asked.push_back({range, replacement});
        if (!allow) return false;
        return editor->length() - range.length + text::utf16Length(replacement) <= limit;
    }
    void editorDidChangeText() override { ++changes; }
    void editorDidChangeSelection() override { ++selectionChanges; }
    std::optional<size_t> editorIndexOnAdjacentLine(size_t, int) override { return lineStep; }
    bool editorAllowsCopy() const override { return !secure; }
};

class TextEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.editor = &editor;
        editor.setEditing(true);
        Pasteboard::general().setString("");
    }
    void start(const std::string& text, size_t anchor, size_t caret) {
        editor.setText(text);
        editor.select(anchor, caret);
    }
    Client client;
    TextEditor editor{client};
};

TEST_F(TextEditorTest, ReplacesInsideTheTextAndAsksOnlyThen) {
    editor.setText("a😀");
    EXPECT_FALSE(editor.replace({4, 0}, "x"));  // past the end (three UTF-16 units)
    EXPECT_FALSE(editor.replace({1, 3}, ""));
    EXPECT_TRUE(client.asked.empty());
    client.allow = false;
    EXPECT_FALSE(editor.replace({0, 1}, "b"));
    EXPECT_EQ(editor.text(), "a😀");
    client.allow = true;

    EXPECT_EQ(editor.selectedRange(), (TextRange{3, 0}));  // the caret stands at the end
    EXPECT_TRUE(editor.perform(TextCommand::DeleteBackward));
    EXPECT_EQ(client.asked.back().first, (TextRange{1, 2}));  // the emoji is two units
    EXPECT_EQ(editor.text(), "a");
    editor.insertText("中");
    EXPECT_EQ(editor.text(), "a中");
    EXPECT_EQ(client.changes, 2);
    editor.setText("");
    EXPECT_FALSE(editor.perform(TextCommand::DeleteBackward));  // nothing to delete
}

// Keys against caret and selection: (text, anchor, caret) + command (Shift?) ->
// (anchor, caret) and the text after it.
struct KeyCase {
    const char* name;
    const char* text;
    size_t anchor, caret;
    TextCommand command;
    bool extend;
    size_t wantAnchor, wantCaret;
    const char* wantText;  // null: unchanged
};

TEST_F(TextEditorTest, KeysMoveTheCaretAndTheSelection) {
    const KeyCase cases[] = {
        {"left", "abc", 3, 3, TextCommand::MoveLeft, false, 2, 2, nullptr},
        {"left over a surrogate pair", "a😀b", 3, 3, TextCommand::MoveLeft, false, 1, 1, nullptr},
        {"left over an emoji with its skin tone", "a👍🏽b", 5, 5, TextCommand::MoveLeft, false, 1, 1, nullptr},
        {"left at the start", "abc", 0, 0, TextCommand::MoveLeft, false, 0, 0, nullptr},
        {"left collapses a selection to its start", "abcd", 1, 3, TextCommand::MoveLeft, false, 1, 1, nullptr},
        {"right collapses a selection to its end", "abcd", 3, 1, TextCommand::MoveRight, false, 3, 3, nullptr},
        {"shift+right extends", "abcd", 1, 1, TextCommand::MoveRight, true, 1, 2, nullptr},
        {"shift+left shrinks from the free end", "abcd", 1, 3, TextCommand::MoveLeft, true, 1, 2, nullptr},
        {"ctrl+left to the word start", "hello world", 11, 11, TextCommand::MoveWordLeft, false, 6, 6, nullptr},
        {"ctrl+left over blanks", "hello world", 6, 6, TextCommand::MoveWordLeft, false, 0, 0, nullptr},
        {"ctrl+right to the word end", "hello world", 0, 0, TextCommand::MoveWordRight, false, 5, 5, nullptr},
        {"ctrl+right over blanks", "hello world", 5, 5, TextCommand::MoveWordRight, false, 11, 11, nullptr},
        {"ctrl+shift+right selects a Chinese word", "你好世界", 0, 0, TextCommand::MoveWordRight, true, 0, 2,
         nullptr},
        {"home", "ab\ncd", 5, 5, TextCommand::MoveLineStart, false, 3, 3, nullptr},
        {"end", "ab\ncd", 1, 1, TextCommand::MoveLineEnd, false, 2, 2, nullptr},
        {"shift+home", "ab\ncd", 4, 4, TextCommand::MoveLineStart, true, 4, 3, nullptr},
        {"ctrl+end", "ab\ncd", 0, 0, TextCommand::MoveDocumentEnd, false, 5, 5, nullptr},
        {"ctrl+shift+home", "ab\ncd", 4, 4, TextCommand::MoveDocumentStart, true, 4, 0, nullptr},
        {"up on the first line goes to the start", "abc", 2, 2, TextCommand::MoveUp, false, 0, 0, nullptr},
        {"down on the last line goes to the end", "abc", 1, 1, TextCommand::MoveDown, false, 3, 3, nullptr},
        {"select all", "abc", 1, 1, TextCommand::SelectAll, false, 0, 3, nullptr},
        {"backspace deletes the selection", "abcd", 1, 3, TextCommand::DeleteBackward, false, 1, 1, "ad"},
        {"backspace deletes a whole emoji", "x👍🏽", 5, 5, TextCommand::DeleteBackward, false, 1, 1, "x"},
        {"delete deletes forward", "a中b", 1, 1, TextCommand::DeleteForward, false, 1, 1, "ab"},
        {"ctrl+backspace deletes the word", "hello world", 11, 11, TextCommand::DeleteWordBackward, false, 6, 6,
         "hello "},
        {"ctrl+delete deletes to the word end", "hello world", 0, 0, TextCommand::DeleteWordForward, false, 0, 0,
         " world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.text, c.anchor, c.caret);
        editor.perform(c.command, c.extend);
        EXPECT_EQ(editor.anchor(), c.wantAnchor);
        EXPECT_EQ(editor.caret(), c.wantCaret);
        EXPECT_EQ(editor.text(), c.wantText ? c.wantText : c.text);
    }
}

TEST_F(TextEditorTest, MovesUpAndDownThroughTheLaidOutLines) {
    start("first line\nsecond", 3, 3);
    client.lineStep = 14;
    editor.perform(TextCommand::MoveDown, true);
    EXPECT_EQ(editor.selectedRange(), (TextRange{3, 11}));
}

TEST_F(TextEditorTest, SelectionNeverFallsInsideACharacter) {
    start("a😀b", 0, 2);  // 2 is between the two halves of the emoji
    EXPECT_EQ(editor.selectedRange(), (TextRange{0, 1}));
    start("a😀b", 9, 9);
    EXPECT_EQ(editor.caret(), 4u);
}

TEST_F(TextEditorTest, CopyCutAndPasteGoThroughTheKitsPasteboard) {
    start("晚上一起看直播吗", 2, 4);
    EXPECT_TRUE(editor.perform(TextCommand::Copy));
    EXPECT_EQ(Pasteboard::general().string(), "一起");
    EXPECT_EQ(editor.text(), "晚上一起看直播吗");
    editor.select(8, 8);
    EXPECT_TRUE(editor.perform(TextCommand::Paste));
    EXPECT_EQ(editor.text(), "晚上一起看直播吗一起");
    EXPECT_EQ(client.asked.back().first, (TextRange{8, 0}));
    editor.select(0, 2);
    EXPECT_TRUE(editor.perform(TextCommand::Cut));
    EXPECT_EQ(editor.text(), "一起看直播吗一起");
    EXPECT_EQ(Pasteboard::general().string(), "晚上");
    // Pasting over a selection replaces it.
    editor.select(0, 2);
    editor.perform(TextCommand::Paste);
    EXPECT_EQ(editor.text(), "晚上看直播吗一起");

    // The edit menu offers what can be done now.
    editor.select(3, 3);
    EXPECT_FALSE(editor.canPerformAction("copy:"));
    EXPECT_TRUE(editor.canPerformAction("paste:"));
    editor.performAction("select:");
    EXPECT_GT(editor.selectedRange().length, 0u);
    EXPECT_TRUE(editor.canPerformAction("copy:"));

    // A password is never copied.
    client.secure = true;
    start("secret", 0, 6);
    EXPECT_FALSE(editor.perform(TextCommand::Copy));
    EXPECT_FALSE(editor.perform(TextCommand::Cut));
    EXPECT_EQ(Pasteboard::general().string(), "晚上");
}

TEST_F(TextEditorTest, UndoTakesBackTheLastEditAndRedoDoesItAgain) {
    editor.setText("说");
    for (const char* c : {"点", "什", "么"}) editor.insertText(c);  // one run of typing
    EXPECT_EQ(editor.text(), "说点什么");
    EXPECT_TRUE(editor.perform(TextCommand::Undo));
    EXPECT_EQ(editor.text(), "说");
    EXPECT_EQ(client.asked.back(), (std::pair<TextRange, std::string>{{1, 3}, ""}));  // through the delegate
    EXPECT_FALSE(editor.perform(TextCommand::Undo));  // one step only
    EXPECT_TRUE(editor.perform(TextCommand::Redo));
    EXPECT_EQ(editor.text(), "说点什么");
    EXPECT_EQ(editor.caret(), 4u);

    // A move of the caret ends a run: the undo takes back only what came after it.
    editor.perform(TextCommand::MoveLeft);
    editor.insertText("!");
    EXPECT_EQ(editor.text(), "说点什!么");
    editor.perform(TextCommand::Undo);
    EXPECT_EQ(editor.text(), "说点什么");
    EXPECT_EQ(editor.caret(), 3u);

    // A refused undo changes nothing; text set from code leaves nothing to undo.
    editor.insertText("?");
    client.allow = false;
    EXPECT_FALSE(editor.perform(TextCommand::Undo));
    EXPECT_EQ(editor.text(), "说点什?么");
    client.allow = true;
    editor.setText("新的");
    EXPECT_FALSE(editor.perform(TextCommand::Undo));
}

TEST_F(TextEditorTest, MarkedTextIsShownButOnlyCommittedTextIsAskedAbout) {
    client.limit = 5;
    editor.setText("评论内容");  // 4 of 5 units
    editor.setMarkedText("zhong'wen", {9, 0});
    EXPECT_TRUE(client.asked.empty());  // composing asks no one
    EXPECT_EQ(editor.text(), "评论内容");
    auto shown = editor.display();
    EXPECT_EQ(shown.text, "评论内容zhong'wen");
    EXPECT_EQ(shown.marked, (TextRange{4, 9}));
    EXPECT_EQ(shown.caret, 13u);
    // The input method commits "中" (SDL: empty marked text, then the committed text).
    editor.setMarkedText("", {});
    editor.insertText("中");
    EXPECT_EQ(editor.text(), "评论内容中");
    ASSERT_EQ(client.asked.size(), 1u);
    EXPECT_EQ(client.asked[0], (std::pair<TextRange, std::string>{{4, 0}, "中"}));
    // At the limit a composition still shows in full; its commit is refused.
    editor.setMarkedText("wen", {3, 0});
    EXPECT_EQ(editor.display().text, "评论内容中wen");
    editor.insertText("文");
    EXPECT_EQ(editor.text(), "评论内容中");
    EXPECT_FALSE(editor.hasMarkedText());

    // Composing over a selection replaces the selection on commit.
    client.limit = 1000;
    editor.select(0, 2);
    editor.setMarkedText("hui", {3, 0});
    EXPECT_EQ(editor.display().text, "hui内容中");
    editor.insertText("回复");
    EXPECT_EQ(editor.text(), "回复内容中");
    // Ending editing commits what is marked (at the caret, after "回复").
    editor.setMarkedText("ma", {2, 0});
    editor.setEditing(false);
    EXPECT_EQ(editor.text(), "回复ma内容中");
}

TEST(TextLimits, ACutNeverSplitsACharacter) {
    struct Case {
        const char* text;
        size_t limit;
        const char* kept;
    } cases[] = {
        {"abc", 10, "abc"},
        {"中文", 1, "中"},
        {"a😀b", 2, "a"},  // the emoji's two units do not fit in one
        {"a😀b", 3, "a😀"},
        {"👍🏽x", 3, ""},   // an emoji with its skin tone is one character of four units
        {"e\u0301x", 1, ""},  // a letter with its combining accent stays whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::prefixUtf16(c.text, c.limit), c.kept);
    }
}

// Without ICU's common library the boundaries step by code point, and the loader names
// what is missing; its own file brings whole characters back.
TEST(TextLimits, WithoutIcuACharacterIsACodePoint) {
    const std::string right = icuLibraryFile(IcuLibrary::uc);
    EXPECT_EQ(right.rfind("libicuuc.so.", 0), 0u) << right;
    setIcuLibraryFile(IcuLibrary::uc, "libicuuc-missing.so.0");
    const std::string why = loadIcuLibrary(IcuLibrary::uc);
    const size_t next = text::nextCharacter("👍🏽x", 0), previous = text::previousCharacter("👍🏽x", 5);
    const std::string kept = text::prefixUtf16("👍🏽x", 3);
    const TextRange word = text::wordAt("ab cd", 1);
    setIcuLibraryFile(IcuLibrary::uc, right);
    EXPECT_EQ(why.rfind("cannot load libicuuc (libicuuc-missing.so.0): ", 0), 0u) << why;
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(previous, 4u);
    EXPECT_EQ(kept, "👍");
    EXPECT_EQ(word, (TextRange{0, 5}));  // no words: the whole text is one
    EXPECT_EQ(text::nextCharacter("👍🏽x", 0), 4u);
    EXPECT_EQ(text::wordAt("ab cd", 1), (TextRange{0, 2}));
}

}  // namespace
}  // namespace kit
