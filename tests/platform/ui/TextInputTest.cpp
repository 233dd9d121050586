// Text fields and text views: focus, typing through the delegate with UTF-16 ranges,
// return keys and editing events.

#include <gtest/gtest.h>

#include "platform/ui/EditMenu.h"
#include "platform/ui/TextField.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextView.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

// Drives text fields, text views and a search bar through `ui` by taps, drags and typed strings,
// then compares the text, the selection and what a recording delegate logged. Typing passes from
// the focused control to its delegate, which may refuse each edit; the accepted ones change the
// text and raise the change events. Focus is shared by the whole screen, so one control beginning
// to edit ends another's editing. Offsets and lengths are UTF-16 units throughout. The edit menu
// and the pasteboard are shared too, so their contents carry over from one step of a case to the
// next.
class TextInputs : public test::ScreenTest<> {};

// Caps the text at `limit` UTF-16 units and records the ranges asked about.
class CappingDelegate : public TextFieldDelegate {
public:
    explicit CappingDelegate(size_t limit) : limit(limit) {}
    size_t limit;
    std::vector<TextRange> ranges;
    std::vector<std::string> events;
    bool returnOk = true;
    bool shouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
        // Recorded before the decision, so refused edits leave their range here as well.
        ranges.push_back(r);
        // The length the text would have after the edit: units replaced go out, units inserted
        // come in. At limit 7 with 7 units held, typing "e" gives 7 - 0 + 1 = 8 and is refused,
        // while a backspace gives 7 - 1 + 0 = 6 and passes.
        return text::utf16Length(f.text()) - r.length + text::utf16Length(s) <= limit;
    }
    void textFieldDidBeginEditing(TextField&) override { events.push_back("begin"); }
    void textFieldDidEndEditing(TextField&) override { events.push_back("end"); }
    bool textFieldShouldReturn(TextField& f) override {
        events.push_back("return");
        // Resigning inside the callback logs "end" at once, so a log reads "return" and then
        // "end".
        if (returnOk) f.resignFirstResponder();
        return returnOk;
    }
};

TEST_F(TextInputs, TypingGoesThroughTheDelegateWithUtf16Ranges) {
    auto field = TextField::make({10, 100, 200, 30});
    auto d = std::make_shared<CappingDelegate>(7);
    field->delegate = d;
    int changed = 0;
    field->addAction([&](Control&) { ++changed; }, ControlEvent::EditingChanged);
    root->addSubview(field);
    ASSERT_TRUE(ui->typeInto(field, "a😀中bcdef"));
    // "a" 1, emoji 2, "中" 1, "b" "c" "d" 3 = 7 units; "e" and "f" are refused.
    EXPECT_EQ(field->text(), "a😀中bcd");
    // One event for each accepted character, the emoji counting once; the refused "e" and "f"
    // raise none.
    EXPECT_EQ(changed, 6);
    ASSERT_GE(d->ranges.size(), 3u);
    EXPECT_EQ(d->ranges[2], (TextRange{3, 0}));  // after the surrogate pair
    ui->backspace();
    EXPECT_EQ(field->text(), "a😀中bc");
    // A deletion is asked about as the range it removes: the last of 7 units, at offset 6.
    EXPECT_EQ(d->ranges.back(), (TextRange{6, 1}));
    field->setText("x😀");
    ui->backspace();
    EXPECT_EQ(d->ranges.back(), (TextRange{1, 2}));  // the whole pair goes
    EXPECT_EQ(field->text(), "x");
    EXPECT_FALSE(field->replaceRange({5, 1}, "z"));  // outside the text
}

