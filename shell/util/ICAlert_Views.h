#pragma once
// The helpers of ICAlert that show something or ask the platform: the one-second prompt,
// image composition and blur, text sizes, attributed texts, the cell tap flash and the
// headset check.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

class ICAlert_Views {
public:
    // The short prompt: a text-only progress HUD over the view (margin 10), hidden
    // after 1.0 second and then removed.
    static void prompt(const std::string& text, const kit::ViewPtr& view);

    // A new image of A's size: A at the origin, then B over it at the origin at B's own
    // size (what falls outside A is cut).
    static kit::Image addImage(const kit::Image& a, const kit::Image& b);
    // A Gaussian blur of radius 8 over the image, over the blur's full extent (larger
    // than the source by the blur's spread on every side). Empty when the image has no
    // pixels.
    static kit::Image vagueImage(const kit::Image& image);
    // The bounding size of the text in the font within a width of (width − 50) and a
    // height of 8000.
    static kit::Size sizeWithString(const std::string& text, const kit::Font& font, double width);

    // Single underline over (began, lenth); the colour of `stringColor` there when it is
    // not empty; the line spacing over the whole text when it is not 0.
    static kit::AttributedString addLineString(const std::string& text, long began, long lenth,
                                               const std::string& stringColor, long linSpace);
    // The whole text with the line spacing (also 0).
    static kit::AttributedString addLineString(const std::string& text, long linSpace);
    // The whole text in "#595757" and "FZYaSongS-M-GB" at W × 18 / 320, the part from
    // `textLengh` on in "AgfaRotisSemiSerif" of the same size.
    static kit::AttributedString changeText(const std::string& text, long textLengh);
    // Each listed position, one character, in "MicrosoftYaHeiUI" at W × 12 / 320.
    static kit::AttributedString changeRText(const std::string& text, const std::vector<long>& needChange,
                                             long linSpace);
    // Each (start → length) range in "Times New Roman" at fontsize × W / 320.
    static kit::AttributedString changeNumberText(const std::string& text, const std::map<long, long>& needChange,
                                                  long linSpace, double fontsize);

    // A tap flash: in 0.1 s the cell's content view turns black at alpha 0.5, then in
    // 0.1 s the given colour.
    static void clickCell(const kit::TableViewCellPtr& cell, const kit::Color& cellBackViewColor);
    // YES when an output of the current audio route is the headphones or the built-in
    // receiver (the sound server's active port, else the route setting).
    static bool isHeadsetPluggedIn();

    // The two image views show the images of the two names.
    static void changeSexImage(const kit::ImageViewPtr& sexImage, const std::string& sexStr,
                               const kit::ImageViewPtr& sexImageBack, const std::string& backImageStr);
};
