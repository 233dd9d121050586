/*
 * Styles a new HUD before adding and showing it, then hands it back so the caller can hide it; a
 * null view gives null.
 */
#include "shell/base/QvProgressHUD.h"

#include "UtilHelper/Other/QvUtil.h"
#include "platform/ui/Color.h"

kit::ProgressHUDPtr QvProgressHUD::showHUDAddedTo(const kit::ViewPtr& view, bool animated) {
    if (!view) return nullptr;
    auto hud = kit::ProgressHUD::make(view);
    hud->color = QvUtil::colorFromHexString("2b2138", 0.7);
    hud->setLabelFont(kit::Font::named("FZLTHJW--GB1-0", 12));
    hud->removeFromSuperViewOnHide = true;
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}