TEST_F(TextInputs, FocusMovesBetweenFieldsAndReturnResigns) {
    auto a = TextField::make({10, 100, 200, 30});
    auto b = TextField::make({10, 150, 200, 30});
    auto da = std::make_shared<CappingDelegate>(100), db = std::make_shared<CappingDelegate>(100);
    a->delegate = da;
    b->delegate = db;
    root->addSubview(a);
    root->addSubview(b);
    ui->tap(a);
    EXPECT_TRUE(a->isEditing());
    ui->tap(b);
    EXPECT_FALSE(a->isEditing());
    EXPECT_TRUE(b->isFirstResponder());
    // Tapping `b` was enough to end `a`; nothing resigned it directly.
    EXPECT_EQ(da->events, (std::vector<std::string>{"begin", "end"}));
    ui->pressReturn();
    EXPECT_FALSE(b->isFirstResponder());
    EXPECT_EQ(db->events, (std::vector<std::string>{"begin", "return", "end"}));
    EXPECT_EQ(activeTextInput(), nullptr);
    ui->type("ignored");  // no first responder: nothing happens
    EXPECT_EQ(b->text(), "");
}

TEST_F(TextInputs, EndEditingResignsTheFieldInsideAView) {
    auto form = View::create({0, 64, 375, 300});
    auto f = TextField::make({10, 10, 200, 30});
    // The field sits one level below the view that `endEditing` is called on, so the call has to
    // search the whole subtree and not just the direct children of `root`.
    form->addSubview(f);
    root->addSubview(form);
    ui->tap(f);
    ASSERT_TRUE(f->isFirstResponder());
    EXPECT_TRUE(root->endEditing(true));
    EXPECT_FALSE(f->isFirstResponder());
}

TEST_F(TextInputs, DisabledOrRefusingFieldsDoNotTakeTheKeyboard) {
    class Refuse : public TextFieldDelegate {
        bool textFieldShouldBeginEditing(TextField&) override { return false; }
    };
    auto f = TextField::make({10, 100, 200, 30});
    root->addSubview(f);
    f->setEnabled(false);
    EXPECT_FALSE(ui->typeInto(f, "x"));
    // Enabled again before the delegate is attached, so that the second refusal can come only from
    // `textFieldShouldBeginEditing`.
    f->setEnabled(true);
    auto r = std::make_shared<Refuse>();
    f->delegate = r;
    EXPECT_FALSE(ui->typeInto(f, "x"));
    EXPECT_EQ(f->text(), "");
}

class ReturnSends : public TextViewDelegate {
public:
    std::vector<std::string> sent;
    int changes = 0;
    // A text view passes the return key on as the text "\n". The message is stored before the view
    // is emptied, and returning false keeps the line break out of the emptied view.
    bool shouldChangeTextInRange(TextView& v, TextRange, const std::string& s) override {
        if (s == "\n") {
            sent.push_back(v.text());
            v.setText("");
            return false;
        }
        return true;
    }
    void textViewDidChange(TextView&) override { ++changes; }
};

TEST_F(TextInputs, TextViewHandsReturnToItsDelegate) {
    auto tv = TextView::make({10, 100, 300, 80});
    auto d = std::make_shared<ReturnSends>();
    tv->delegate = d;
    root->addSubview(tv);
    ASSERT_TRUE(ui->typeInto(tv, "你好"));
    ui->pressReturn();
    EXPECT_EQ(d->sent, std::vector<std::string>{"你好"});
    EXPECT_EQ(tv->text(), "");
    // One change for each of the two characters. Neither the refused line break nor the
    // `setText("")` inside the delegate adds to the count.
    EXPECT_EQ(d->changes, 2);
}

// The built-in text estimate: a Latin letter is 0.55 em, a blank 0.3 em, a Chinese
// character 1 em wide; these fields use 20-point text from x = 10.
double xAfter(double letters, double blanks = 0, double wide = 0) { return 10 + letters * 11 + blanks * 6 + wide * 20; }

