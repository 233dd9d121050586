#pragma once
// Common ground of the stand-ins for the outside SDKs and phone services.
//
// Every stand-in writes each call with its arguments into one journal (kit::sdk::Record,
// see StandInRecord.h), in call order across all stand-ins, so that a test can check
// both the values and the order of the calls. Outcomes come from a script that a test
// sets, or, in the running application, from the "sdkStandIns" dictionary of
// resources/Config.plist. Where the real SDK shows a screen of its own (a payment page,
// an outside-account authorisation, a purchase sheet, a picker), the stand-in asks the
// installed page presenter to show a page plainly titled as a stand-in; without a
// presenter (tests) the scripted outcome answers at once, or after the scripted delay
// on the virtual clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::sdk {

using Json = nlohmann::json;

// The error object the SDKs hand back: a domain, a code and a readable text.
struct Error {
    std::string domain;
    int64_t code = 0;
    std::string description;

    std::string localizedDescription() const { return description; }
};

// The thread on which a stand-in delivers a callback.
enum class CallbackThread {
    Main,        // the main run loop
    Background,  // a serial background queue of the stand-ins (order kept)
};

// ---------------------------------------------------------------------------------
// Settings

// The "sdkStandIns" dictionary of the bundle's Config.plist, as JSON (null when there
// is none). Read once, on first use.
const Json& standInSettings();
// The dictionary `section` of it, or null.
Json standInSection(std::string_view section);
// The "pages" switch of the settings: whether the host should install the stand-in
// pages (kit::sdk::StandInPages) so that the user answers for the outside SDKs.
bool standInPagesWanted();
// Replaces the settings (tests, or a host that read them elsewhere); the scripts of
// every stand-in are rebuilt from them.
void setStandInSettings(const Json& settings);
// Reads the settings from a plist file (the application's Config.plist). False when
// the file is missing or unreadable; the settings are then empty.
bool loadStandInSettings(const std::string& plistPath);

// ---------------------------------------------------------------------------------
// The vendors' servers

// Where the outside vendors' own servers are: the stand-ins ask them, as the real SDKs
// would, to confirm a payment (payment vendor, chat platform), to authorise an outside
// account (its token) and to issue a purchase receipt (store). The local stand-in server
// plays them all; "vendorServer" of the settings gives its base address. The application
// holds no key of theirs. Empty: no vendor server; each stand-in then answers from its
// script alone (see there).
std::string vendorServer();
void setVendorServer(const std::string& base);

// ---------------------------------------------------------------------------------
// Outside applications

// Whether an outside application counts as installed: "wechat", "qq", "weibo",
// "alipay", "facebook". Default: the chat app and QQ are installed, the payment
// vendor's app is not (its payment then runs as a web page in the first window).
bool isAppInstalled(std::string_view app);
void setAppInstalled(std::string_view app, bool installed);
// The same by URL scheme ("weixin", "mqq", "sinaweibo", "alipay", "fb"); unknown
// schemes count as not installed.
bool canOpenScheme(std::string_view scheme);

// Outside apps return to the application through a URL (the chat app's pay result,
// the payment vendor's result). The host (kit::Application) installs the handler that
// hands such a URL to the application delegate; the stand-ins call it on the main
// thread. Without a handler the URL is only recorded.
using ApplicationURLHandler = std::function<bool(const std::string& url)>;
void setApplicationURLHandler(ApplicationURLHandler handler);
// Hands `url` to the application on a later turn of the main loop (recorded as
// "app" "openURL").
void returnToApplication(const std::string& url);

// An outside app in front of the application: the chat app from a pay request until the
// user comes back (paid or not, or leaving it without a result). On the phone the
// application is not active meanwhile and becomes active again when the user is back;
// the host installs the handler that does that (kit::host, Lifecycle.h), which the
// stand-ins call on the main thread with true when the outside app comes to the front and
// false when the user is back. Without a handler only isOutsideAppInFront() follows.
using OutsideAppHandler = std::function<void(bool inFront)>;
void setOutsideAppHandler(OutsideAppHandler handler);
bool isOutsideAppInFront();

// ---------------------------------------------------------------------------------
// Stand-in pages

// One row of a list page: what it is called and, under it, where it lies. What the
// page's search compares (kit::searchKey of both) is made with the row, where the row is
// made: a picker makes its rows with its listing, on a worker.
struct StandInRow {
    StandInRow(std::string title, std::string subtitle);
    std::string title;
    std::string subtitle;
    std::string searchKey;  // title, "\n", subtitle
};

// The items a list page offers, filled in once they are known (a picker lists the user's
// folders on a worker): the page shows at once, says it is looking, and shows the rows
// when they come. Main thread.
class StandInList {
public:
    bool isFilled() const { return filled_; }
    const std::vector<StandInRow>& rows() const { return rows_; }
    // What the page says about the rows: how many, from where, what was left out and why.
    const std::string& summary() const { return summary_; }
    // Sets the rows and the summary, then tells onFill.
    void fill(std::vector<StandInRow> rows, std::string summary);
    // Set by the page that shows the list.
    std::function<void()> onFill;

private:
    bool filled_ = false;
    std::vector<StandInRow> rows_;
    std::string summary_;
};

struct StandInPage {
    std::string sdk;                   // the stand-in that asks ("alipay", "wechat", ...)
    std::string title;                 // always begins with "Stand-in"
    std::string message;               // what the real SDK would show (amount, account...)
    std::vector<std::string> choices;  // button titles, in order
    bool inFirstWindow = false;        // drawn into the application's first window
    // A list page: rows to choose from besides the buttons; choosing row i answers
    // choices.size() + i.
    std::shared_ptr<StandInList> list;
};

class PagePresenter {
public:
    virtual ~PagePresenter() = default;
    // Shows `page` (called on the main thread) and later calls `done` once, on the
    // main thread, with the index of the chosen button.
    virtual void present(const StandInPage& page, std::function<void(size_t choice)> done) = 0;
};

// With a presenter installed the stand-ins ask the user through pages; without one
// they answer from their scripts.
void setPagePresenter(std::shared_ptr<PagePresenter> presenter);
std::shared_ptr<PagePresenter> pagePresenter();

// ---------------------------------------------------------------------------------
// Tests

// Back to the start: the journal is emptied, every script returns to its defaults
// (or to the bundle's Config.plist, read afresh, when `useSettings`), in-memory state of every stand-in is
// dropped (as at a new start of the process; what the stand-ins keep under the data
// root stays), the page presenter, the URL handler and the outside-app handler are
// removed and no outside app is in front.
void resetStandIns(bool useSettings = false);

namespace detail {
// Runs `task` on the main loop after `delay` seconds (next turn when 0).
void onMain(double delay, std::function<void()> task);
// Runs `task` on `thread` after `delay` seconds of the clock.
void deliver(CallbackThread thread, double delay, std::function<void()> task);
// Asks the page presenter; false (and `done` never called) when none is installed.
bool askPage(const StandInPage& page, std::function<void(size_t choice)> done);
// An outside app comes to the front of the application (true) or the user is back
// (false): recorded as "app" "outsideApp", told to the host's handler.
void outsideAppInFront(bool inFront);
// <data root>/sdk/<name>, created.
std::string stateFolder(const std::string& name);
CallbackThread threadFromText(const std::string& text, CallbackThread fallback);
}  // namespace detail

}  // namespace kit::sdk
