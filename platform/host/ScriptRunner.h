#pragma once
// Developer scripts: `quvela --script FILE` or `--script-text "STEP; STEP"` walks a road
// through the running application as a user would (taps, typing, alerts, going back),
// checks what the screen shows and writes PNG snapshots of the steps. Headless, the
// script runs once start-up settled and the process ends with it (status 0 only when
// every step succeeded). In a window, the same steps run with a short pause between them
// so that a person can follow, and the window stays open at the end unless the script
// says `quit`.
//
// A script has one step per line (';' also ends a step); '#' starts a comment. A text
// is one word or a double-quoted string with the escapes \" \\ \n and \t:
//
//   settle [SECONDS]              wait until the screen is quiet (at most 4 s by default)
//   wait SECONDS                  run the application for that long
//   wait-for-text TEXT [SECONDS]  until TEXT is on screen (10 s by default), else fail
//   wait-for-pictures [SECONDS]   until no image view on screen waits for its picture
//                                 (10 s by default), else fail; says how long it took
//   tap TEXT                      tap the visible view showing exactly TEXT
//   tap-tag N | tap-outlet NAME   tap the view with that tag / outlet name
//   tap-at X Y                    tap a point of the screen (points)
//   type TEXT                     type into the focused text field ("\n" presses return)
//   return | backspace [N]        press return / delete N characters (1 by default)
//   swipe X1 Y1 X2 Y2 [SECONDS]   drag a finger from one point to the other (in 0.3 s)
//   back                          pop the visible navigation controller
//   alert TITLE | sheet TITLE     tap the button TITLE of the alert / action sheet shown
//   expect-text TEXT              fail unless TEXT is on screen
//   expect-no-text TEXT           fail while TEXT is on screen
//   snapshot FILE.png             write the frame the host put on screen as a PNG
//   check-layout                  fail with the layout check's findings (cut, clashing,
//                                 covered or unreadable texts, drawing outside) of the
//                                 screen as drawn (platform/ui/LayoutCheck.h)
//   open CLASS                    make a registered controller by its class name and show it
//                                 (as the application's roads show it: setScriptScreenOpener)
//   open-url URL                  hand an address to the application, as from outside
//   print-texts                   print the texts on screen
//   quit                          end the script and the application
//
// The application may add steps of its own (registerScriptStep): the platform knows
// none of its services.
//
// "On screen" texts are those of labels, buttons, text fields and text views that a
// person could read: in a window the host shows, visible, inside their clipping views and
// not covered (kit::UiAutomation), alerts, sheets, toasts and HUDs included; they are
// matched exactly. A step on something a person could not see or reach fails saying why
// ("\"Success\": in a window that is not shown"). The tap steps, `alert`
// and `sheet` wait up to 5 s for their target to appear. Every waiting step (and the
// automation's settling after a step) keeps the one rule of waits on the clock
// (platform/foundation/ClockWait.h): on the virtual clock, time moves only while nothing
// is under way that the clock cannot see (a call, a page, a worker), such work is waited
// for in real time within the host's bound, and a wait that gives up says which of the
// two it was ("2 s passed on the clock with nothing under way"). A failed expectation is
// reported with the texts on screen and the script goes on; any other failed step ends
// it. Run with `checkLayout`, the check follows every step that leaves the screen still
// (no transition or view animation under way); a finding fails the step that led to it
// (and the script goes on, as after a failed expectation); each finding is reported once.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ClockWait.h"

namespace kit {
class ViewController;
}

namespace kit::host {

class HeadlessHost;
class WindowHost;

enum class ScriptCommand {
    Settle,
    Wait,
    WaitForText,
    WaitForPictures,
    Tap,
    TapTag,
    TapOutlet,
    TapAt,
    Type,
    Return,
    Backspace,
    Swipe,
    Back,
    Alert,
    Sheet,
    ExpectText,
    ExpectNoText,
    Snapshot,
    CheckLayout,
    Open,
    OpenUrl,
    PrintTexts,
    Quit,
    Added,  // a step the application registered
};

struct ScriptStep {
    ScriptCommand command = ScriptCommand::Quit;
    int line = 0;                 // the line it stands on (see Script::where)
    std::string written;          // the step as written, for messages
    std::string text;             // the text, tag name, file, class name or address
    std::vector<double> numbers;  // seconds, tag, count or points, as many as given
    std::vector<std::string> words;  // an added step's words after its name
};

// A step the application adds. `run` gets the words after the name (between
// `minWords` and `maxWords` of them) on the main thread and answers an error
// message, empty when the step succeeded.
struct ScriptStepExtension {
    std::string name;
    std::string syntax;  // "queue-upload CLIP COVER [DESCRIPTION]"
    std::string help;    // one line for --help
    size_t minWords = 0;
    size_t maxWords = 0;
    std::function<std::string(const std::vector<std::string>& words)> run;
};
// Registers (or replaces) an added step; callable from static initialisers.
void registerScriptStep(ScriptStepExtension step);

// The main thread's stretch of work under way now (a screen's first frame, say) is printed
// by the next `stretches` step as `what` with its length, the first noted since the step
// before. Main thread; nothing while no `stretches` step started the probe.
void noteStretch(std::string what);

// How `open CLASS` shows the screen it made, when the application says: as its own roads
// show such a screen (pushed on the tab on screen with the tab bar slid away, say); true
// when it showed it. Without an opener, or when it answers false, the screen is pushed on
// the visible navigation controller or presented in a new one. Callable from static
// initialisers; a null opener removes it.
using ScriptScreenOpener = std::function<bool(const std::shared_ptr<kit::ViewController>& screen)>;
void setScriptScreenOpener(ScriptScreenOpener opener);

struct Script {
    std::string name;             // the file, or "--script-text"
    bool numberedBySteps = false;  // lines are counted in steps (a one-line script)
    std::vector<ScriptStep> steps;
    std::string error;  // the first step refused, with where it stands; empty when fine

