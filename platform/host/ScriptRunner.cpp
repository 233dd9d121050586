/*
 * Turns the text of a script into checked steps and plays them against the application's user
 * interface. Parsing holds every step against a table of built-in steps or the registered extra
 * ones, so a bad line refuses the script before anything runs; extra steps must be registered by
 * then. ScriptRunner::run hands the steps one by one to a session, which acts through
 * UiAutomation, waits by the host's clock and reports each outcome for the runner to count. The
 * headless and window hosts differ in how time passes, how a snapshot is made and what ends a
 * wait.
 */
#include "platform/host/ScriptRunner.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/Lifecycle.h"
#include "platform/host/WindowHost.h"
#include "platform/render/LayoutPicture.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Control.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Transition.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/UiAutomation.h"
#include "platform/ui/View.h"

namespace kit::host {

namespace {

// ---- the steps' syntax -----------------------------------------------------------------

enum class Arg {
    Text,     // a non-empty text
    File,     // a .png file
    Seconds,  // 0 to 3600
    Integer,  // a tag
    Count,    // 1 to 10000
    Coord,    // a point's coordinate
};

// A step's arguments are its required kinds in order, then as many of the optional ones as were
// given. `syntax` is what the error message shows when the count does not fit.
struct StepSpec {
    const char* name;
    ScriptCommand command;
    std::vector<Arg> required;
    std::vector<Arg> optional;
    const char* syntax;
};

// ScriptSession::run relies on this table: a required number listed here is what lets it read
// step.numbers[0] without a check, while an optional one needs a look at the size first. Change a
// row and its case together.
const std::vector<StepSpec>& stepSpecs() {
    using C = ScriptCommand;
    static const std::vector<StepSpec> specs = {
        {"settle", C::Settle, {}, {Arg::Seconds}, "settle [SECONDS]"},
        {"wait", C::Wait, {Arg::Seconds}, {}, "wait SECONDS"},
        {"wait-for-text", C::WaitForText, {Arg::Text}, {Arg::Seconds}, "wait-for-text TEXT [SECONDS]"},
        {"wait-for-pictures", C::WaitForPictures, {}, {Arg::Seconds}, "wait-for-pictures [SECONDS]"},
        {"tap", C::Tap, {Arg::Text}, {}, "tap TEXT"},
        {"tap-tag", C::TapTag, {Arg::Integer}, {}, "tap-tag N"},
        {"tap-outlet", C::TapOutlet, {Arg::Text}, {}, "tap-outlet NAME"},
        {"tap-at", C::TapAt, {Arg::Coord, Arg::Coord}, {}, "tap-at X Y"},
        {"type", C::Type, {Arg::Text}, {}, "type TEXT"},
        {"return", C::Return, {}, {}, "return"},
        {"backspace", C::Backspace, {}, {Arg::Count}, "backspace [N]"},
        {"swipe", C::Swipe, {Arg::Coord, Arg::Coord, Arg::Coord, Arg::Coord}, {Arg::Seconds},
         "swipe X1 Y1 X2 Y2 [SECONDS]"},
        {"back", C::Back, {}, {}, "back"},
        {"alert", C::Alert, {Arg::Text}, {}, "alert TITLE"},
        {"sheet", C::Sheet, {Arg::Text}, {}, "sheet TITLE"},
        {"expect-text", C::ExpectText, {Arg::Text}, {}, "expect-text TEXT"},
        {"expect-no-text", C::ExpectNoText, {Arg::Text}, {}, "expect-no-text TEXT"},
        {"snapshot", C::Snapshot, {Arg::File}, {}, "snapshot FILE.png"},
        {"check-layout", C::CheckLayout, {}, {}, "check-layout"},
        {"open", C::Open, {Arg::Text}, {}, "open CLASS"},
        {"open-url", C::OpenUrl, {Arg::Text}, {}, "open-url URL"},
        {"print-texts", C::PrintTexts, {}, {}, "print-texts"},
        {"quit", C::Quit, {}, {}, "quit"},
    };
    return specs;
}

// Built at the first call, so a step registered from another file's static initialiser finds the
// list ready.
std::vector<ScriptStepExtension>& addedSteps() {
    static std::vector<ScriptStepExtension> steps;
    return steps;
}

ScriptScreenOpener& screenOpener() {
    static ScriptScreenOpener opener;
    return opener;
}

// The pointer holds until the next registration, which may move the list's elements.
const ScriptStepExtension* addedStep(const std::string& name) {
    for (auto& s : addedSteps())
        if (s.name == name) return &s;
    return nullptr;
}

const StepSpec* specFor(const std::string& name) {
    for (auto& s : stepSpecs())
        if (name == s.name) return &s;
    return nullptr;
}

// A leading plus is skipped by hand because from_chars does not accept one. The rest must be used
// up to the last character, so "3s" fails, and isfinite keeps out "inf" and "nan".
bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && std::isfinite(out);
}

// Reads one argument of `kind` into the step; an error message when it does not fit.
std::string readArgument(Arg kind, const std::string& word, ScriptStep& step) {
    double v = 0;
    auto number = [&](double lo, double hi, bool whole, const char* what) -> std::string {
        // For whole kinds a fraction is refused: "2.5" has the floor 2 and is no count. The range
        // of Integer is that of a 32-bit int, so the later casts to int lose nothing.
        if (!parseDouble(word, v) || v < lo || v > hi || (whole && v != std::floor(v)))
            return "\"" + word + "\" is not " + what;
        step.numbers.push_back(v);
        return {};
    };
    switch (kind) {
    case Arg::Text:
        // A quoted empty text is a word to the parser, so it gets this far and has to be refused
        // here.
        if (word.empty()) return "the text is empty";
        step.text = word;
        return {};
    case Arg::File: {
        std::string ext = std::filesystem::path(word).extension().string();
        // The comparison ignores case, so "A.PNG" passes, while the step keeps the name as
        // written. The unsigned char parameter matters: tolower is undefined for negative values,
        // which bytes of non-ASCII names can be.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".png") return "\"" + word + "\" is not a .png file";
        step.text = word;
        return {};
    }
    case Arg::Seconds: return number(0, 3600, false, "a number of seconds from 0 to 3600");
    case Arg::Integer: return number(-2147483648.0, 2147483647.0, true, "a whole number");
    case Arg::Count: return number(1, 10000, true, "a count from 1 to 10000");
    case Arg::Coord: return number(-10000, 10000, false, "a coordinate in points");
    }
    return {};
}

// A word as it would be written back: quoted when it needs quotes.
std::string asWritten(const std::string& word) {
    // The quoting mirrors what parseScript reads: a space, semicolon, hash, quote or backslash
    // would otherwise end or change the word. An empty word gets quotes too, or it would vanish
    // from the report. The text a"b comes out as "a\"b".
    bool plain = !word.empty() && word.find_first_of(" \t\r\n\";#\\") == std::string::npos;
    if (plain) return word;
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Builds a step from its words; an error message when they do not make one.
std::string makeStep(const std::vector<std::string>& words, ScriptStep& step) {
    // `words` must not be empty; endStep sees to that. The built-in table is asked first, so a
    // registered step with a built-in name is not reached from a script.
    const StepSpec* spec = specFor(words.front());
    if (!spec) {
        const ScriptStepExtension* added = addedStep(words.front());
        if (!added) return "unknown step \"" + words.front() + "\"";
        step.command = ScriptCommand::Added;
        step.text = added->name;
        // The step is written back from its words, so reports show it with single spaces and the
        // quotes it needs, however it was spaced in the script.
        for (size_t i = 0; i < words.size(); ++i) step.written += (i ? " " : "") + (i ? asWritten(words[i]) : words[i]);
        step.words.assign(words.begin() + 1, words.end());
        // Just the number of words and their not being empty are checked here; what they mean is
        // left to the added step's own run, which reports by returning a message.
        if (step.words.size() < added->minWords || step.words.size() > added->maxWords)
            return added->name + ": wrong arguments; usage: " + added->syntax;
        for (auto& w : step.words)
            if (w.empty()) return added->name + ": a text is empty";
        return {};
    }
    step.command = spec->command;
    for (size_t i = 0; i < words.size(); ++i) step.written += (i ? " " : "") + (i ? asWritten(words[i]) : words[i]);
    size_t given = words.size() - 1;
    if (given < spec->required.size() || given > spec->required.size() + spec->optional.size()) {
        std::string message = std::string(spec->name) + ": wrong arguments; usage: " + spec->syntax;
        // `tap Add friend` gives two words where one is required, most likely a text that was not
        // quoted, so the message adds the hint.
        bool takesText = std::count(spec->required.begin(), spec->required.end(), Arg::Text) > 0;
        if (takesText && given > spec->required.size()) message += " (put a text with spaces in double quotes)";
        return message;
    }
    for (size_t i = 0; i < given; ++i) {
        // Past the required kinds the index starts again at 0 in the optional ones: in
        // `wait-for-text Hello 5`, argument 0 is the required text and argument 1 is optional[0],
        // the seconds.
        Arg kind = i < spec->required.size() ? spec->required[i] : spec->optional[i - spec->required.size()];
        if (auto error = readArgument(kind, words[i + 1], step); !error.empty())
            return std::string(spec->name) + ": " + error;
    }
    return {};
}

}  // namespace

// One opener serves the whole process; a new one replaces the last, and an empty one leaves `open`
// to push or present by itself.
void setScriptScreenOpener(ScriptScreenOpener opener) { screenOpener() = std::move(opener); }

void registerScriptStep(ScriptStepExtension step) {
    auto& steps = addedSteps();
    for (auto& s : steps)
        if (s.name == step.name) {
            // The same name again replaces the step where it stands, so registering twice neither
            // doubles its help line nor changes the order.
            s = std::move(step);
            return;
        }
    steps.push_back(std::move(step));
}

// ---- reading scripts -------------------------------------------------------------------

std::string Script::where(int line) const {
    if (numberedBySteps) return name + ", step " + std::to_string(line);
    return name + ":" + std::to_string(line);
}

// Reads character by character with three flags: inWord (a word has begun, perhaps an empty quoted
// one), inQuotes, and afterQuote (the quote just closed and nothing may touch it). The result is
// whole or nothing: on the first error the steps are cleared and `error` is set.
Script parseScript(const std::string& text, const std::string& name, bool numberedBySteps) {
    Script script;
    script.name = name;
    script.numberedBySteps = numberedBySteps;
    int line = 1;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, inQuotes = false, afterQuote = false;
    // Numbered by steps, the step being read is one past those finished: with three in the list,
    // an error is placed at step 4.
    auto here = [&] { return numberedBySteps ? int(script.steps.size()) + 1 : line; };
    auto refuse = [&](const std::string& message) {
        // The place is worked out before the steps are cleared, because here() counts them; the
        // other way round each error would be at step 1.
        script.error = script.where(here()) + ": " + message;
        script.steps.clear();
        return script;
    };
    auto endWord = [&] {
        // inWord decides, not whether the word has characters, so "" in quotes still counts as a
        // word and gets its own error message.
        if (inWord) words.push_back(word);
        word.clear();
        inWord = afterQuote = false;
    };
    // Ends the step at hand; false (with the error set) when its words make none.
    auto endStep = [&] {
        endWord();
        // Blank lines, comment lines and doubled semicolons come here without words and make no
        // step.
        if (words.empty()) return true;
        ScriptStep step;
        step.line = here();
        if (auto error = makeStep(words, step); !error.empty()) {
            // The copy refuse returns is not needed here; its effect on `script` is what the
            // caller gives back after seeing false.
            refuse(error);
            return false;
        }
        script.steps.push_back(std::move(step));
        words.clear();
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Between quotes spaces, semicolons and hashes are plain text, so this branch comes before
        // those that give them a meaning.
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
                afterQuote = true;
            } else if (c == '\n') {
                // A quote may not run over a line end, so the line reported is still the one where
                // it was opened.
                return refuse("unterminated quote");
            } else if (c == '\\') {
                // The escaped character is consumed here, so an escaped quote does not close the
                // text. At the end of the input e is a zero character and falls to the default,
                // which refuses it.
                char e = i + 1 < text.size() ? text[++i] : '\0';
                switch (e) {
                case '"': word += '"'; break;
                case '\\': word += '\\'; break;
                case 'n': word += '\n'; break;
                case 't': word += '\t'; break;
                default: return refuse(std::string("unknown escape \\") + (e && e != '\n' ? std::string(1, e) : ""));
                }
            } else {
                word += c;
            }
            continue;
        }
        // Counting the carriage return as space lets files with Windows line ends read the same.
        bool space = c == ' ' || c == '\t' || c == '\r';
        if (c == '\n' || c == ';') {
            // The step ends before the line is counted up, so it carries the number of the line it
            // stands on.
            if (!endStep()) return script;
            if (c == '\n') ++line;
        } else if (space) {
            endWord();
        } else if (afterQuote) {
            // Asked before the tests for a hash or a new quote, so "a"b, "a""b" and "a"# are all
            // refused instead of being joined.
            return refuse("a quoted text must stand alone: put a space after the closing quote");
        } else if (c == '#' && !inWord) {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (c == '"') {
            // The closing quote sets afterQuote while inWord stays true, so what reaches this line
            // is a quote after plain characters, as in ab"c".
            if (inWord) return refuse("a quote inside a word: quote the whole text");
            inWord = inQuotes = true;
        } else {
            // A hash inside a word lands here and is kept, so a#b is one word; a comment has to
            // begin where no word is open.
            inWord = true;
            word += c;
        }
    }
    if (inQuotes) return refuse("unterminated quote");
    // The last step needs no line end after it. The answer can be ignored because a failure is
    // already recorded in `script`.
    endStep();
    return script;
}

