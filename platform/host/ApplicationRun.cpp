// Application::run: the process entry of every application built on the kit.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/LaunchArguments.h"
#include "platform/host/Lifecycle.h"
#include "platform/host/ScriptRunner.h"
#include "platform/host/SingleInstance.h"
#include "platform/host/WindowHost.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/Push.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace kit {

namespace {

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The run once its context is made: the delegate launched, the host's loop, the end.
int runInContext(const host::LaunchArguments& options, const std::optional<host::Script>& script,
                 const std::string& delegateClassName, host::InstanceLock& instance) {
    auto& app = Application::shared();
    const char* webLinks = std::getenv("QUVELA_OPEN_WEB_LINKS");
    app.opensWebAddresses = options.openWebLinks || (webLinks && std::string(webLinks) == "1");

    auto delegate = ClassRegistry::makeAs<ApplicationDelegate>(delegateClassName);
    if (!delegate) {
        log::line("no application delegate class \"" + delegateClassName + "\"");
        return 1;
    }
    app.setDelegate(delegate);
    host::connectApplication();

    // The window first, so that the focus it gets during launch is not lost.
    std::unique_ptr<host::WindowHost> window;
    if (!options.headless) {
        if (hasDisplay()) {
            window = std::make_unique<host::WindowHost>();
            std::string error;
            if (!window->open(&error)) {
                log::line(error + "; running headless");
                window.reset();
            }
        } else {
            log::line("no display; running headless");
        }
    }

    nlohmann::json launchOptions = nlohmann::json::object();
    if (auto push = sdk::Push::launchNotification()) launchOptions[UIApplicationLaunchOptionsRemoteNotificationKey] = *push;
    if (!options.openURLs.empty()) {
        launchOptions[UIApplicationLaunchOptionsURLKey] = options.openURLs.front();
        launchOptions[UIApplicationLaunchOptionsSourceApplicationKey] = "";
    }
    bool launched = host::launch(launchOptions);
    if (launched)
        for (const auto& url : options.openURLs) host::openIncomingURL(url);
    host::becomeActive();
    // Notifications dropped into the push inbox reach the running application.
    sdk::Push::watchInbox();
    // Later starts on this data root hand their addresses over: they are opened as at
    // launch, and the window comes to the front.
    instance.setReceiver([&window, &options](const std::vector<std::string>& addresses) {
        log::line("another start on this data root handed over " +
                  (addresses.empty() ? std::string("no address") : addresses.front()) +
                  (addresses.size() > 1 ? " and more" : ""));
        for (const auto& url : addresses) host::openIncomingURL(url);
        if (window) window->raise();
    });

    int status = 0;
    if (window) {
        status = script ? host::runScriptInWindow(*window, *script, options.settleSeconds, std::cout, std::cerr,
                                                     options.checkLayout)
                        : window->run();
        // What cannot be kept is told while the window still shows.
        window->settleBeforeClosing();
        window->close();
    } else {
        host::HeadlessHost headless;
        if (script) status = host::runScriptHeadless(headless, *script, options.settleSeconds, std::cout, std::cerr,
                                                            options.checkLayout);
        if (!options.snapshot.empty()) {
            if (!script) headless.settle(options.settleSeconds);
            std::string path = absolute(options.snapshot);
            if (headless.snapshot(path)) {
                std::cout << "snapshot: " << path << std::endl;
            } else {
                log::line("cannot write " + path);
                status = 1;
            }
        } else if (!script) {
            std::string path = (std::filesystem::path(files::dataRoot()) / "snapshot.png").string();
            std::cout << "headless; the screen is written to " << path << " (Ctrl-C ends)" << std::endl;
            status = headless.runWritingSnapshots(path);
        }
    }
    instance.setReceiver(nullptr);
    sdk::Push::stopWatchingInbox();
    host::terminate();
    host::disconnectApplication();
    app.setDelegate(nullptr);
    return status;
}

}  // namespace

