#pragma once
// The layout check: looks at the windows as they are drawn and reports what a person
// would see as wrong at once. The windows are drawn into a recording canvas (the same
// View::render that the renderer runs, animations' values and all), so every text is
// seen where and how it is drawn, whichever view draws it; the colours behind the texts
// come from the frame the renderer drew (DrawnScreen). Findings:
//
//   cut         a text that does not fit: it ends in an ellipsis or loses lines (unless
//               its label truncatesByDesign), or a clipping view or the text field's
//               own edge cuts its glyphs. Text that a scroll view or a picker clips is
//               not cut: it scrolls into view; but a table's section header or first
//               row cut by the table's top edge is (the list is left half-way through
//               its head).
//   clash       two texts whose glyphs overlap.
//   covered     a text, or a picture of a control, under an opaque fill or picture drawn
//               later that is not part of a modal layer (View::isModalLayer: alerts,
//               sheets, HUDs, toasts, popups, presented screens); what lies under a modal
//               layer is not looked at, except a control's text or picture in a row of
//               choices (pages of gifts) under a toast, which leaves the screen in use
//               beneath it and keeps clear of such rows. Scrolled content under a bar that
//               stays put is not covered. Texts under the status bar's clock, signal or
//               battery are.
//   unreadable  a text whose colour stands less than kMinimumContrast from the colour
//               drawn behind it.
//   outside     a text or a control's picture drawn outside its window; the rows of a
//               picker or of a list that does not clip drawn outside their frame; the
//               status bar drawn over a screen that hides it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace kit {

class View;
class ViewController;
class Window;

struct LayoutFinding {
    enum class Kind { Cut, Clash, Covered, Unreadable, Outside };
    Kind kind = Kind::Cut;
    // The view: its class, outlet and text, and the screen it is on.
    std::string view;
    // Where (window points): a text's glyphs, else the view's drawn part.
    Rect rect;
    // What is wrong, naming the other view where there is one.
    std::string detail;

    static const char* kindName(Kind kind);
    // "cut: Label 'nickname' "星河同学" in MenuView at 12,40 80x17: ..."
    std::string describe() const;
    friend bool operator==(const LayoutFinding&, const LayoutFinding&) = default;
};

// The screen as the renderer drew it.
class DrawnScreen {
public:
    virtual ~DrawnScreen() = default;
    // The colour that fills most of `rect` (screen points), leaving out the pixels that
    // show the colour `ink` when others are there; nullopt when `rect` is off the frame.
    virtual std::optional<Color> backgroundIn(const Rect& rect, const Color& ink) const = 0;
    // Where the status bar drew its clock, signal and battery; empty when it is hidden.
    virtual std::vector<Rect> statusBarMarks() const = 0;
};

class LayoutCheck {
public:
    static constexpr double kMinimumContrast = 1.5;

    // Checks `windows` (drawn in this order, the lowest first). Without `screen` the
    // colours and the status bar are not looked at; `visible` is the controller on
    // screen (the status bar over a screen that hides it).
    static std::vector<LayoutFinding> check(const std::vector<std::shared_ptr<Window>>& windows,
                                            const DrawnScreen* screen, const ViewController* visible);

    // The contrast ratio of two opaque colours, 1 to 21 (relative luminance, sRGB).
    static double contrast(const Color& a, const Color& b);
};

}  // namespace kit