Script loadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    // The input stream is tested, not the text stream: copying an empty file sets the fail state
    // on `text` alone, so an empty file becomes a script without steps rather than an error.
    if (!in || in.bad()) {
        Script script;
        script.name = path;
        script.error = path + ": cannot read the script";
        return script;
    }
    return parseScript(text.str(), path);
}

namespace {

// The added steps' lines of the help.
std::string addedUsage() {
    std::string out;
    for (auto& s : addedSteps()) {
        std::string line = "  " + s.syntax;
        // Pads to column 32, where the built-in descriptions start: a 12-character line gets 20
        // spaces. A line of 32 or more gets a single space.
        line += line.size() < 32 ? std::string(32 - line.size(), ' ') : std::string(" ");
        out += line + s.help + "\n";
    }
    return out;
}

}  // namespace

// Put together at each call, so it lists the steps registered up to that moment.
std::string scriptUsage() {
    return "Scripts (--script FILE, --script-text \"STEP; STEP\"): one step per line or ';', '#' comments;\n"
           "a TEXT is one word or \"double quoted\" (escapes \\\" \\\\ \\n \\t). Steps:\n"
           "  settle [SECONDS]              wait until the screen is quiet (at most 4 s)\n"
           "  wait SECONDS                  run the application for that long\n"
           "  wait-for-text TEXT [SECONDS]  until TEXT is on screen (10 s), else fail\n"
           "  wait-for-pictures [SECONDS]   until no image view on screen waits for its picture\n"
           "                                (10 s), else fail; prints how long it took\n"
           "  tap TEXT | tap-tag N | tap-outlet NAME | tap-at X Y\n"
           "  type TEXT | return | backspace [N]   into the focused text field\n"
           "  swipe X1 Y1 X2 Y2 [SECONDS]   drag a finger (points; over 0.3 s)\n"
           "  back                          pop the visible navigation controller\n"
           "  alert TITLE | sheet TITLE     tap that button of the alert / action sheet\n"
           "  expect-text TEXT | expect-no-text TEXT   (exact texts of uncovered labels,\n"
           "                                buttons and fields)\n"
           "  snapshot FILE.png             write the screen\n"
           "  check-layout                  fail with the layout check's findings (cut, clashing,\n"
           "                                covered, unreadable text; drawing outside)\n"
           "  open CLASS                    push (or present) a registered controller\n"
           "  open-url URL                  hand an address to the application\n"
           "  print-texts | quit\n"
           + addedUsage() +
           "Taps, alert and sheet wait up to 5 s for their target. On a virtual clock (tests) a\n"
           "wait moves the clock only while no call, page or worker is under way, and waits for\n"
           "such work in real time (60 s at most); a wait that gives up says which it was.\n"
           "A failed expectation is reported and the script goes on; another failed step ends\n"
           "it. Headless, the process ends with the script (status 0 only when every step\n"
           "succeeded); in a window the steps run with a short pause and the window stays open\n"
           "unless the script quits.\n";
}

