#include "platform/sdk/StandInPages.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/SearchKey.h"
#include "platform/sdk/Internal.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace kit::sdk {

// ---- the page ----------------------------------------------------------------------

void StandInPageController::initWithPage(const StandInPage& page, std::function<void(size_t)> answered) {
    // Must run before the view loads, since loadView reads page_. A second call replaces the first
    // callback, which present() relies on when a presentation is refused.
    page_ = page;
    answered_ = std::move(answered);
    title = page.title;
}

void StandInPageController::loadView() {
    const double w = Screen::width();
    auto root = View::create<View>(Screen::bounds());
    root->setBackgroundColor(Color::white());

    auto band = View::create<View>(Rect(0, 0, w, 64));
    band->setBackgroundColor(Color::hex("ffd54f"));
    root->addSubview(band);

    auto titleLabel = Label::make(page_.title, Font::boldSystem(17));
    titleLabel->setFrame(Rect(16, 20, w - 32, 44));
    titleLabel->setTextAlignment(TextAlignment::Center);
    titleLabel->setOutletName("standInTitle");
    root->addSubview(titleLabel);

    // The message fills the room between the band and the buttons, at least 120 points;
    // a longer one scrolls there, never under the buttons, which keep to the screen. A
    // list takes that room, the message above its rows.
    constexpr double kTop = 84, kGap = 20, kMargin = 20, kButtonHeight = 44, kButtonStep = 56;
    const size_t count = page_.choices.size();
    // With three buttons this is 2 * 56 + 44 = 156. Zero is a case of its own because count is
    // unsigned and count - 1 would wrap.
    const double buttons = count == 0 ? 0 : double(count - 1) * kButtonStep + kButtonHeight;
    if (page_.list) {
        // On a screen 568 high with three buttons the list ends at 568 - 20 - 156 - 20 = 372 and
        // the buttons start at 392, so the last one ends at 548, 20 above the edge.
        const double listBottom = Screen::height() - kMargin - buttons - kGap;
        root->addSubview(makeListArea(Rect(0, 64, w, std::max(0.0, listBottom - 64))));
        addChoiceButtons(*root, listBottom + kGap);
        setView(root);
        return;
    }
    auto message = Label::make(page_.message, Font::system(15));
    message->setNumberOfLines(0);
    message->setTextAlignment(TextAlignment::Center);
    message->setOutletName("standInMessage");
    const double textHeight = std::ceil(message->sizeThatFits({w - 40, 0}).height);
    const double room = std::max(0.0, Screen::height() - kTop - kGap - buttons - kMargin);
    const double wanted = std::max(textHeight, 120.0);  // a short message keeps the page's look
    // With 288 points of room, a text 400 high is shown 288 high and scrolls, while one of 50 gets
    // 120 and the buttons move up under it.
    const double shown = std::min(wanted, room);
    auto scroller = ScrollView::make(Rect(20, kTop, w - 40, shown));
    scroller->setOutletName("standInMessageScroller");
    message->setFrame(Rect(0, 0, w - 40, wanted));
    scroller->setContentSize({w - 40, wanted});
    scroller->addSubview(message);
    root->addSubview(scroller);

    addChoiceButtons(*root, kTop + shown + kGap);
    setView(root);
}

void StandInPageController::addChoiceButtons(View& root, double y) {
    constexpr double kButtonHeight = 44, kButtonStep = 56;
    const double w = Screen::width();
    const size_t count = page_.choices.size();
    // The first choice is green and the others red, except that "Cancel" is grey wherever it
    // stands: Pay, Fail, Cancel come out green, red, grey.
    const Color colours[] = {Color::hex("2e7d32"), Color::hex("c62828"), Color::hex("616161")};
    // The buttons belong to the page's own view, so a strong pointer in their actions would keep
    // the page alive in a cycle.
    std::weak_ptr<StandInPageController> weak = self<StandInPageController>();
    for (size_t i = 0; i < count; ++i) {
        auto button = Button::make(ButtonType::Custom, Rect(40, y, w - 80, kButtonHeight));
        button->setTitle(page_.choices[i]);
        button->setTitleColor(Color::white());
        bool isCancel = page_.choices[i] == "Cancel";
        button->setBackgroundColor(isCancel ? colours[2] : colours[std::min<size_t>(i, 1)]);
        button->layer().cornerRadius = 6;
        button->setTag(kFirstChoiceTag + int(i));
        button->setOutletName("standInChoice" + std::to_string(i));
        button->addAction([weak, i](Control&) {
            if (auto page = weak.lock()) page->choose(i);
        }, ControlEvent::TouchUpInside);
        root.addSubview(button);
        y += kButtonStep;
    }
}

