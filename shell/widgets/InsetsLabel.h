#pragma once
// A label that draws its text inset by 5 points on every side.

#include "platform/ui/Label.h"

class InsetsLabel : public kit::Label {
public:
    std::string className() const override { return "InsetsLabel"; }
    void drawTextInRect(kit::Canvas& canvas, const kit::Rect& rect) override;
    kit::Rect drawnExtent(const kit::Rect& bounds) const override;
};
