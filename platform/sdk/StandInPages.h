#pragma once
// The stand-in pages on the UI kit: where a real SDK shows a screen of its own (a
// payment page, an outside-account authorisation, a purchase sheet, a picker), the
// stand-in shows a plain page titled "Stand-in: ..." with one button per answer.
//
// A page is presented modally over the top-most controller of the window shown on top; the
// payment vendor's web page is drawn into the application's first window instead while
// the application shows that window (it does around the payment; the window lies over
// the application's own). The answer reaches the stand-in once the page is gone.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/StandIn.h"
#include "platform/ui/ViewController.h"

namespace kit {
class Application;
class Button;
class Label;
}  // namespace kit

namespace kit::sdk {

class StandInPageController : public ViewController {
public:
    std::string className() const override { return "StandInPageController"; }

    void initWithPage(const StandInPage& page, std::function<void(size_t choice)> answered);
    void loadView() override;

    const StandInPage& page() const { return page_; }
    // Buttons carry the outlet names "standInChoice0", "standInChoice1", ... and the
    // tags 7001, 7002, ...; the labels "standInTitle" and "standInMessage".
    static constexpr int kFirstChoiceTag = 7001;

private:
    void choose(size_t choice);
    StandInPage page_;
    std::function<void(size_t)> answered_;
    bool done_ = false;
};

class StandInPages : public PagePresenter, public std::enable_shared_from_this<StandInPages> {
public:
    void present(const StandInPage& page, std::function<void(size_t choice)> done) override;
    // Makes a presenter and installs it for every stand-in.
    static std::shared_ptr<StandInPages> install();
};

// Connects the stand-ins with the application object: outside apps return to the
// application through its incoming-URL handler; opening and asking for outside apps'
// schemes answer from the installed apps; with the "pages" setting on, the pages are
// installed.
void connectStandIns(Application& app);

}  // namespace kit::sdk
