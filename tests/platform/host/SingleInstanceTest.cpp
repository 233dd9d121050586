// One application per data root: the lock and the hand-over of a later start.

#include "platform/host/SingleInstance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/ApplicationDelegate.h"
#include "platform/host/Lifecycle.h"
#include "platform/ui/Application.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace kit::host {
namespace {

namespace fs = std::filesystem;

using SingleInstanceTest = test::TestEnv;

// A later start's hand-over, made from another thread while this one turns the main loop
// the holder listens on. True when the holder took the addresses. The hand-over has the
// kit's bound for the holder's answer, and the loop turns until the hand-over ended, which
// it does within that bound.
bool handOverFromAnotherStart(const std::string& root, const std::vector<std::string>& addresses) {
    std::atomic<int> handed{-1};
    std::thread later([&] { handed = handOver(root, addresses, test::kRealWaitSeconds) ? 1 : 0; });
    const bool ended = test::runMainUntil([&] { return handed != -1; }, 2 * test::kRealWaitSeconds);
    later.join();
    return ended && handed == 1;
}

// A peer that connects and says nothing (a stuck or hostile process of the same user).
// Connecting never blocks: while the listening socket's queue is full the holder's loop
// turns until there is room. -1 when the holder refused the connection.
int connectIdlePeer(const std::string& root) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", InstanceLock::socketPath(root).c_str());
    int fd = -1;
    test::runMainUntil(
        [&] {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
            ::close(fd);
            fd = -1;
            return false;
        });
    return fd;
}