    // "walk.txt:3", or "--script-text, step 3".
    std::string where(int line) const;
};

// Reads the steps of `text`. `name` names the source in messages; with
// `numberedBySteps` the steps are counted instead of the lines.
Script parseScript(const std::string& text, const std::string& name, bool numberedBySteps = false);
// Reads the script file at `path` (an error when it cannot be read).
Script loadScript(const std::string& path);
// The steps and their syntax, for --help.
std::string scriptUsage();

// Where a script runs.
struct ScriptHost {
    // How time passes here (platform/foundation/ClockWait.h): how the host moves the clock
    // and sleeps, whether it still runs, the real-time bound of its waits; what is left
    // empty is the main loop's own. Every waiting step goes through it.
    ClockWait clock;
    // Runs until the screen is quiet, at most `limitSeconds` of the clock; done when it got
    // quiet. When empty, settleMainLoop with the clock above (see settleScreen).
    std::function<ClockWait::Result(double limitSeconds)> settle;
    // Writes the screen to a PNG file.
    std::function<bool(const std::string& path)> snapshot;
    // The layout check's findings, one line each, for the screen as drawn now.
    std::function<std::vector<std::string>()> checkLayout;
    // The check runs after every step.
    bool checkLayoutAfterEachStep = false;
    // Seconds between two steps.
    double pause = 0;

    bool alive() const { return !clock.alive || clock.alive(); }
    // `settle`, or settleMainLoop with the clock.
    ClockWait::Result settleScreen(double limitSeconds) const;
};

class ScriptRunner {
public:
    // Progress goes to `out`, failures to `err`.
    ScriptRunner(ScriptHost host, std::ostream& out, std::ostream& err);

    // Runs the steps in order until the end, `quit`, a failed step other than an
    // expectation, or the host's end. True when every step succeeded.
    bool run(const Script& script);
    bool quitRequested() const { return quit_; }
    int failures() const { return failures_; }

    static constexpr double kPatience = 5;         // what the tap steps wait for their target
    static constexpr double kTextTimeout = 10;     // wait-for-text without a time
    static constexpr double kSettleSeconds = 4;    // settle without a time
    static constexpr double kWindowPause = 0.5;    // between steps in a window
    static constexpr double kSwipeSeconds = 0.3;   // a swipe without a time

private:
    ScriptHost host_;
    std::ostream& out_;
    std::ostream& err_;
    bool quit_ = false;
    int failures_ = 0;
};

// Where a script runs headless: the main loop's own waits, a quit asked for (SIGTERM)
// ends them, snapshots rendered by `headless`.
ScriptHost headlessScriptHost(HeadlessHost& headless);
// Runs `script` headless once start-up settled (at most `settleSeconds`); the exit
// status: 0 when every step succeeded, else 1. With `checkLayout` the layout check
// follows every step.
int runScriptHeadless(HeadlessHost& host, const Script& script, double settleSeconds, std::ostream& out,
                      std::ostream& err, bool checkLayout = false);
// Where a script runs in the open window: time passes while the window draws and takes
// events (a virtual clock moves on a frame at a time, the window stepped between), a
// short pause between the steps, snapshots of the frame the window shows. `ended`
// becomes true once the window was closed.
ScriptHost windowScriptHost(WindowHost& window, const std::shared_ptr<bool>& ended);
// Runs `script` in the open window once start-up settled, a short pause between the
// steps, then keeps the window running unless the script quit or the window was closed.
// The exit status as for runScriptHeadless.
int runScriptInWindow(WindowHost& host, const Script& script, double settleSeconds, std::ostream& out,
                      std::ostream& err, bool checkLayout = false);

}  // namespace kit::host
