/*
 * Builds a screen from a nib made in code and shows a bundled HTML page in it. The nib names its
 * views, setOutlet keeps the web view, and viewDidLoad fills it, so the outlets must be bound
 * first.
 */
#include "app/UserAgreementViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using namespace kit;

UserAgreementViewController::~UserAgreementViewController() { webView.reset(); }

bool UserAgreementViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The web view's name is tried first; other names, such as "view", fall through to the base
    // class.
    return bindOutlet(name, object, "webView", webView) || BaseViewController::setOutlet(name, object);
}

void UserAgreementViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("Quvela服务使用协议", std::nullopt, nullptr, nullptr);
    // The member is weak, so this is null if the outlet was not bound or the view is gone.
    auto page = webView.lock();
    if (!page) return;
    auto& bundle = Bundle::main();
    auto path = bundle.pathForResource("userAgreement", "html");
    auto html = bundle.textResource("userAgreement", "html");
    // The page's own file URL is the base for its relative links; if either lookup fails, nothing
    // is loaded.
    if (path && html) page->loadHTMLString(*html, "file://" + *path);
}

// A web view filling the screen below the top bar.
static const bool agreementNib = Nib::registerNib("UserAgreementViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    // Starting at 66 and 66 shorter, it ends at the screen's bottom: a height of 667 leaves 601.
    auto web = WebView::make({0, 66, w, h - 66});
    web->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(web);
    nib.outlet("view", root);
    nib.outlet("webView", web);
    return std::vector<ObjectPtr>{root};
});