// Buttons and rows share one number range: with two buttons, 0 and 1 are the buttons and 5 is row
// 3 of the full list. A number past both is recorded with empty text and still passed on.
void StandInPageController::choose(size_t choice) {
    if (done_) return;  // one answer per page
    done_ = true;
    std::string text = choice < page_.choices.size() ? page_.choices[choice] : "";
    if (page_.list && choice >= page_.choices.size() && choice - page_.choices.size() < page_.list->rows().size())
        text = page_.list->rows()[choice - page_.choices.size()].title;
    Record::add(page_.sdk, "pageChoice", {{"title", page_.title}, {"choice", choice}, {"text", text}});
    // The callback is moved to a local before it runs, because it takes the page away and may
    // release the last pointer to this controller; no member is used after the call.
    auto answered = std::move(answered_);
    if (answered) answered(choice);
}

// ---- the list of a picker's page ------------------------------------------------------------

class StandInPageController::Rows : public TableViewDataSource, public TableViewDelegate, public SearchBarDelegate {
public:
    // Holds the page weakly, because the page owns this object through rows_. The methods that
    // need the page lock it first.
    explicit Rows(std::weak_ptr<StandInPageController> page) : page_(std::move(page)) {}

    int numberOfRowsInSection(TableView&, int) override {
        auto page = page_.lock();
        return page ? int(page->shown_.size()) : 0;
    }
    TableViewCellPtr cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override {
        auto cell = table.dequeueReusableCell("standInRow");
        if (!cell) {
            cell = TableViewCell::make(TableViewCellStyle::Subtitle, "standInRow");
            cell->textLabel()->setFont(Font::system(16));
            cell->textLabel()->setTextColor(Color::hex("212121"));
            cell->textLabel()->truncatesByDesign = true;
            cell->detailTextLabel()->setFont(Font::system(12));
            cell->detailTextLabel()->setTextColor(Color::hex("757575"));
            cell->detailTextLabel()->truncatesByDesign = true;
            // Where it lies ends in the folder that tells two of one name apart.
            cell->detailTextLabel()->setLineBreakMode(LineBreakMode::TruncateMiddle);
        }
        auto page = page_.lock();
        if (!page || !page->page_.list || size_t(indexPath.row) >= page->shown_.size()) return cell;
        const StandInRow& row = page->page_.list->rows()[page->shown_[size_t(indexPath.row)]];
        cell->textLabel()->setText(row.title);
        cell->detailTextLabel()->setText(row.subtitle);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override {
        table.deselectRow(indexPath, true);
        auto page = page_.lock();
        if (!page || size_t(indexPath.row) >= page->shown_.size()) return;
        // shown_ turns the visible row into its place in the full list, which is counted after the
        // buttons: with two buttons and shown_ holding 4 and 9, a tap on the second visible row
        // gives 2 + 9 = 11.
        page->choose(page->page_.choices.size() + page->shown_[size_t(indexPath.row)]);
    }
    void textDidChange(SearchBar&, const std::string& text) override {
        if (auto page = page_.lock()) page->search(text);
    }
    void searchBarSearchButtonClicked(SearchBar& bar) override { bar.resignFirstResponder(); }

private:
    std::weak_ptr<StandInPageController> page_;
};

ViewPtr StandInPageController::makeListArea(const Rect& frame) {
    auto area = View::create<View>(frame);
    area->setClipsToBounds(true);
    auto bar = SearchBar::make(Rect(0, 0, frame.width(), 44));
    bar->setPlaceholder("Search by name");
    bar->setOutletName("standInSearch");
    bar->setHidden(true);
    auto table = TableView::make(Rect(0, 0, frame.width(), frame.height()));
    table->setOutletName("standInList");
    table->setRowHeight(kRowHeight);
    auto message = Label::make(page_.message, Font::system(13));
    message->setNumberOfLines(0);
    message->setTextColor(Color::hex("616161"));
    message->setOutletName("standInMessage");
    rows_ = std::make_shared<Rows>(self<StandInPageController>());
    table->setDataSource(rows_);
    table->setDelegate(rows_);
    bar->delegate = rows_;
    area->addSubview(table);
    area->addSubview(bar);
    // These members are weak, and message has no parent view yet. The listFilled() call below puts
    // it into the table header, which must happen before the local pointer goes.
    table_ = table;
    searchBar_ = bar;
    message_ = message;
    std::weak_ptr<StandInPageController> weak = self<StandInPageController>();
    // page_ shares ownership of the list, so its callback must not own the page. A list filled
    // after the page has gone then changes nothing on screen.
    page_.list->onFill = [weak] {
        if (auto page = weak.lock()) page->listFilled();
    };
    listFilled();
    return area;
}

// The list came (or the page opened): the summary above the rows, every row shown, and
// the search field when there are more rows than the list shows at once.
void StandInPageController::listFilled() {
    auto table = table_.lock();
    auto bar = searchBar_.lock();
    auto message = message_.lock();
    if (!table || !bar || !message || !page_.list) return;
    const StandInList& list = *page_.list;
    if (list.isFilled()) message->setText(list.summary());
    const double width = table->bounds().width();
    const double height = std::ceil(message->sizeThatFits({width - 32, 0}).height);
    auto header = View::create<View>(Rect(0, 0, width, height + 16));
    message->setFrame(Rect(16, 8, width - 32, height));
    header->addSubview(message);
    table->setTableHeaderView(header);
    // The area's height is used, not the table's, because an earlier run may have shortened the
    // table for the search field, which would skew the comparison below.
    const double areaHeight = table->superview() ? table->superview()->bounds().height() : table->bounds().height();
    const bool searchable = double(list.rows().size()) * kRowHeight > areaHeight;
    bar->setHidden(!searchable);
    // In an area 308 high the table takes all of it, or starts at 44 and is 264 high when the
    // search field shows.
    table->setFrame(Rect(0, searchable ? 44 : 0, width, areaHeight - (searchable ? 44 : 0)));
    // Text typed earlier is applied to the new rows. With the field hidden the filter is empty, so
    // no row is left out.
    search(searchable ? bar->text() : std::string());
}

// The rows whose title or second line holds what is typed, case and accents aside (the
// rows' keys came with them); when none does, a line under the summary says so.
void StandInPageController::search(const std::string& text) {
    // The typed text goes through the same searchKey as the rows, so a plain substring test is
    // enough. shown_ keeps the order of the list.
    const std::string wanted = searchKey(text);
    shown_.clear();
    if (page_.list) {
        const std::vector<StandInRow>& rows = page_.list->rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (wanted.empty() || rows[i].searchKey.find(wanted) != std::string::npos) shown_.push_back(i);
    }
    auto table = table_.lock();
    if (!table) return;
    ViewPtr footer;
    if (shown_.empty() && !wanted.empty()) {
        const double width = table->bounds().width();
        auto line = Label::make("Nothing found for \"" + text + "\".", Font::system(15));
        line->setTextColor(Color::hex("616161"));
        line->setTextAlignment(TextAlignment::Center);
        line->setNumberOfLines(0);
        line->setOutletName("standInNothingFound");
        const double height = std::ceil(line->sizeThatFits({width - 32, 0}).height);
        footer = View::create<View>(Rect(0, 0, width, height + 32));
        line->setFrame(Rect(16, 16, width - 32, height));
        footer->addSubview(line);
    }
    // A null footer removes the line left by an earlier search. The reload must follow the change
    // of shown_, from which the row count comes.
    table->setTableFooterView(footer);
    table->reloadData();
    table->setContentOffset({0, 0});
}

// ---- the presenter -------------------------------------------------------------------

namespace {

// Follows the chain of presented controllers to its end, where a further page can be presented.
// Null when there is no window or it has no root controller.
ViewControllerPtr topController(const WindowPtr& window) {
    if (!window) return nullptr;
    ViewControllerPtr vc = window->rootViewController();
    while (vc) {
        auto next = vc->presentedViewController();
        if (!next) break;
        vc = next;
    }
    return vc;
}

// The window the user looks at: the top-most shown one with a controller, else the key
// window.
WindowPtr shownWindow(Application& app) {
    auto shown = app.shownWindows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->rootViewController()) return *it;
    return app.keyWindow();
}

}  // namespace

