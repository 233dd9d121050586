/*
 * Draws progress as a shallow arc across the screen's width: awakeFromNib fixes the geometry, and
 * setProgress requests a redraw that strokes the matching share.
 */
#include "shell/widgets/QvImageView.h"

#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Screen.h"

void QvImageView::awakeFromNib() {
    View::awakeFromNib();
    degree_ = 25;
    const double w = kit::Screen::width();
    xCenter = w * 0.5;
    const float half = degree_ * 0.5f * float(M_PI) / 180.0f;
    // Half the width is the opposite side of a 12.5° angle, so a full arc ends exactly at the
    // screen's edges.
    radius = (w * 0.5) / std::sin(half);
    yCenter = radius + 2.2;
}

void QvImageView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void QvImageView::draw(kit::Canvas& canvas, const kit::Rect&) {
    const double toRadians = M_PI / 180.0;
    const double start = 270.0 - degree_ / 2.0;
    // Progress 0.4 sweeps 10 of the 25 degrees, from 257.5 to 267.5.
    const double end = start + double(degree_) * double(progress_);
    // Angles grow clockwise on screen (y points down): from the left end to the right.
    canvas.strokeArc({xCenter, yCenter}, radius, start * toRadians, end * toRadians, true, 3,
                     kit::Color::rgb(255, 6, 216, 1));
}