// ---- running scripts -------------------------------------------------------------------

namespace {

// What the runner does next depends on this: Failed counts and ends the script, ExpectationFailed
// counts and lets it go on, Quit ends it without counting as a failure.
enum class Outcome { Done, Failed, ExpectationFailed, Quit };

// One run of a script: the steps against the application's key window.
class ScriptSession {
public:
    // Host, script and streams are held by reference and must outlive the session. The callback
    // given to the automation captures `this`, so a session has to stay where it was made.
    ScriptSession(const ScriptHost& host, const Script& script, std::ostream& out, std::ostream& err)
        : host_(host), script_(script), out_(out), err_(err) {
        // The automation's own waits (a transition let finish after a tap) keep the rule.
        ui_.setPassTime([this](double seconds) { host_.clock.run(seconds); });
    }

    Outcome run(const ScriptStep& step) {
        // fail(), answering(), snapshot() and open() read the step from here, so it is set before
        // anything can report.
        step_ = &step;
        // Work posted by the step before runs first, so this step meets the screen that work
        // leaves behind.
        ui_.runUntilIdle();
        using C = ScriptCommand;
        switch (step.command) {
        // A screen that does not come to rest is a remark, not a failure: both ends are printed
        // and the script goes on.
        case C::Settle: {
            auto settled = host_.settleScreen(step.numbers.empty() ? ScriptRunner::kSettleSeconds : step.numbers[0]);
            if (settled.end == ClockWait::End::TimePassed)
                out_ << script_.where(step.line) << ": the screen is still changing (" << settled.reason()
                     << "); going on\n";
            else if (settled.end == ClockWait::End::RealTimeBound)
                out_ << script_.where(step.line) << ": " << settled.reason() << "; going on\n";
            return Outcome::Done;
        }
        case C::Wait: {
            // Here the passing of the time is the aim, so the one end worth a remark is the
            // real-time bound cutting the wait short.
            auto waited = host_.clock.run(step.numbers[0]);
            if (waited.end == ClockWait::End::RealTimeBound)
                out_ << script_.where(step.line) << ": " << waited.reason() << "; going on\n";
            return Outcome::Done;
        }
        case C::WaitForText: {
            double seconds = step.numbers.empty() ? ScriptRunner::kTextTimeout : step.numbers[0];
            auto waited = waitUntil([&] { return onScreen(step.text); }, seconds);
            if (waited) return Outcome::Done;
            return fail("\"" + step.text + "\" did not appear" + unseen(step.text) + after(waited), true);
        }
        case C::WaitForPictures: {
            // How long the pictures on screen take to come (a measure of the image cache).
            const double seconds = step.numbers.empty() ? ScriptRunner::kTextTimeout : step.numbers[0];
            const double began = Clock::realNow();
            // Lives outside the condition so that the failure message can give the count from the
            // last look.
            size_t waiting = 0;
            // Decodes and downloads run in real time: the clock stands still while they are
            // under way, so the time taken is read on a real one, and `seconds` bound it.
            const auto waited = waitUntil([&] { return (waiting = picturesWaiting()) == 0; }, seconds, seconds);
            const double took = Clock::realNow() - began;
            if (!waited) {
                return fail((waiting == 1 ? "1 image view on screen still waits for its picture"
                                          : std::to_string(waiting) + " image views on screen still wait for their pictures") +
                                after(waited),
                            true);
            }
            char text[96];
            std::snprintf(text, sizeof text, ": the pictures on screen came in %.2f s\n", took);
            out_ << script_.where(step.line) << text;
            return Outcome::Done;
        }
        case C::Tap:
            // The first function does the tap and is tried until it succeeds; the second merely
            // finds the view, and is asked after a failure to explain it.
            return tapping([&] { return ui_.tapText(step.text); },
                           [&] { return tapTarget(step.text); }, "\"" + step.text + "\"", "no view shows");
        case C::TapTag:
            return tapping([&] { return ui_.tapTag(int(step.numbers[0])); },
                           [&] { return ui_.byTag(int(step.numbers[0])); },
                           "tag " + std::to_string(int(step.numbers[0])), "no view has");
        case C::TapOutlet:
            return tapping([&] { return ui_.tapOutlet(step.text); }, [&] { return ui_.byOutlet(step.text); },
                           "outlet \"" + step.text + "\"", "no view is");
        case C::TapAt:
            // A bare point has no target to wait for, so a window is all this step needs; it
            // succeeds whether or not a view lies there.
            if (!ui_.window()) return fail("no window", false);
            ui_.tapAt({step.numbers[0], step.numbers[1]});
            return Outcome::Done;
        case C::Type:
            // Asked separately from the typing so that a field never focused and a focus lost
            // midway get different messages.
            if (!activeTextInput()) return fail("no text field has the keyboard (tap one first)", false);
            if (!ui_.type(step.text)) return fail("the text field lost the keyboard while typing", false);
            return Outcome::Done;
        case C::Return:
            if (!ui_.pressReturn()) return fail("no text field has the keyboard (tap one first)", false);
            return Outcome::Done;
        case C::Backspace:
            if (!ui_.backspace(step.numbers.empty() ? 1 : int(step.numbers[0])))
                return fail("no text field has the keyboard (tap one first)", false);
            return Outcome::Done;
        case C::Swipe:
            if (!ui_.window()) return fail("no window", false);
            // The first four numbers are the two points; a fifth is there when the optional
            // seconds were given, else the default duration holds.
            ui_.drag({step.numbers[0], step.numbers[1]}, {step.numbers[2], step.numbers[3]}, 10,
                     step.numbers.size() > 4 ? step.numbers[4] : ScriptRunner::kSwipeSeconds);
            return Outcome::Done;
        case C::Back:
            if (!ui_.swipeBack()) return fail("nothing to go back from", true);
            return Outcome::Done;
        case C::Alert:
            return answering(true);
        case C::Sheet:
            return answering(false);
        case C::ExpectText:
            // Looks once and does not wait. A text still on its way needs a wait-for-text or
            // settle step before it.
            if (onScreen(step.text)) return Outcome::Done;
            return expectationFailed("\"" + step.text + "\" is not on screen" + unseen(step.text));
        case C::ExpectNoText:
            if (!onScreen(step.text)) return Outcome::Done;
            return expectationFailed("\"" + step.text + "\" is on screen");
        case C::Snapshot: return snapshot();
        case C::CheckLayout: {
            auto findings = host_.checkLayout();
            // Remembered so that the check after later steps does not count them again. This step
            // itself reports all it finds, including what was seen before.
            for (auto& f : findings) seen_.insert(f);
            if (findings.empty()) return Outcome::Done;
            return expectationFailed(listed(findings));
        }
        case C::Open: return open();
        case C::OpenUrl:
            if (!openIncomingURL(step.text)) return fail("the application did not take the address", false);
            // Lets the screen that the address opens come to rest, so the next step does not act
            // on the old one.
            ui_.settle();
            return Outcome::Done;
        case C::PrintTexts:
            out_ << "texts on screen:\n";
            printTexts(out_);
            return Outcome::Done;
        case C::Quit: return Outcome::Quit;
        case C::Added: {
            // The step carries its name, not a pointer, so what runs is whatever is registered
            // under that name now.
            const ScriptStepExtension* added = addedStep(step.text);
            if (!added || !added->run) return fail("the step is not available", false);
            if (auto error = added->run(step.words); !error.empty()) return fail(error, false);
            return Outcome::Done;
        }
        }
        return Outcome::Done;
    }