void StandInPages::present(const StandInPage& page, std::function<void(size_t)> done) {
    auto controller = std::make_shared<StandInPageController>();
    auto& app = Application::shared();

    WindowPtr first = page.inFirstWindow ? app.windows().front() : nullptr;
    if (first && !first->isHidden()) {
        // Drawn into the application's first window, which the application shows (over
        // its own) and hides itself around the payment. Not shown, the page is presented
        // as the others are: a page must appear where the user looks.
        ViewControllerPtr previous = first->rootViewController();
        std::weak_ptr<Window> weakWindow = first;
        // The callback owns the application's root controller while the page stands in its place,
        // and puts it back before done runs. The window is held weakly because it owns the page,
        // and through it this callback.
        controller->initWithPage(page, [weakWindow, previous, done](size_t choice) {
            if (auto w = weakWindow.lock()) w->setRootViewController(previous);
            done(choice);
        });
        first->setRootViewController(controller);
        return;
    }

    std::weak_ptr<StandInPageController> weak = controller;
    ViewControllerPtr top = topController(shownWindow(app));
    if (top) {
        // done waits for the dismissal to finish, so that a next page is not presented over one
        // that is leaving. With the controller gone there is nothing to dismiss.
        controller->initWithPage(page, [weak, done](size_t choice) {
            auto page = weak.lock();
            if (!page) return done(choice);
            page->dismissViewControllerAnimated(true, [done, choice] { done(choice); });
        });
        if (top->presentViewController(controller, true)) return;
    }

    // Nothing to present over: a window of the page's own, key while it is shown.
    WindowPtr window = Window::make();
    // Read before makeKeyAndVisible() changes the key window, so that the callback can give the
    // key back.
    std::weak_ptr<Window> previousKey = app.keyWindow();
    std::weak_ptr<Window> weakWindow = window;  // the application keeps its windows
    controller->initWithPage(page, [weakWindow, previousKey, done](size_t choice) {
        if (auto w = weakWindow.lock()) {
            w->setHidden(true);
            w->setRootViewController(nullptr);
        }
        if (auto w = previousKey.lock()) w->makeKeyWindow();
        done(choice);
    });
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
}

// The presenter store keeps the object alive, so the caller may drop the returned pointer, as
// connectStandIns does.
std::shared_ptr<StandInPages> StandInPages::install() {
    auto pages = std::make_shared<StandInPages>();
    setPagePresenter(pages);
    return pages;
}

// The URL handler keeps a reference to app, so app must outlive it or the handler must be replaced
// first.
void connectStandIns(Application& app) {
    setApplicationURLHandler([&app](const std::string& url) { return app.deliverIncomingURL(url); });
    app.setSchemeOpener([](const std::string& url, bool open) {
        bool can = canOpenScheme(Application::schemeOf(url));
        // With open false this is only a question and leaves no journal entry; a real attempt is
        // recorded even when the app is not installed.
        if (open) Record::add("app", "openOutsideApp", {{"url", url}, {"opened", can}});
        return can;
    });
    if (standInPagesWanted()) StandInPages::install();
}

}  // namespace kit::sdk
