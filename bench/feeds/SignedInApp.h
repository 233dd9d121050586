#pragma once
// The feeds' figures start here: the stand-in server in this process over a fresh copy of
// a ready-made world, the demo account signed in through the application's own request,
// the signed-in home in a window showing the square with its first page. `Display` runs
// the main loop as the window host does: work as it comes, and a frame drawn (only what
// changed) at most 60 times a second when something changed.
//
// The ready-made world has all its pictures drawn, as a real server has its files at
// hand: drawn on their first request (some hundred milliseconds of Cairo and PNG for the
// first video page's avatars and photos), on the benchmark's one CPU, they would be timed
// as the application's. It is made once per process, or once for many processes (and
// other builds' benchmarks) in the folder $FEEDS_BENCH_WORLD names, which it is made in
// when it holds no world.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bench/common/Timing.h"
#include "core/request/ServerRoles.h"
#include "feeds/New_SquareViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MediaLibraries.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "tests/support/Await.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tools/standin-server/Pictures.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace feedsbench {

class SignedInApp {
public:
    // "" once the square shows its first page; otherwise what went wrong.
    std::string start() {
        namespace fs = std::filesystem;
        root_ = fs::temp_directory_path() / ("feeds-bench-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "home");
        ::setenv("QUVELA_HOME", (root_ / "home").c_str(), 1);
        ::setenv("QUVELA_RESOURCES", QV_STANDIN_RESOURCES, 0);
        kit::render::install();
        kit::Application::shared().reset();

        std::string error;
        const std::string ready = readyWorld(&error);
        if (ready.empty()) return "ready-made world: " + error;
        std::error_code ec;
        fs::copy(ready, root_ / "world", fs::copy_options::recursive, ec);
        if (ec) return "copying the ready-made world: " + ec.message();
        server = std::make_unique<standin::Server>(serverOptions((root_ / "world").string()));
        if (!server->start(&error)) return "stand-in: " + error;
        const std::string address = server->address();
        ServerRoles::update([&](ServerRoles& r) {
            for (std::string* role : {&r.configServer, &r.httpServer, &r.httpUploadServer, &r.payServer,
                                      &r.pmServer, &r.flipServer, &r.shareServer})
                *role = address;
        });
        if (std::string why = standin::test::signInDemo(*server); !why.empty()) return why;

        window = kit::Window::make();
        home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        square = std::dynamic_pointer_cast<New_SquareViewController>(home->currentVc->topViewController());
        kit::test::runMainUntil([&] { return square && square->videoArray.size() >= 20; }, 30);
        if (!square || square->videoArray.empty()) return "no first page";
        // As the launched application does once its first screen is shown.
        kit::media::preloadMediaLibraries(kit::media::MediaNeed::Codecs);
        return "";
    }

    ~SignedInApp() {
        square.reset();
        home.reset();
        window.reset();
        kit::Application::shared().reset();
        if (server) server->stop();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

    std::unique_ptr<standin::Server> server;
    kit::WindowPtr window;
    std::shared_ptr<New_HomeViewController> home;
    std::shared_ptr<New_SquareViewController> square;

private:
    standin::ServerOptions serverOptions(const std::string& world) const {
        standin::ServerOptions options;
        options.port = -1;
        options.worldFolder = world;
        options.mediaFolder = QV_STANDIN_MEDIA;
        options.configPlist = std::string(QV_STANDIN_RESOURCES) + "/Config.plist";
        options.passwordCost = {1024, 8, 1};
        options.logPath = (root_ / "standin.log").string();
        options.threads = 8;
        return options;
    }

    // The ready-made world's folder ("" with `error` set when it could not be made).
    std::string readyWorld(std::string* error) {
        namespace fs = std::filesystem;
        static std::string made;  // this process's
        static struct Cleanup {
            ~Cleanup() {
                std::error_code ec;
                if (!made.empty() && !shared) fs::remove_all(fs::path(made).parent_path(), ec);
            }
            bool shared = false;
        } cleanup;
        if (!made.empty()) return made;
        const char* named = std::getenv("FEEDS_BENCH_WORLD");
        const fs::path folder = named && *named ? fs::path(named)
                                                : fs::temp_directory_path() /
                                                      ("feeds-bench-world-" + std::to_string(::getpid())) / "world";
        if (!fs::exists(folder / "world.db")) {
            std::error_code ec;
            fs::create_directories(folder.parent_path(), ec);
            standin::Server maker(serverOptions(folder.string()));
            if (!maker.start(error)) return "";
            const int pictures = standin::drawAllPictures(maker);
            maker.stop();
            if (pictures < 0) {
                *error = "a picture could not be drawn";
                return "";
            }
        }
        cleanup.shared = named && *named;
        made = folder.string();
        return made;
    }

    std::filesystem::path root_;
};

class Display {
public:
    static constexpr double kFrame = 1.0 / 60;

    // Draws the whole screen once.
    void drawAll() {
        renderer.renderChanges(frame);
        drawn_ = kit::View::displayGeneration();
        next_ = bench::wallSeconds() + kFrame;
    }

    // Runs the loop until `done()` holds after a frame was drawn, or `timeout` seconds
    // passed; gives the time of that frame (after drawing), or -1.
    double runUntil(const std::function<bool()>& done, double timeout) {
        auto& loop = kit::RunLoop::main();
        const double deadline = bench::wallSeconds() + timeout;
        for (;;) {
            double now = bench::wallSeconds();
            if (now >= deadline) return -1;
            if (now < next_) {
                loop.runOnce(std::min(next_, deadline) - now);
                continue;
            }
            loop.runUntilIdle();
            if (kit::View::displayGeneration() != drawn_) {
                drawn_ = kit::View::displayGeneration();
                renderer.renderChanges(frame);
            }
            now = bench::wallSeconds();
            next_ = std::max(next_ + kFrame, now);
            if (done()) return now;
        }
    }

    // Lets `seconds` pass with the loop running and frames drawn.
    void runFor(double seconds) { runUntil([] { return false; }, seconds); }

    kit::render::Renderer renderer;
    kit::render::Frame frame;

private:
    uint64_t drawn_ = 0;
    double next_ = 0;
};

}  // namespace feedsbench
