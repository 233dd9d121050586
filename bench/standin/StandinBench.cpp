// Figures of the stand-in server (a small program, not Google Benchmark):
//
//   standin_bench --clients N [--rounds R] [--requests M]
//       The hot feed's first page (a signed GET of /top_video, as the square asks it)
//       against a static file of the same size from the same server, fetched by the
//       same N keep-alive clients; rounds alternate between the two. Prints requests
//       per second and p50/p99 latency (medians over the rounds) and the ratios.
//       For one client run it pinned to one CPU: taskset -c 3 standin_bench --clients 1
//   standin_bench --startup [--rounds R]
//       Start-up of the server with a fresh world against one with an existing world,
//       alternating.
//   standin_bench --limits [--standin BINARY]
//       The server program (this build's, or BINARY) against clients that push, stall or
//       crowd (LimitsFigures.cpp).

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/standin-server/Protocol.h"
#include "tools/standin-server/Server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes its argument by value, so the sorting leaves the caller's vector in its order. An even
// count averages the two middle values: 1, 2, 3, 10 gives 2.5. An empty vector gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Sorts the caller's vector in place and picks the nearest rank, without interpolating. With 2000
// values, p = 0.99 gives 0.99 * 1999 + 0.5 = 1979.51, so index 1979. The vector must hold at least
// one value.
double percentile(std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Settings shared by both in-process benchmarks; only the world folder differs per call. No fixed
// port is chosen here, so callers ask the started server for its port().
standin::ServerOptions options(const fs::path& world) {
    standin::ServerOptions o;
    o.port = -1;
    o.worldFolder = world.string();
    o.mediaFolder = QV_STANDIN_MEDIA;
    o.configPlist = std::string(QV_STANDIN_RESOURCES) + "/Config.plist";
    return o;
}

// One timed round over all clients together: requests per second, and latencies in milliseconds.
struct Round {
    double rps = 0, p50 = 0, p99 = 0;
};

// `clients` threads, each with its own keep-alive connection, share `requests` GETs.
Round runRound(int port, const std::string& path, const httplib::Params& params, const httplib::Headers& headers,
               int clients, int requests, size_t expectedSize) {
    // One vector per client, sized before any thread starts: each thread appends only to its own,
    // so no lock is needed.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    // The clock starts before the threads do, so the rate includes creating them and opening their
    // connections.
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // as libcurl does
            // The first clients take the remainder: 10 requests over 4 clients are split 3, 3, 2,
            // 2.
            int mine = requests / clients + (c < requests % clients ? 1 : 0);
            for (int i = 0; i < mine; ++i) {
                auto t0 = Clock::now();
                auto r = params.empty() ? client.Get(path.c_str(), headers) : client.Get(path.c_str(), params, headers);
                auto t1 = Clock::now();
                // The size check keeps the comparison fair: both paths must deliver the same
                // number of bytes in every request. One bad answer ends the whole process, so a
                // quick error never counts as a fast sample.
                if (!r || r->status != 200 || r->body.size() != expectedSize) {
                    std::fprintf(stderr, "standin_bench: bad answer from %s\n", path.c_str());
                    std::exit(1);
                }
                latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    // The latencies may be read only after this, when no thread writes to them any more.
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    Round round;
    // The time runs until the slowest client is done: 2000 requests in 0.5 s give 4000 per second.
    round.rps = double(all.size()) / seconds;
    round.p50 = percentile(all, 0.50);
    round.p99 = percentile(all, 0.99);
    return round;
}

// Runs the server inside this process on a new world, signs one feed request and reuses it for
// every fetch. The size of the first answer sets the size of the static file it is compared with.
// Returns 1 when the server does not start or the feed does not answer.
int feedFigures(int clients, int rounds, int requests) {
    fs::path root = fs::temp_directory_path() / ("standin-bench-" + std::to_string(::getpid()));
    auto o = options(root / "world");
    o.mediaFolder = (root / "media").string();  // the feed's page needs no clips
    // The reference file is written here later, and opening a stream for it would not create the
    // folder.
    fs::create_directories(o.mediaFolder);
    // Leaves at least 8 threads above the client count: 1 client gives 16, 64 clients give 72.
    o.threads = std::max(16, clients + 8);
    standin::Server server(o);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "standin_bench: %s\n", error.c_str());
        return 1;
    }

    // The square's first page, signed once (the server does not limit a signature's age).
    httplib::Params params = {{"relative", "after"}, {"type", "top_day"}, {"count", "20"}};
    httplib::Headers headers;
    // Collects what the signature covers: the common headers, the query parameters and the time.
    std::map<std::string, std::string> entries;
    const std::pair<const char*, const char*> common[] = {
        {"Quvela-Token", "unknown"}, {"Quvela-Userid", "unknown"}, {"Phone-Type", "ios_x86_64_12"},
        {"Phone-Number", "unknown"}, {"Latitude", "+31.2300"},      {"Longitude", "+121.4700"},
        {"Api-Version", "1"},        {"Kernel-Version", "1.0"},     {"Client-Version", "1"},
        {"App-Name", "quvela"},      {"Com-Id", "1"},               {"Push-Id", "1"},
        {"Channel", "linux"},        {"os", "ios"},                 {"Device-Uuid", "BENCH"}};
    for (auto [k, v] : common) {
        headers.emplace(k, v);
        entries[k] = v;
    }
    for (const auto& [k, v] : params) entries[k] = v;
    // The time comes from the server's own clock, and the same string is both signed and sent.
    std::string time = std::to_string(server.now());
    entries["time"] = time;
    headers.emplace("time", time);
    // Must come after all entries are filled in; the signature itself is not one of them.
    headers.emplace("sign", standin::requestSign(entries, server.settings().signSecret));

    httplib::Client probe("127.0.0.1", server.port());
    auto page = probe.Get("/top_video", params, headers);
    if (!page || page->body.find("\"state\":1") == std::string::npos) {
        std::fprintf(stderr, "standin_bench: the feed did not answer\n");
        return 1;
    }
    // The reference: a static file of exactly the page's size, served from the media folder.
    const size_t size = page->body.size();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first fetch.
    std::ofstream(root / "media" / "reference.bin", std::ios::binary) << std::string(size, 'x');

    // Warm both paths, then alternate.
    runRound(server.port(), "/top_video", params, headers, clients, requests / 4, size);
    runRound(server.port(), "/media/reference.bin", {}, {}, clients, requests / 4, size);
    std::vector<double> feedRps, feedP50, feedP99, fileRps, fileP50, fileP99;
    for (int r = 0; r < rounds; ++r) {
        Round feed = runRound(server.port(), "/top_video", params, headers, clients, requests, size);
        Round flat = runRound(server.port(), "/media/reference.bin", {}, {}, clients, requests, size);
        feedRps.push_back(feed.rps);
        feedP50.push_back(feed.p50);
        feedP99.push_back(feed.p99);
        fileRps.push_back(flat.rps);
        fileP50.push_back(flat.p50);
        fileP99.push_back(flat.p99);
    }
    // The server stops before its world and media folders are deleted.
    server.stop();
    fs::remove_all(root);

    std::printf("clients %d, page %zu bytes, %d rounds of %d requests each (medians)\n", clients, size, rounds,
                requests);
    std::printf("%-24s %10s %10s %10s\n", "", "req/s", "p50 ms", "p99 ms");
    std::printf("%-24s %10.0f %10.3f %10.3f\n", "hot feed, first page", median(feedRps), median(feedP50),
                median(feedP99));
    std::printf("%-24s %10.0f %10.3f %10.3f\n", "static file, same size", median(fileRps), median(fileP50),
                median(fileP99));
    // Ratios of the medians, not medians of per-round ratios. 5000 against 10000 requests per
    // second prints 0.50; for the latencies, a value above 1 means the feed is slower.
    std::printf("%-24s %10.2f %10.2f %10.2f\n", "ratio feed / file", median(feedRps) / median(fileRps),
                median(feedP50) / median(fileP50), median(feedP99) / median(fileP99));
    return 0;
}