TEST_F(TextInputs, TouchesPlaceTheCaretSelectAndOfferTheEditMenu) {
    auto f = TextField::make({10, 100, 300, 30});
    f->font = Font::system(20);
    f->setText("hello world");
    root->addSubview(f);
    ASSERT_TRUE(ui->tap(f));
    EXPECT_EQ(f->selectedRange(), (TextRange{11, 0}));  // focus puts the caret at the end
    // A second goes by between touches so that this tap does not pair with the one before into a
    // double tap, which would select a word.
    ui->advance(1);
    ui->tapAt({xAfter(5, 1) + 2, 115});  // just after "hello "
    EXPECT_EQ(f->selectedRange(), (TextRange{6, 0}));
    ui->type("big ");
    EXPECT_EQ(f->text(), "hello big world");

    ui->advance(1);
    // Each end lies one point past a character boundary, at 11 and 66, and snaps back to the
    // nearest one: before "h" and after "o".
    ui->drag({xAfter(0) + 1, 115}, {xAfter(5) + 1, 115});
    EXPECT_EQ(f->selectedRange(), (TextRange{0, 5}));
    EXPECT_TRUE(f->performTextCommand(TextCommand::Copy, false));
    EXPECT_EQ(Pasteboard::general().string(), "hello");

    // Two quick taps select the word under them.
    ui->advance(1);
    // x = 93 falls inside "big", whose letters run from 71 to 104; the word starts at unit 6 and
    // is 3 long.
    ui->tapAt({xAfter(7, 1), 115});
    ui->tapAt({xAfter(7, 1), 115});
    EXPECT_EQ(f->selectedRange(), (TextRange{6, 3}));

    // A long press shows the edit menu with what the field can do; its items act on it.
    ui->advance(1);
    ui->window()->touchBegan(9, {xAfter(2), 115});
    // Held slightly beyond the threshold, with the finger still down, so the press counts as long
    // before it is lifted.
    ui->advance(TextInteraction::kLongPress + 0.1);
    ui->window()->touchEnded(9, {xAfter(2), 115});
    ASSERT_TRUE(EditMenu::shared().isMenuVisible());
    std::vector<std::string> titles;
    for (auto& item : EditMenu::shared().menuItems()) titles.push_back(item.title);
    // Paste, select and select all, in that order. Copy and cut are not offered, although "big"
    // was selected before the press.
    EXPECT_EQ(titles, (std::vector<std::string>{"粘贴", "选择", "全选"}));
    ASSERT_TRUE(ui->tapText("全选"));
    EXPECT_EQ(f->selectedRange(), (TextRange{0, 15}));
    EXPECT_FALSE(EditMenu::shared().isMenuVisible());
    // The menu is a shared object that outlives the field, so it is cleared here for the cases
    // that follow.
    EditMenu::shared().reset();
}

TEST_F(TextInputs, MarkedTextShowsInTheFieldAndCommitsIntoIt) {
    auto f = TextField::make({10, 100, 300, 30});
    auto d = std::make_shared<CappingDelegate>(120);
    f->delegate = d;
    root->addSubview(f);
    ASSERT_TRUE(ui->typeInto(f, "我"));
    auto* input = activeTextInput();
    ASSERT_EQ(input, static_cast<TextInput*>(f.get()));
    // Marked text is a composition still in progress: the field shows it, but `text()` leaves it
    // out and the delegate is not asked. The range {7, 0} puts the caret after its 7 units.
    input->setMarkedText("xi'huan", {7, 0});
    EXPECT_TRUE(f->hasMarkedText());
    EXPECT_EQ(f->text(), "我");
    EXPECT_EQ(d->ranges.size(), 1u);  // the composition asked nothing
    auto caret = f->caretRect();
    ASSERT_TRUE(caret);
    // The caret stands after the marked text.
    EXPECT_NEAR(caret->x(), textMeasurer().measure(AttributedString("我xi'huan"), f->font, {}).width, 1);
    input->setMarkedText("", {});
    input->insertText("喜欢");
    EXPECT_EQ(f->text(), "我喜欢");
    // The committed text is asked about once, as an insertion after the single unit of "我".
    EXPECT_EQ(d->ranges.back(), (TextRange{1, 0}));
    // Resigning commits a composition in progress.
    input->setMarkedText("ni", {2, 0});
    f->resignFirstResponder();
    EXPECT_EQ(f->text(), "我喜欢ni");
}

