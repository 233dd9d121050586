// standin_bench --limits [--standin BINARY]: the stand-in program (quvela-standin, a
// process of its own, on a fresh world; another build of it with --standin) against
// clients that push, stall or crowd:
//   - a chunked body of 600 MB: how much of it the server took before it cut the
//     connection, and the server's peak resident memory over its memory at rest (the
//     peak is reset through /proc/<pid>/clear_refs after the world is generated);
//   - 32 form bodies of just under the 16 MB cap at once: the server's peak memory over
//     rest again, and what each was answered;
//   - the time of a plain call (a new connection, GET /aboutMe.do; the median and the
//     worst of 20) alone, while 64 clients send their head one line at a time, while 200
//     idle keep-alive connections stay open, and while 200 clients that announced a body
//     of 1 MB send it 10 bytes at a time (the calls are made between two of their sends);
//     then how long the server kept those 200 before it cut them.

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RawClient.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using kit::test::RawClient;

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when absent.
long statusKb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

struct Child {
    pid_t pid = -1;
    int port = 0;
    fs::path root;
};

bool answers(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200000);
    auto r = client.Get("/aboutMe.do");
    return r && r->status == 200;
}

Child startServer(const std::string& binary) {
    Child c;
    c.root = fs::temp_directory_path() / ("standin-limits-" + std::to_string(::getpid()));
    fs::create_directories(c.root);
    c.port = 20000 + int(::getpid() % 20000);
    c.pid = ::fork();
    if (c.pid == 0) {
        const std::string port = std::to_string(c.port), world = (c.root / "world").string(),
                          log = (c.root / "standin.log").string();
        ::execl(binary.c_str(), "quvela-standin", "--port", port.c_str(), "--world", world.c_str(), "--log",
                log.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 600 && !answers(c.port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return c;
}

void stopServer(Child& c) {
    if (c.pid > 0) {
        ::kill(c.pid, SIGTERM);
        ::waitpid(c.pid, nullptr, 0);
    }
    fs::remove_all(c.root);
}

// Milliseconds of one plain call on a new connection; -1 when it is not answered within
// 10 s.
double callMs(int port) {
    auto t0 = Clock::now();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto r = client.Get("/aboutMe.do");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return r && r->status == 200 ? ms : -1;
}

void printCalls(const char* what, int port) {
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        ms.push_back(callMs(port));
        if (ms.back() < 0) {
            std::printf("%-44s call %d not answered within 10 s\n", what, i + 1);
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s %10.2f %10.2f\n", what, (ms[9] + ms[10]) / 2, ms.back());
}

// The first line the server answered on `client` ("" when none came within `seconds`).
std::string statusLine(RawClient& client, double seconds) {
    std::string received;
    client.receive("\r\n", seconds, &received);
    return received.substr(0, received.find("\r\n"));
}

}  // namespace

int limitsFigures(const std::string& binary) {
    Child server = startServer(binary);
    if (!answers(server.port)) {
        std::fprintf(stderr, "standin_bench: %s did not start\n", binary.c_str());
        stopServer(server);
        return 1;
    }
    for (int i = 0; i < 20; ++i) callMs(server.port);  // warm

    // The push.
    const long rest = statusKb(server.pid, "VmRSS");
    std::ofstream(fs::path("/proc") / std::to_string(server.pid) / "clear_refs") << "5";  // peak := now
    size_t sent = 0;
    const size_t attempted = 600u << 20;
    auto t0 = Clock::now();
    {
        RawClient pusher(server.port);
        pusher.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(65536, 'u') + "\r\n";
        while (sent < attempted && pusher.send(chunk)) sent += 65536;
    }
    const double pushSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long peak = statusKb(server.pid, "VmHWM");
    std::printf("chunked body of %zu MB: the server took %.1f MB before it closed (%.2f s)\n", attempted >> 20,
                double(sent) / (1 << 20), pushSeconds);
    std::printf("server memory: at rest %.1f MB, peak during the push %.1f MB (+%.1f MB)\n", rest / 1024.0,
                peak / 1024.0, (peak - rest) / 1024.0);

    // Bodies just under the cap, many at once.
    {
        const long before = statusKb(server.pid, "VmRSS");
        std::ofstream(fs::path("/proc") / std::to_string(server.pid) / "clear_refs") << "5";
        const size_t length = (16u << 20) - 1024;
        const std::string body = "uid=" + std::string(length - 4, 'u');
        std::vector<std::thread> senders;
        std::vector<std::string> answers(32);
        auto t1 = Clock::now();
        for (size_t i = 0; i < answers.size(); ++i) {
            senders.emplace_back([&, i] {
                RawClient client(server.port);
                client.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(length) + "\r\n\r\n");
                client.send(body);
                answers[i] = statusLine(client, 120);
            });
        }
        for (auto& t : senders) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - t1).count();
        const long peak2 = statusKb(server.pid, "VmHWM");
        std::sort(answers.begin(), answers.end());
        std::printf("32 bodies of %zu bytes at once (%.2f s): peak %.1f MB (+%.1f MB over %.1f MB); answered \"%s\"%s\n",
                    length, seconds, peak2 / 1024.0, (peak2 - before) / 1024.0, before / 1024.0, answers.front().c_str(),
                    answers.front() == answers.back() ? " (all)" : (" ... \"" + answers.back() + "\"").c_str());
    }

    // Calls among hostile clients.
    std::printf("%-44s %10s %10s\n", "a plain call on a new connection", "p50 ms", "max ms");
    printCalls("alone", server.port);
    {
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < 64; ++i) {
            slow.push_back(std::make_unique<RawClient>(server.port));
            slow.back()->send("GET /aboutMe.do HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        for (auto& s : slow) s->send("X-One-Line-At-A-Time: 1\r\n");
        printCalls("while 64 clients send their head slowly", server.port);
    }
    {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 200; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.port));
            idle.back()->send("GET /aboutMe.do HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        printCalls("while 200 keep-alive connections stay open", server.port);
    }
    {
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < 200; ++i) {
            slow.push_back(std::make_unique<RawClient>(server.port));
            slow.back()->send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n");
        }
        const auto started = Clock::now();
        for (auto& s : slow) s->send("uid=aaaaaa");
        printCalls("while 200 clients send bodies 10 B at a time", server.port);
        for (auto& s : slow) s->send("aaaaaaaaaa");
        printCalls("  ... and after their next 10 bytes", server.port);
        // Then 10 bytes every 3 s, as long as the server takes them (looked at twice a second).
        size_t open = slow.size();
        double last = 0;
        for (int tick = 1; open > 0; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double now = std::chrono::duration<double>(Clock::now() - started).count();
            if (now > 150) break;
            open = 0;
            for (auto& s : slow) {
                if (!s) continue;
                pollfd p{s->fd(), POLLIN, 0};
                const bool answered = ::poll(&p, 1, 0) > 0;  // an answer, or the connection closed
                if (answered || (tick % 6 == 0 && !s->send("aaaaaaaaaa"))) {
                    s.reset();
                    last = now;
                } else {
                    ++open;
                }
            }
        }
        std::printf("the 200 slow bodies were answered or cut by %.1f s (%zu still open at 150 s)\n", last, open);
    }
    stopServer(server);
    return 0;
}