int Application::run(int argc, char** argv, const std::string& delegateClassName, const std::string& versionLine) {
    // The run's services live in this context. Whatever way the run ends (the window
    // closed, a script's `quit`, SIGTERM or Ctrl-C, which end it as a closed window does),
    // the context ends before run() returns: transfers and decodes are cancelled, a running
    // upload is paused and kept, media stops, and every thread of ours is joined before
    // the static destructors.
    AppContext context;
    // A quit asked for belongs to this run: none is left over for the next one.
    host::clearQuitRequest();
    struct ForgetQuit {
        ~ForgetQuit() { host::clearQuitRequest(); }
    } forgetQuit;
    host::QuitSignals signals;
    std::vector<std::string> args(argv, argv + argc);
    // The push stand-in's launch options come out first.
    bool pushOk = sdk::Push::takeLaunchArguments(args);
    host::LaunchArguments options = host::parseLaunchArguments(args);
    if (options.help) {
        std::cout << host::launchUsage(options.program) << host::scriptUsage();
        return 0;
    }
    if (options.version && options.error.empty()) {
        std::cout << (versionLine.empty() ? options.program + " " + Bundle::main().shortVersion() : versionLine)
                  << std::endl;
        return 0;
    }
    if (!pushOk && options.error.empty()) options.error = "--push / --push-file: not a notification";
    if (!options.error.empty()) {
        std::cerr << options.program << ": " << options.error << "\n" << host::launchUsage(options.program);
        return 2;
    }

    // A developer script is read before anything starts: a bad line ends the run here.
    std::optional<host::Script> script;
    if (!options.script.empty()) script = host::loadScript(options.script);
    else if (!options.scriptText.empty()) script = host::parseScript(options.scriptText, "--script-text", true);
    if (script && !script->error.empty()) {
        std::cerr << options.program << ": " << script->error << "\n";
        return 2;
    }

    if (!options.dataDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.dataDir, ec);
        setenv("QUVELA_HOME", absolute(options.dataDir).c_str(), 1);
    }
    Clock::useReal();
    RunLoop::main().bindToCurrentThread();

    // One application per data root: a start that finds another running on it hands its
    // addresses over and ends; a developer run (a script, a snapshot) needs a root of
    // its own.
    const std::string root = files::dataRoot();
    host::InstanceLock instance;
    std::string lockError;
    if (!instance.acquire(root, &lockError)) {
        if (!lockError.empty()) {
            // Without the lock two applications could run on one root: the start ends,
            // as on a root in use.
            log::line(lockError + "; the data root " + root +
                      " cannot be locked, so the application does not start (remove what is in the way, or give "
                      "it a data root of its own with --data DIR)");
            return 1;
        } else {
            const auto pid = host::InstanceLock::holder(root);
            const std::string other = "another " + options.program +
                                      (pid ? " (process " + std::to_string(*pid) + ")" : std::string()) +
                                      " runs on the data root " + root;
            if (script || !options.snapshot.empty()) {
                log::line(other + "; give this run a data root of its own (--data DIR)");
                return 1;
            }
            std::string error;
            if (!host::handOver(root, options.openURLs, 15, &error)) {
                log::line(other + ", but " + error);
                return 1;
            }
            log::line(other + "; handed over to it");
            return 0;
        }
    } else if (!lockError.empty()) {
        log::line(lockError + "; a later start on this data root cannot hand over");
    }

    if (!options.resourcesDir.empty()) Bundle::useResourcePath(absolute(options.resourcesDir));
    Screen::setSize(options.screen);
    Screen::setScale(options.scale);
    render::install();

    int status = runInContext(options, script, delegateClassName, instance);
    context.end();
    // What the run could not keep was named in the log as it was lost: the run did not end well.
    if (context.lostSomething() && status == 0) {
        log::line("some of what this run did could not be kept (named above)");
        status = 1;
    }
    return status;
}

}  // namespace kit