    // The layout check after `step`: false (with the findings reported) when it found
    // what it had not found before in this run. A screen still moving (a transition, a
    // view animation) is left to the steps after.
    bool layoutChecked(const ScriptStep& step) {
        if (Transition::inFlight() > 0 || ViewAnimation::runningCount() > 0) return true;
        std::vector<std::string> fresh;
        for (auto& f : host_.checkLayout())
            if (seen_.insert(f).second) fresh.push_back(f);
        if (fresh.empty()) return true;
        step_ = &step;
        // Used for its report; the runner counts the failure from the false below, and the script
        // goes on.
        fail(listed(fresh), false);
        return false;
    }

private:
    static std::string listed(const std::vector<std::string>& findings) {
        std::string out = "the layout check found " + std::to_string(findings.size()) + ":";
        for (auto& f : findings) out += "\n  " + f;
        return out;
    }

    // Runs the application until `done`, by the rule of every wait (ClockWait.h): at most
    // `seconds` of the clock with nothing under way, and no longer than the real-time
    // bound while work is.
    // `realTimeBound`, when given, replaces the rule's bound on real time.
    ClockWait::Result waitUntil(const std::function<bool()>& done, double seconds, double realTimeBound = -1) {
        // A copy, so the drain and the bound set below hold for this wait and leave the host's
        // clock as it was.
        ClockWait clock = host_.clock;
        clock.drain = [this] { ui_.runUntilIdle(); };
        if (realTimeBound >= 0) clock.realTimeBound = realTimeBound;
        return clock.run(seconds, done);
    }

