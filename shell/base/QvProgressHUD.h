#pragma once
// The one way screens show a progress HUD over a view: box "2b2138" at alpha 0.7, label
// font "FZLTHJW--GB1-0" at 12 points, removed from the view when hidden.

#include "platform/ui/ProgressHUD.h"

class QvProgressHUD {
public:
    // A new HUD sized to `view`, added to it and shown (animated when asked).
    static kit::ProgressHUDPtr showHUDAddedTo(const kit::ViewPtr& view, bool animated);
};
