// quvela-standin: the local stand-in for the application's servers.

#include <algorithm>
#include <malloc.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/BuildInfo.h"
#include "tools/standin-server/Server.h"

namespace {

// Turns the command line into ServerOptions, starts the server with them and keeps the main thread
// waiting until SIGINT or SIGTERM arrives. The default folders and files are worked out first,
// from the program's own location, the environment and build-time paths, so that options read
// later simply overwrite them. The world folder is made absolute only after the last option, and
// the default log path is derived from it. The exit status is 0 after help, version or a signalled
// stop, 1 when the server cannot start and 2 for a bad command line.
const char* const kUsage =
    "usage: quvela-standin [options]\n"
    "  --port N            port to listen on (default: the port of \"defaultConfigServer\" in Config.plist;\n"
    "                      0 picks a free one)\n"
    "  --host ADDRESS      address to listen on (default 127.0.0.1)\n"
    "  --world DIR         folder of the world (default: beside the application's data root,\n"
    "                      e.g. ~/.local/share/quvela-standin)\n"
    "  --seed N            seed of a newly generated world (default 20151108)\n"
    "  --log FILE          log file (default: <world>/standin.log)\n"
    "  --media DIR         folder of the generated clips (default: the installed ones, else the build's)\n"
    "  --config FILE       the application's Config.plist (default: the installed one, else\n"
    "                      $QUVELA_RESOURCES's, else the source tree's)\n"
    "  --public-address URL  the address that replies name (default http://<host>:<port>)\n"
    "  --session-seconds N how long a session lasts (default 30 days; a short one lets a\n"
    "                      walk meet an expired sign-in)\n"
    "  --verbose           also write the log to standard error\n"
    "  --version\n"
    "  --help\n";

// The application's data root: $QUVELA_HOME, else $XDG_DATA_HOME/quvela, else
// ~/.local/share/quvela. The world lives beside it.
std::string defaultWorld() {
    // A variable that is set but empty counts as unset in each branch. QUVELA_HOME is taken as the
    // root itself, while the other two get a path appended.
    std::string root;
    if (const char* h = std::getenv("QUVELA_HOME"); h && *h) {
        root = h;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        root = std::string(x) + "/quvela";
    } else {
        const char* home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.local/share/quvela";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The suffix joins the last path component, which is why trailing slashes go first:
    // "/data/quvela/" gives "/data/quvela-standin", not a "-standin" folder inside it.
    return root + "-standin";
}

// Installed, the program lies in <prefix>/bin beside <prefix>/share/quvela (the
// application's resources) and <prefix>/share/quvela-standin/media (the clips); "" when
// `relative` is not there.
std::string installed(const std::string& relative) {
    // The error-code overloads keep a failed lookup from throwing; it ends as "" and the caller
    // moves to its next choice.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    // Normalising removes the "bin/.." step: /usr/bin/quvela-standin with
    // "share/quvela/Config.plist" gives /usr/share/quvela/Config.plist.
    std::filesystem::path p = (exe.parent_path() / ".." / relative).lexically_normal();
    return std::filesystem::exists(p, ec) ? p.string() : "";
}

std::string defaultConfig() {
    if (std::string p = installed("share/quvela/Config.plist"); !p.empty()) return p;
    // Only the installed file is checked for existence; a path from the environment or the build
    // is returned as it is.
    if (const char* r = std::getenv("QUVELA_RESOURCES"); r && *r) return std::string(r) + "/Config.plist";
    return QV_STANDIN_RESOURCES "/Config.plist";
}

std::string defaultMedia() {
    if (std::string p = installed("share/quvela-standin/media"); !p.empty()) return p;
    return QV_STANDIN_MEDIA;
}

}  // namespace

int main(int argc, char** argv) {
    standin::ServerOptions options;
    options.mediaFolder = defaultMedia();
    options.configPlist = defaultConfig();
    options.worldFolder = defaultWorld();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures `i` by reference and advances it, so the loop's own ++i then steps past the
        // value. Call it once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "quvela-standin: " << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (arg == "--help" || arg == "-h") {
                std::cout << kUsage;
                return 0;
            } else if (arg == "--version") {
                std::cout << buildinfo::versionLine("quvela-standin") << std::endl;
                return 0;
            } else if (arg == "--port") {
                int port = std::stoi(value());
                // A requested 0, the usage text's "free port", reaches the server as -1; other
                // numbers pass unchanged.
                options.port = port == 0 ? -1 : port;
            } else if (arg == "--host") {
                options.host = value();
            } else if (arg == "--world") {
                options.worldFolder = value();
            } else if (arg == "--seed") {
                options.seed = std::stoull(value());
            } else if (arg == "--log") {
                options.logPath = value();
            } else if (arg == "--media") {
                options.mediaFolder = value();
            } else if (arg == "--config") {
                options.configPlist = value();
            } else if (arg == "--public-address") {
                options.publicAddress = value();
            } else if (arg == "--session-seconds") {
                // Zero and negative lengths become one second. The explicit int64_t is needed
                // because stoll returns long long, which can be a different type and would leave
                // std::max without a common one.
                options.sessionSeconds = std::max<int64_t>(1, std::stoll(value()));
            } else if (arg == "--verbose") {
                options.logToStderr = true;
            } else {
                std::cerr << "quvela-standin: unknown option " << arg << "\n" << kUsage;
                return 2;
            }
        } catch (const std::exception&) {
            // std::stoi and its relatives throw both for text without a leading number and for a
            // number out of range; both end here.
            std::cerr << "quvela-standin: " << arg << ": not a number\n";
            return 2;
        }
    }
    options.worldFolder = std::filesystem::absolute(options.worldFolder).lexically_normal().string();
    if (options.logPath.empty()) options.logPath = options.worldFolder + "/standin.log";

    // Large blocks (a request's fields, a picture read for a check) go straight back to the
    // system when freed: without this the allocator raises its threshold after the first
    // and each of the 32 workers' arenas keeps several megabytes for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // SIGINT and SIGTERM end the server; the serving threads never see them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // New threads inherit the mask, so this must come before the server creates any. sigwait below
    // also needs the signals blocked, or their default action would end the process without
    // reaching stop().
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    standin::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "quvela-standin: " << error << "\n";
        return 1;
    }
    // Printed only once start() has succeeded, and flushed by std::endl, so a script reading the
    // output through a pipe gets the line at once.
    std::cout << "quvela-standin: serving " << server.address() << " (world " << options.worldFolder
              << "; log " << options.logPath << ")" << std::endl;
    int signal = 0;
    sigwait(&stops, &signal);
    server.log(std::string("stopping on ") + strsignal(signal));
    server.stop();
    return 0;
}