    // How a wait that gave up ended, for its message: " (5 s passed on the clock with
    // nothing under way)".
    static std::string after(const ClockWait::Result& waited) { return " (" + waited.reason() + ")"; }

    // Image views on screen whose picture is still on its way.
    size_t picturesWaiting() const {
        auto window = ui_.window();
        // Without a window no picture is waited for, so wait-for-pictures succeeds at once.
        if (!window) return 0;
        return window
            ->findAll([](const View& v) {
                auto* image = dynamic_cast<const ImageView*>(&v);
                return image && isImageLoading(*image) && v.isOnScreen();
            })
            .size();
    }

    bool onScreen(const std::string& text) const {
        auto texts = ui_.textsOnScreen();
        // Compares whole texts: "Add" is not found in a label that reads "Add friend".
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Taps until `tap` succeeds; else says why the view `target` finds cannot be tapped
    // ("\"Success\": in a window that is not shown") or that there is none.
    Outcome tapping(const std::function<bool()>& tap, const std::function<ViewPtr()>& target,
                    const std::string& what, const std::string& none) {
        // The tap is itself the wait's condition: it is tried again while it answers false, and
        // the first one that takes ends the wait.
        auto waited = waitUntil(tap, ScriptRunner::kPatience);
        if (waited) return Outcome::Done;
        // Looked up after the wait gave up, so the message tells how things stand at the end. No
        // view at all and a view that cannot be tapped are told apart.
        ViewPtr view = target();
        if (!view) return fail(none + " " + what + after(waited), true);
        std::string why = ui_.whyNotTappable(view);
        return fail(what + ": " + (why.empty() ? "did not take the tap" : why) + after(waited), true);
    }

    // The view a `tap TEXT` aims at: a control showing it first, else any view showing it.
    ViewPtr tapTarget(const std::string& text) const {
        auto controls = ui_.all([&](const View& v) {
            return dynamic_cast<const Control*>(&v) && UiAutomation::textOf(v) == text;
        });
        // A control that is not visible comes last: if a hidden button and a label share the text,
        // the label is returned, and the button only when byText finds nothing.
        if (!controls.empty() && ui_.isVisible(controls.front())) return controls.front();
        if (auto v = ui_.byText(text)) return v;
        return controls.empty() ? nullptr : controls.front();
    }

    // Why a view showing `text` (there is one) cannot be read: ": in a window that is not
    // shown"; "" when no view shows it.
    std::string unseen(const std::string& text) const {
        ViewPtr v = ui_.byText(text);
        if (!v) return {};
        std::string why = ui_.whyNotVisible(v);
        // The caller has already found the text missing from those on screen, so when the view
        // itself names no reason, being covered is the one left to report.
        return ": " + (why.empty() ? "covered by what is drawn over it" : why);
    }

    Outcome answering(bool alert) {
        const std::string& title = step_->text;
        auto answer = [&] { return alert ? ui_.answerAlert(title) : ui_.answerSheet(title); };
        auto waited = waitUntil(answer, ScriptRunner::kPatience);
        if (waited) return Outcome::Done;
        std::vector<std::string> buttons;
        if (alert) {
            if (auto a = ui_.alert())
                for (int i = 0; i < a->numberOfButtons(); ++i) buttons.push_back(a->buttonTitleAtIndex(i));
        } else if (auto s = ui_.sheet()) {
            for (int i = 0; i < s->numberOfButtons(); ++i) buttons.push_back(s->buttonTitleAtIndex(i));
        }
        const char* what = alert ? "alert" : "action sheet";
        // An alert may be up without buttons, so an empty list alone does not mean that none is
        // shown; the automation is asked again before saying so.
        if (buttons.empty() && !(alert ? bool(ui_.alert()) : bool(ui_.sheet())))
            return fail(std::string("no ") + what + " is shown" + after(waited), true);
        std::string list;
        for (auto& b : buttons) list += (list.empty() ? "" : ", ") + asWritten(b);
        // The buttons are listed as a script would have to write them, so a title with spaces can
        // be copied into the step.
        return fail(std::string("the ") + what + " has no button \"" + title + "\" (its buttons: " + list + ")", false);
    }

    Outcome snapshot() {
        std::error_code ec;
        // The full path goes into the report, so a relative name shows where the file went;
        // "out/../a.png" is shortened to "a.png" under the working directory. If the path cannot
        // be made absolute, the name is used as given.
        auto path = std::filesystem::absolute(step_->text, ec).lexically_normal();
        if (ec) path = step_->text;
        // Missing folders are made on the way. The error is not looked at here: without the folder
        // the snapshot fails, and that is reported.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
        if (!host_.snapshot(path.string())) return fail("cannot write " + path.string(), false);
        out_ << "snapshot: " << path.string() << std::endl;
        return Outcome::Done;
    }

    Outcome open() {
        const std::string& name = step_->text;
        // Asked first so that an unregistered name and a class that is no view controller get
        // separate messages.
        if (!ClassRegistry::has(name)) return fail("no class \"" + name + "\" is registered", false);
        auto vc = ClassRegistry::makeAs<ViewController>(name);
        if (!vc) return fail("\"" + name + "\" is not a view controller", false);
        vc->init();  // the second step of making a screen by its class name (its nib, for one)
        // The registered opener goes first and may decline by answering false; the controller is
        // then pushed or presented below.
        if (screenOpener() && screenOpener()(vc)) {
            ui_.settle();
            return Outcome::Done;
        }
        auto top = ui_.visibleController();
        if (!top) return fail("no window shows a controller to open it from", false);
        // With a navigation controller around the top screen the new one is pushed; otherwise it
        // is presented inside a navigation controller of its own.
        if (auto nav = top->navigationController()) {
            nav->pushViewController(vc, true);
        } else if (!top->presentViewController(NavigationController::make(vc), true)) {
            return fail("the screen on top refused to present it", false);
        }
        ui_.settle();
        return Outcome::Done;
    }

    void printTexts(std::ostream& to) const {
        auto texts = ui_.textsOnScreen();
        if (texts.empty()) to << "  (none)\n";
        // Quoted as in a script, so a printed text can be pasted behind tap or expect-text.
        for (auto& t : texts) to << "  " << asWritten(t) << "\n";
    }

    // Writes the report and leaves the counting to ScriptRunner::run. `showTexts` is for failures
    // where the reader wants to see what was on screen instead.
    Outcome fail(const std::string& message, bool showTexts) {
        err_ << script_.where(step_->line) << ": " << step_->written << ": " << message << "\n";
        if (showTexts) {
            err_ << "texts on screen:\n";
            printTexts(err_);
        }
        return Outcome::Failed;
    }

    Outcome expectationFailed(const std::string& message) {
        // Shares the report with fail() but not its outcome: Failed would end the script, and an
        // expectation lets it go on.
        fail(message, true);
        return Outcome::ExpectationFailed;
    }

    const ScriptHost& host_;
    const Script& script_;
    std::ostream& out_;
    std::ostream& err_;
    UiAutomation ui_;
    // Points into the script's own list, which stays unchanged during the run; null until the
    // first step.
    const ScriptStep* step_ = nullptr;
    std::set<std::string> seen_;  // findings reported in this run
};

}  // namespace

ClockWait::Result ScriptHost::settleScreen(double limitSeconds) const {
    // A host's own settle function takes precedence; without one the main loop is settled by the
    // host's clock, half a second without due timers counting as quiet.
    return settle ? settle(limitSeconds) : settleMainLoop(limitSeconds, 0.5, clock);
}

ScriptRunner::ScriptRunner(ScriptHost host, std::ostream& out, std::ostream& err)
    : host_(std::move(host)), out_(out), err_(err) {
    // The empty parts are filled here, once, so the session can call snapshot and checkLayout
    // without testing them.
    if (!host_.snapshot) host_.snapshot = [](const std::string& path) { return render::Renderer().snapshot(path); };
    if (!host_.checkLayout) {
        host_.checkLayout = [] {
            std::vector<std::string> lines;
            for (auto& f : render::checkLayout(UiAutomation())) lines.push_back(f.describe());
            return lines;
        };
    }
}

bool ScriptRunner::run(const Script& script) {
    // One session for the whole script, because its memory of layout findings has to last across
    // the steps.
    ScriptSession session(host_, script, out_, err_);
    for (size_t i = 0; i < script.steps.size(); ++i) {
        const auto& step = script.steps[i];
        // Comes before the test of alive(): the headless host's alive() turns false on the same
        // request, and the other order would report a quit as an application that died and count a
        // failure.
        if (kit::host::quitRequested()) {  // the process-wide request, not this runner's quit_
            // Asked from outside (SIGTERM): the script ends as its own `quit` would.
            out_ << script.where(step.line) << ": quit asked for; the script ends here" << std::endl;
            quit_ = true;
            break;
        }
        // The steps left cannot run, so an application gone before the script's end counts as a
        // failure.
        if (!host_.alive()) {
            err_ << script.where(step.line) << ": the application ended before this step\n";
            ++failures_;
            break;
        }
        out_ << script.where(step.line) << ": " << step.written << std::endl;
        Outcome outcome = session.run(step);
        // A quit request also cuts short the wait a step is in. That step then did not succeed,
        // but it ends the script as a quit and is not counted.
        if (outcome == Outcome::Quit || (outcome != Outcome::Done && kit::host::quitRequested())) {
            quit_ = true;
            break;
        }
        // Counts failed steps and failed expectations alike; the next line stops for the first
        // kind alone.
        if (outcome != Outcome::Done) ++failures_;
        if (outcome == Outcome::Failed) break;
        // Not after a check-layout step, which has just reported its findings, and not once the
        // application has ended.
        if (host_.checkLayoutAfterEachStep && step.command != ScriptCommand::CheckLayout && host_.alive() &&
            !session.layoutChecked(step))
            ++failures_;
        // No pause after the last step, where nothing follows that a viewer would need time to see
        // coming.
        if (host_.pause > 0 && i + 1 < script.steps.size() && host_.alive()) host_.clock.run(host_.pause);
    }
    return failures_ == 0;
}

ScriptHost headlessScriptHost(HeadlessHost& headless) {
    ScriptHost host;
    // A quit request ends the wait in progress, so a long wait step does not hold up SIGTERM. The
    // clock's other parts stay empty and are the main loop's own.
    host.clock.alive = [] { return !quitRequested(); };
    // Captures the headless host by reference, so it has to outlive the script host and the runner
    // that takes it over.
    host.snapshot = [&headless](const std::string& path) { return headless.snapshot(path); };
    return host;
}

int runScriptHeadless(HeadlessHost& headless, const Script& script, double settleSeconds, std::ostream& out,
                      std::ostream& err, bool checkLayout) {
    ScriptHost host = headlessScriptHost(headless);
    host.checkLayoutAfterEachStep = checkLayout;
    // Start-up is given time to settle before the first step, while `host` is still here; it is
    // moved into the runner next. The script runs whether or not it settled.
    host.settleScreen(settleSeconds);
    ScriptRunner runner(std::move(host), out, err);
    return runner.run(script) ? 0 : 1;
}

// `ended` is shared, not copied: the host is moved and its clock copied for single waits, and all
// of them, like the caller, must see the same flag. The window is captured by reference and has to
// outlive the host.
ScriptHost windowScriptHost(WindowHost& window, const std::shared_ptr<bool>& ended) {
    ScriptHost host;
    // The window keeps drawing and taking events while the script waits: a virtual clock
    // moves on a frame at a time, the window stepped without sleeping in between; work
    // under way is waited for in the window's own sleep (ClockWait.h).
    host.clock.advance = [&window, ended](double seconds) {
        // step() answering false marks the window as ended, and from then on it is not stepped
        // again; alive() below turns false with it, which ends waits and the script.
        if (!*ended && !window.step(0)) *ended = true;
        // Moves on by a frame at most, and by less when less is left, so a wait does not overshoot
        // its end.
        RunLoop::main().advanceUntilBusy(std::min(DisplayLink::kFrameInterval, seconds));
    };
    host.clock.turn = [&window, ended](double maxWait) {
        if (!*ended && !window.step(maxWait)) *ended = true;
    };
    host.clock.step = [] { return DisplayLink::kFrameInterval; };
    host.clock.alive = [ended] { return !*ended; };
    // The frame the window shows, as it was put there.
    host.snapshot = [&window](const std::string& path) { return window.snapshot(path); };
    host.pause = ScriptRunner::kWindowPause;
    return host;
}

int runScriptInWindow(WindowHost& window, const Script& script, double settleSeconds, std::ostream& out,
                      std::ostream& err, bool checkLayout) {
    auto ended = std::make_shared<bool>(false);
    ScriptHost host = windowScriptHost(window, ended);
    host.checkLayoutAfterEachStep = checkLayout;
    host.settleScreen(settleSeconds);
    ScriptRunner runner(std::move(host), out, err);
    bool ok = runner.run(script);
    // The runner's own flag covers both a quit step and a request from outside. In either case, or
    // with the window already closed, there is nothing to keep open.
    if (!runner.quitRequested() && !*ended) {
        out << "script done; the window stays open" << std::endl;
        window.run();
    }
    // The status is the script's, even when the window stayed open for a while after it.
    return ok ? 0 : 1;
}

}  // namespace kit::host