// Starts one server first, untimed, to create the existing world; its block ends that server's
// lifetime before the timed starts reopen the folder.
int startupFigures(int rounds) {
    fs::path root = fs::temp_directory_path() / ("standin-bench-start-" + std::to_string(::getpid()));
    fs::path existing = root / "existing";
    {
        standin::Server first(options(existing));
        std::string error;
        if (!first.start(&error)) {
            std::fprintf(stderr, "standin_bench: %s\n", error.c_str());
            return 1;
        }
    }
    // Times construction and start() together; stopping falls outside the measurement.
    auto startOnce = [](const fs::path& world) {
        auto t0 = Clock::now();
        standin::Server s(options(world));
        std::string error;
        if (!s.start(&error)) {
            std::fprintf(stderr, "standin_bench: %s\n", error.c_str());
            std::exit(1);
        }
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        s.stop();
        return ms;
    };
    std::vector<double> fresh, reopened;
    for (int r = 0; r < rounds; ++r) {
        fs::path world = root / ("fresh-" + std::to_string(r));
        fresh.push_back(startOnce(world));
        // Deletes the round's world outside the timed part, so worlds do not pile up over the
        // rounds.
        fs::remove_all(world);
        reopened.push_back(startOnce(existing));
    }
    fs::remove_all(root);
    std::printf("server start-up, %d rounds (medians)\n", rounds);
    std::printf("%-24s %10.1f ms\n", "fresh world", median(fresh));
    std::printf("%-24s %10.1f ms\n", "existing world", median(reopened));
    std::printf("%-24s %10.2f\n", "ratio fresh / existing", median(fresh) / median(reopened));
    return 0;
}

}  // namespace

// Declared outside the unnamed namespace because its definition is in LimitsFigures.cpp.
int limitsFigures(const std::string& binary);

int main(int argc, char** argv) {
    // 0 requests means that none were given, and the default is worked out at the end.
    int clients = 1, rounds = 9, requests = 0;
    bool startup = false, limits = false;
    std::string standin = QV_STANDIN_BINARY;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--clients" && i + 1 < argc) {
            // atoi turns text that is not a number into 0, which is raised to 1 here.
            clients = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--requests" && i + 1 < argc) {
            requests = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--startup") {
            startup = true;
        } else if (a == "--limits") {
            limits = true;
        } else if (a == "--standin" && i + 1 < argc) {
            standin = argv[++i];
        } else {
            // An option that lacks its value also ends up here, as its test asks for a following
            // argument.
            std::fprintf(stderr, "usage: standin_bench [--clients N] [--rounds R] [--requests M] | --startup | --limits "
                                 "[--standin BINARY]\n");
            return 2;
        }
    }
    // --limits wins over --startup when both are given, and it does not use the rounds.
    if (limits) return limitsFigures(standin);
    if (startup) return startupFigures(rounds);
    // The default grows with the clients up to 8: 1 client makes 2000 requests per round, 4 make
    // 8000, and 8 or more make 16000.
    return feedFigures(clients, rounds, requests > 0 ? requests : 2000 * std::min(clients, 8));
}
