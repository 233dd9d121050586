#pragma once
// What a grid may ask of the older home it is a page of, without knowing that screen: when
// a request finds the login expired, the home changes by the signed-in state (signed out:
// locked menu, hot page only) and lays its sign-in popup over itself. The older home (in
// the application library) implements it; a grid finds it as its parent controller.

#include <memory>

#include "platform/ui/ViewController.h"

class LoginLayerHost {
public:
    virtual ~LoginLayerHost() = default;
    virtual void changeViewByLoginStatus() = 0;
    virtual void showLoginLayer() = 0;

    // The host that `page` is a child of, when its parent is one.
    static std::shared_ptr<LoginLayerHost> parentOf(const kit::ViewController& page) {
        return std::dynamic_pointer_cast<LoginLayerHost>(page.parentViewController());
    }
};
