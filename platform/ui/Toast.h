#pragma once
// Toasts: a short text in a rounded box at the bottom of a view for three seconds (box
// "2b2138" at alpha 0.7, white text). A toast whose text is already on screen is not
// shown again, nor one whose text a label in sight in the window already shows (not one
// of a screen covered by another); empty text shows nothing. Toasts never take touches. A toast over a view in
// a window is the window's topmost layer, inside the part of the view the window shows
// and above the bars along its foot (a tab bar, a comment bar, whether or not inside the
// view), so bars, popups and sheets over the view never hide it; nor does it hide the
// buttons, fields and rows of choices at the foot of the view's screen (a record button,
// the buttons along a panel's foot): it sits above those under its columns, and above a
// caption it would lie on there; above a row of choices that reaches into the screen's
// lower third (the pages of gifts) it sits above the whole row. Over a card in a popup or
// a sheet whose fields and buttons leave it no room, it sits above the card; there and in
// the middle of the screen (ToastPosition::Center) it lies on no text of the screens
// beneath, risen above those it would lie on while it stays below the status bar. A toast belongs to the
// screen it is shown over: it goes when that screen is covered or left (ScreenBound.h),
// and a screen already covered holds its toast in its own view, under what covers it. A
// toast a screen shows as it closes itself goes on over the screen the user comes back to.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace kit {

enum class ToastPosition { Top, Center, Bottom };

class Toast : public View {
public:
    std::string className() const override { return "Toast"; }

    static constexpr double kDuration = 3.0;
    static constexpr double kPadding = 10;  // inside the box and from the view's edge

    // Shows `text` over `view` (in its window when it has one); null when nothing was shown (no view, empty text, or the
    // same text on screen).
    static std::shared_ptr<Toast> makeToast(const ViewPtr& view, const std::string& text,
                                            double duration = kDuration, ToastPosition position = ToastPosition::Bottom);
    // Toasts on screen, oldest first.
    static std::vector<std::shared_ptr<Toast>> visibleToasts();
    static void hideAll();
    // A word is said once: `view` now shows its words for good (an empty view's notice), so
    // a toast of the same words in its window goes; and while a label in sight in a window
    // shows a text, no toast of that text is shown there.
    static void saidInView(const ViewPtr& view);

    const std::string& text() const { return text_; }
    std::shared_ptr<Label> label() const { return label_; }
    // Removes it now.
    void hide();
    bool isShowing() const { return superview() != nullptr; }
    ToastPosition position() const { return position_; }

    void layoutSubviews() override;
    // Lays it out over `view` (among its window's overlays when `overlay`); it keeps its
    // text and its time.
    void layOver(const ViewPtr& view, bool overlay);

private:
    std::string text_;
    std::shared_ptr<Label> label_;
    ToastPosition position_ = ToastPosition::Bottom;
    uint64_t timer_ = 0;
};

}  // namespace kit
