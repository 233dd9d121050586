#pragma once
// The recording progress arc of the older camera screen: a shallow arc across the whole
// screen width, its highest point 2.2 points below the view's top, growing from its
// left end to its right end as the progress rises.

#include "platform/ui/View.h"

class QvImageView : public kit::View {
public:
    std::string className() const override { return "QvImageView"; }

    // degree 25 and the arc's centre and radius from the screen's width.
    void awakeFromNib() override;
    void draw(kit::Canvas& canvas, const kit::Rect& rect) override;

    float progress() const { return progress_; }
    // Stores the value (0 to 1) and asks for a redraw.
    void setProgress(float progress);
    float degree() const { return degree_; }
    void setDegree(float degree) { degree_ = degree; }

    double xCenter = 0;
    double yCenter = 0;
    double radius = 0;

private:
    float progress_ = 0;
    float degree_ = 0;
};
