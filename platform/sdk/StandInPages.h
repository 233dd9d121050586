#pragma once
// The stand-in pages on the UI kit: where a real SDK shows a screen of its own (a
// payment page, an outside-account authorisation, a purchase sheet, a picker), the
// stand-in shows a plain page titled "Stand-in: ..." with one button per answer. A
// picker's page is a list: its rows (a title, and under it where the item lies, both cut
// with an ellipsis when long) scroll between the title and the buttons (a drag, the
// wheel, a flick carries on), it says it is looking until the list is filled in, and
// above a screenful of rows a search field keeps the rows whose title or second line
// holds what is typed, case and accents aside (kit::searchKey), or says nothing was
// found.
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
class SearchBar;
class TableView;
}  // namespace kit

namespace kit::sdk {

class StandInPageController : public ViewController {
public:
    std::string className() const override { return "StandInPageController"; }

    void initWithPage(const StandInPage& page, std::function<void(size_t choice)> answered);
    void loadView() override;

    const StandInPage& page() const { return page_; }
    // Buttons carry the outlet names "standInChoice0", "standInChoice1", ... and the
    // tags 7001, 7002, ...; the labels "standInTitle" and "standInMessage". A list page
    // adds the table "standInList", the search bar "standInSearch" and, when a search
    // finds nothing, the label "standInNothingFound" under the summary.
    static constexpr int kFirstChoiceTag = 7001;
    static constexpr double kRowHeight = 56;

    // A list page: the rows shown (indices into the list's rows, newest first) for the
    // text searched for.
    const std::vector<size_t>& shownRows() const { return shown_; }
    void search(const std::string& text);

private:
    class Rows;
    void choose(size_t choice);
    void addChoiceButtons(View& root, double top);
    ViewPtr makeListArea(const Rect& frame);
    void listFilled();
    StandInPage page_;
    std::function<void(size_t)> answered_;
    bool done_ = false;
    std::vector<size_t> shown_;
    std::shared_ptr<Rows> rows_;
    std::weak_ptr<TableView> table_;
    std::weak_ptr<SearchBar> searchBar_;
    std::weak_ptr<Label> message_;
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