TEST_F(TextInputs, LongTextScrollsToKeepTheCaretInView) {
    auto f = TextField::make({10, 100, 100, 30});
    root->addSubview(f);
    ASSERT_TRUE(ui->typeInto(f, "一二三四五六七八九十"));  // 170 points of text in 100
    auto caret = f->caretRect();
    ASSERT_TRUE(caret);
    // `caretRect` is in the field's own coordinates, so the bounds are 0 to 100 although the field
    // starts at x = 10 on screen.
    EXPECT_LE(caret->maxX(), 100);
    EXPECT_GT(caret->x(), 90);
    f->performTextCommand(TextCommand::MoveDocumentStart, false);
    EXPECT_NEAR(f->caretRect()->x(), 0, 0.5);
}

TEST_F(TextInputs, SecureFieldsNeverGiveTheirTextAway) {
    auto f = TextField::make({10, 100, 300, 30});
    f->secureTextEntry = true;
    root->addSubview(f);
    ASSERT_TRUE(ui->typeInto(f, "pass"));
    Pasteboard::general().setString("before");
    // Everything is selected first, so the refused copy cannot be put down to an empty selection;
    // the known "before" would show if anything had been written.
    f->performTextCommand(TextCommand::SelectAll, false);
    EXPECT_FALSE(f->performTextCommand(TextCommand::Copy, false));
    EXPECT_FALSE(f->canPerformAction("copy:"));
    EXPECT_EQ(Pasteboard::general().string(), "before");
}

TEST_F(TextInputs, TextViewMovesBetweenLinesAndUndoes) {
    auto tv = TextView::make({10, 100, 300, 80});
    root->addSubview(tv);
    ASSERT_TRUE(ui->typeInto(tv, "ab\ncd"));
    tv->setSelectedRange({1, 0});
    tv->performTextCommand(TextCommand::MoveDown, false);
    // The caret keeps its column: offset 1 is after "a", and the second line starts at 3, so one
    // character in is offset 4.
    EXPECT_EQ(tv->selectedRange(), (TextRange{4, 0}));
    tv->performTextCommand(TextCommand::MoveUp, true);
    // Passing true extends the selection instead of moving the caret: from 4 back to 1 covers "b",
    // the line break and "c", which leaves "ad" once cut.
    EXPECT_EQ(tv->selectedRange(), (TextRange{1, 3}));
    tv->performTextCommand(TextCommand::Cut, false);
    EXPECT_EQ(tv->text(), "ad");
    tv->performTextCommand(TextCommand::Undo, false);
    EXPECT_EQ(tv->text(), "ab\ncd");
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

class SearchLog : public SearchBarDelegate {
public:
    std::vector<std::string> events;
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    void textDidChange(SearchBar&, const std::string& t) override { events.push_back("text " + t); }
    void searchBarSearchButtonClicked(SearchBar& b) override { events.push_back("search " + b.text()); }
    void searchBarCancelButtonClicked(SearchBar& b) override {
        events.push_back("cancel");
        // The delegate ends the editing itself, which is why "end" follows "cancel" in the log.
        b.resignFirstResponder();
    }
    void searchBarTextDidEndEditing(SearchBar&) override { events.push_back("end"); }
};

TEST_F(TextInputs, SearchBarReportsTypingSearchAndCancel) {
    auto bar = SearchBar::make({0, 64, 375, 44});
    auto d = std::make_shared<SearchLog>();
    bar->delegate = d;
    bar->setPlaceholder("搜索用户");
    root->addSubview(bar);
    EXPECT_FALSE(ui->tapOutlet("searchCancel"));  // hidden until asked for
    bar->setShowsCancelButton(true, true);
    ASSERT_TRUE(ui->typeInto(bar->textField(), "ab"));
    ui->pressReturn();
    ASSERT_TRUE(ui->tapOutlet("searchCancel"));
    // Each "text" entry carries the whole text so far, not the character typed. No "end" follows
    // "search ab": return leaves the bar focused, and only the cancel handler resigns it.
    EXPECT_EQ(d->events, (std::vector<std::string>{"begin", "text a", "text ab", "search ab", "cancel", "end"}));
    EXPECT_EQ(bar->textField()->returnKeyType(), ReturnKeyType::Search);
}

}  // namespace
}  // namespace kit