// Whether the holder closed the peer's connection (no answer, end of stream).
bool closedByHolder(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A later start hands its addresses to the holder of the lock, which takes them on its
// main loop; what comes before the holder has a receiver waits for it. Another start on
// the same root cannot take the lock, and the holder's process id is in the lock file.
TEST_F(SingleInstanceTest, ALaterStartHandsItsAddressesToTheHolder) {
    const std::string root = home_.string();
    InstanceLock first;
    ASSERT_TRUE(first.acquire(root));
    EXPECT_EQ(InstanceLock::holder(root), ::getpid());
    InstanceLock second;
    std::string error;
    EXPECT_FALSE(second.acquire(root, &error));
    EXPECT_EQ(error, "");  // held, not broken
    EXPECT_FALSE(second.held());

    std::vector<std::vector<std::string>> received;
    const std::vector<std::vector<std::string>> sent = {
        {"quvela://video/12"}, {}, {"zadodeda://safepay/?resultStatus=9000", "quvela://user/7"}};
    for (size_t i = 0; i < sent.size(); ++i) {
        if (i == 1) first.setReceiver([&](const std::vector<std::string>& a) { received.push_back(a); });
        EXPECT_TRUE(handOverFromAnotherStart(root, sent[i])) << i;
    }
    EXPECT_EQ(received, sent);  // the first waited for the receiver
}

// What a peer may send has a budget: one that says too much is dropped without an
// answer, and the holder goes on taking the next one. A peer of another user could not
// even connect to the socket, which is the user's alone.
TEST_F(SingleInstanceTest, APeerPastTheBudgetIsDropped) {
    const std::string root = home_.string();
    InstanceLock holder;
    ASSERT_TRUE(holder.acquire(root));
    EXPECT_EQ(fs::status(InstanceLock::socketPath(root)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> received;
    holder.setReceiver([&](const std::vector<std::string>& a) { received.insert(received.end(), a.begin(), a.end()); });

    std::atomic<int> answered{-1};
    std::thread flood([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", InstanceLock::socketPath(root).c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            answered = 2;
            return;
        }
        const std::string line = "quvela://video/" + std::string(1000, '9') + "\n";
        size_t sent = 0;
        while (sent < InstanceLock::kMaxMessageBytes + line.size()) {
            const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[8];
        answered = ::read(fd, buffer, sizeof buffer) > 0 ? 1 : 0;
        ::close(fd);
    });
    ASSERT_TRUE(test::runMainUntil([&] { return answered != -1; }));
    flood.join();
    EXPECT_EQ(answered, 0);  // closed without "ok"
    EXPECT_TRUE(received.empty());

    EXPECT_TRUE(handOverFromAnotherStart(root, {"quvela://video/1"}));
    EXPECT_EQ(received, std::vector<std::string>{"quvela://video/1"});
}

// Peers that connect and say nothing cannot keep the user's next start out: the holder
// takes every peer, each with a deadline of its own, and the later start hands over while
// more idle peers are connected than the holder keeps at once. A silent peer is dropped
// at its deadline.
TEST_F(SingleInstanceTest, IdlePeersDoNotKeepALaterStartOut) {
    const std::string root = home_.string();
    InstanceLock holder;
    ASSERT_TRUE(holder.acquire(root));
    std::vector<std::string> received;
    holder.setReceiver([&](const std::vector<std::string>& a) { received.insert(received.end(), a.begin(), a.end()); });

    // The idle peers' deadline is past anything the test waits for: the holder keeps the
    // newest because the oldest made room, however long the machine takes to connect them.
    holder.setPeerSeconds(600);
    std::vector<int> idle;
    for (size_t i = 0; i < InstanceLock::kPeerLimit + 8; ++i) idle.push_back(connectIdlePeer(root));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    EXPECT_EQ(holder.peerCount(), InstanceLock::kPeerLimit);  // the oldest made room
    EXPECT_FALSE(closedByHolder(idle.back()));  // the newest are held, waiting for their deadline

    EXPECT_TRUE(handOverFromAnotherStart(root, {"quvela://video/8"}));
    EXPECT_EQ(received, std::vector<std::string>{"quvela://video/8"});
    for (int fd : idle) ::close(fd);

    // A silent peer goes at its own deadline (real time: it is another process).
    holder.setPeerSeconds(0.2);
    const int silent = connectIdlePeer(root);
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(test::runMainUntil([&] { return closedByHolder(silent); }));
    ::close(silent);
}

// The lock fails closed: whatever stands at quvela.lock that is not a plain file of its
// own refuses the start, as a root in use does, and is left as it is (a file it points
// to, or shares its contents with, is not written). The start ends with status 1 and
// says why; nothing of the application runs.
class LaunchedDelegate : public ApplicationDelegate {
public:
    std::string className() const override { return "LaunchedDelegate"; }
    static inline bool launched = false;
    bool applicationDidFinishLaunchingWithOptions(Application&, const Json&) override {
        launched = true;
        requestQuit();
        return true;
    }
};
const bool launchedRegistered = [] {
    ClassRegistry::registerClass("LaunchedDelegate", [] { return std::make_shared<LaunchedDelegate>(); });
    return true;
}();

int run(std::vector<std::string> args, const std::string& delegate);

TEST_F(SingleInstanceTest, ALockThatIsNotAPlainFileOfItsOwnRefusesTheStart) {
    const std::string root = home_.string();
    const fs::path lock = InstanceLock::lockPath(root);
    const fs::path precious = home_.parent_path() / (home_.filename().string() + "-precious.txt");
    struct Case {
        const char* name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"a symbolic link to a file", [&] { fs::create_symlink(precious, lock); }},
        {"a symbolic link to nothing", [&] { fs::create_symlink(home_ / "nowhere", lock); }},
        {"a hard link to a file", [&] { fs::create_hard_link(precious, lock); }},
        {"a folder", [&] { fs::create_directory(lock); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(precious) << "the user's own text\n";
        fs::remove_all(lock);
        c.place();

        InstanceLock instance;
        std::string error;
        EXPECT_FALSE(instance.acquire(root, &error));
        EXPECT_FALSE(instance.held());
        EXPECT_NE(error, "");  // broken, not held by another start

        LaunchedDelegate::launched = false;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run({"quvela", "--headless", "--settle", "0"}, "LaunchedDelegate"), 1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(LaunchedDelegate::launched);
        EXPECT_NE(said.find("cannot be locked"), std::string::npos) << said;
        EXPECT_EQ(said.find("without the lock"), std::string::npos) << said;

        std::ifstream in(precious);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "the user's own text\n");
        EXPECT_FALSE(fs::exists(InstanceLock::socketPath(root)));
    }
    fs::remove_all(lock);
    fs::remove(precious);
}

// The lock of a process that was killed is free at once (the kernel let it go), and the
// socket it left behind is replaced; the one that ended in order leaves none.
TEST_F(SingleInstanceTest, TheLockOfAKilledProcessIsTakenOverAtOnce) {
    const std::string root = home_.string();
    files::createFolder(root);
    std::ofstream(InstanceLock::socketPath(root)) << "left by a killed process";
    // Another process takes the lock (flock(1) on a descriptor of its own, the same kind of
    // lock), says so and waits, holding it, as itself (exec keeps the process and the lock).
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string sh = "sh", command = "-c",
                script = "exec 9>\"$0\" && flock -x 9 && echo locked && exec sleep 600 >/dev/null 2>&1",
                lockFile = InstanceLock::lockPath(root);
    char* argv[] = {sh.data(), command.data(), script.data(), lockFile.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawnp(&child, "sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char said[16] = {};
    ASSERT_GT(::read(out[0], said, sizeof said - 1), 0);  // the lock is held now
    ::close(out[0]);

    InstanceLock mine;
    EXPECT_FALSE(mine.acquire(root));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(mine.acquire(root));
    EXPECT_EQ(InstanceLock::holder(root), ::getpid());
    std::vector<std::string> received;
    mine.setReceiver([&](const std::vector<std::string>& a) { received = a; });
    EXPECT_TRUE(handOverFromAnotherStart(root, {"quvela://video/3"}));
    EXPECT_EQ(received, std::vector<std::string>{"quvela://video/3"});
}

// The whole entry. A start on a root where the application runs hands its address over
// and ends with status 0: the running one opens it as an address from outside. A script
// or snapshot run there ends with status 1 and leaves the running one alone; once it
// ended, the root is free for the next start.
class HandOverDelegate : public ApplicationDelegate {
public:
    std::string className() const override { return "HandOverDelegate"; }
    static inline std::vector<std::string> urls;
    static inline std::thread* later = nullptr;
    static inline std::atomic<bool> handed{false};

    bool applicationDidFinishLaunchingWithOptions(Application&, const Json&) override {
        const std::string root = files::dataRoot();
        // A later start, once this one's loop runs: the holder takes a peer on its loop,
        // within the peer's deadline of real time from its connection. A hand-over that
        // fails ends this run too, which the test then reports.
        dispatch::main().async([root] {
            *later = std::thread([root] {
                handed = handOver(root, {"zadodeda://safepay/?from=later"}, test::kRealWaitSeconds);
                if (!handed) requestQuit();
            });
        });
        return true;
    }
    bool applicationOpenURLSourceApplicationAnnotation(Application&, const std::string& url, const std::string&,
                                                      const Json&) override {
        urls.push_back(url);
        requestQuit();  // seen: this run may end
        return true;
    }
};
const bool handOverRegistered = [] {
    ClassRegistry::registerClass("HandOverDelegate", [] { return std::make_shared<HandOverDelegate>(); });
    return true;
}();

int run(std::vector<std::string> args, const std::string& delegate) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return Application::run(static_cast<int>(args.size()), argv.data(), delegate);
}

TEST_F(SingleInstanceTest, AStartOnARootInUseHandsOverAndEnds) {
    std::thread later;
    HandOverDelegate::later = &later;
    HandOverDelegate::urls.clear();
    HandOverDelegate::handed = false;
    EXPECT_EQ(run({"quvela", "--headless", "--settle", "0"}, "HandOverDelegate"), 0);
    if (later.joinable()) later.join();
    EXPECT_TRUE(HandOverDelegate::handed);
    EXPECT_EQ(HandOverDelegate::urls, std::vector<std::string>{"zadodeda://safepay/?from=later"});
    EXPECT_FALSE(fs::exists(InstanceLock::socketPath(home_.string())));  // ended in order

    // A developer run on a root in use.
    InstanceLock running;
    ASSERT_TRUE(running.acquire(home_.string()));
    const std::string shot = (home_ / "never.png").string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"quvela", "--snapshot", shot}, "NoSuchDelegateClass"), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("runs on the data root"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(shot));
}

}  // namespace
}  // namespace kit::host
