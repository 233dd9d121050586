/*
 * Reads the command line in one pass from left to right and fills a LaunchArguments, starting from
 * that struct's defaults. A refused word does not stop the pass: the first message stays in
 * `error` and the rest is still read, so a caller has to look at `error` before using the other
 * fields. Numbers go through one strict reader and a range check, and a value out of range leaves
 * the default in place. The usage text is a separate fixed string with the program's name put in
 * front.
 */
#include "platform/host/LaunchArguments.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "platform/foundation/Url.h"

namespace kit::host {

namespace {

// The whole text has to be the number: "4s" stops from_chars at the "s", so p differs from e and
// it is refused. from_chars also reads "inf" and "nan", which is why isfinite is asked. `out` may
// be written even when the answer is false.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && std::isfinite(out);
}

// "375x667" with sides between 100 and 4000 points.
bool parseScreen(const std::string& text, Size& out) {
    // The split is at the first x, so "375x667x2" leaves "667x2" for the height, which parseNumber
    // refuses.
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    double w = 0, h = 0;
    if (!parseNumber(text.substr(0, x), w) || !parseNumber(text.substr(x + 1), h)) return false;
    if (w < 100 || h < 100 || w > 4000 || h > 4000) return false;
    out = {w, h};
    return true;
}

}  // namespace

LaunchArguments parseLaunchArguments(const std::vector<std::string>& args) {
    LaunchArguments out;
    if (!args.empty()) out.program = std::filesystem::path(args[0]).filename().string();
    // Keeps the first message, since later ones are often just a consequence of it.
    auto fail = [&](std::string message) {
        if (out.error.empty()) out.error = std::move(message);
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as it stands, even one starting with a dash, so "--settle -1"
        // reaches the range check and gets its message. Moving `i` on keeps the loop from reading
        // the value again as an argument of its own; `a` still names the option.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                fail(a + " needs a value");
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--snapshot") {
            if (value(v)) {
                out.snapshot = v;
                out.headless = true;
            }
        } else if (a == "--data") {
            if (value(v)) out.dataDir = v;
        } else if (a == "--resources") {
            if (value(v)) out.resourcesDir = v;
        } else if (a == "--screen") {
            if (value(v) && !parseScreen(v, out.screen)) fail("--screen wants WxH, e.g. 375x667");
        } else if (a == "--scale") {
            double s = 0;
            // value() has set the error already; going on avoids a second complaint about an empty
            // number.
            if (!value(v)) continue;
            if (!parseNumber(v, s) || s < 0.5 || s > 4) fail("--scale wants a number from 0.5 to 4");
            else out.scale = s;
        } else if (a == "--open-url") {
            if (value(v)) out.openURLs.push_back(v);
        } else if (a == "--open-web-links") {
            out.openWebLinks = true;
        } else if (a == "--settle") {
            double s = 0;
            if (!value(v)) continue;
            if (!parseNumber(v, s) || s < 0 || s > 600) fail("--settle wants seconds from 0 to 600");
            else out.settleSeconds = s;
        } else if (a == "--script" || a == "--script-text") {
            if (!out.script.empty() || !out.scriptText.empty()) fail("one --script or --script-text only");
            else if (value(v)) (a == "--script" ? out.script : out.scriptText) = v;
        } else if (a == "--check-layout") {
            out.checkLayout = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--version") {
            out.version = true;
        } else if (a.rfind("-", 0) != 0 && Url::parse(a)) {
            // A bare word counts as an address when it does not start with a dash and Url::parse
            // accepts it, so a mistyped option ends as an unknown argument below.
            out.openURLs.push_back(a);
        } else {
            fail("unknown argument: " + a);
        }
    }
    return out;
}

std::string launchUsage(const std::string& program) {
    return "usage: " + program +
           " [--headless] [--snapshot FILE.png] [--data DIR] [--resources DIR] [--screen WxH]\n"
           "       [--scale S] [--open-url URL]... [--open-web-links] [--settle SECONDS]\n"
           "       [--push JSON | --push-file PATH] [--script FILE | --script-text \"STEP; STEP\"]\n"
           "       [--check-layout] [--version] [URL...]\n"
           "Without a display (or with --headless) the application runs without a window;\n"
           "--snapshot renders the screen once start-up has settled, writes the PNG and exits\n"
           "(after the script, when there is one). --script walks the application through the\n"
           "steps of FILE (--help lists them); with --check-layout the layout check follows\n"
           "every step of the script. A URL given without --open-url is opened the same way,\n"
           "as a desktop launcher hands over a quvela: address. One application runs per data\n"
           "root: a start on a root where it runs already hands its addresses to it (which\n"
           "opens them and raises its window) and ends; --script and --snapshot runs then fail.\n";
}

}  // namespace kit::host
