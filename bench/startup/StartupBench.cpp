// startup_bench: the application's start to its first settled screen, timed as a whole
// process, next to FLOOR (startup_floor, Floor.c beside this file: fontconfig, Pango and
// Cairo drawing one line of Chinese into a 750 x 1334 PNG), in the same run.
//
// The stand-in server (quvela-standin, fresh world) runs on the caller's CPUs; every timed
// process is pinned to one CPU (--cpu, default 5). Each round runs, in a random order,
//   floor     startup_floor out.png
//   floor+curl startup_floor_curl out.png URL  (the same, and first the application's first
//             request, GET /config, through libcurl: what loading curl costs any program)
//   existing  quvela --headless --snapshot s.png --data D   (D made by a run before the rounds)
//   fresh     the same with a new, empty data root
// and, with --also NAME=BINARY, another build of the application on the existing root
// (e.g. the binary before a change), so that both sides see the same machine load.
// It prints the medians of CPU time (user + sys of the whole process), wall time and peak
// resident memory (ru_maxrss), and their ratios to FLOOR.
//
//   taskset -c 2-7 build/run/bench/startup_bench [--rounds 10] [--cpu 5] [--app BINARY]
//                                                [--also NAME=BINARY] [--keep DIR]

#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double cpu = 0, wall = 0, peakMb = 0;
};

struct Case {
    std::string name;
    std::vector<std::string> argv;  // {{data}} is replaced by the case's data root
    bool freshRoot = false;
    std::vector<Sample> samples;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs argv pinned to `cpu` (-1: not pinned) with stdout and stderr to `log`; false when it
// did not exit with 0.
bool runTimed(const std::vector<std::string>& argv, int cpu, const fs::path& log, Sample& out) {
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        FILE* f = std::fopen(log.c_str(), "a");
        if (f) {
            ::dup2(::fileno(f), 1);
            ::dup2(::fileno(f), 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return false;
    out.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    out.cpu = secs(ru.ru_utime) + secs(ru.ru_stime);
    out.peakMb = double(ru.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool answers(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200000);
    auto r = client.Get("/aboutMe.do");
    return r && r->status == 200;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// A copy of the resources (links, and a Config.plist of its own) whose servers are the
// stand-in at `port`.
bool makeResources(const fs::path& dir, int port) {
    fs::create_directories(dir);
    const fs::path source = QV_RESOURCES_DIR;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().filename() != "Config.plist") fs::create_symlink(entry.path(), dir / entry.path().filename());
    std::string plist = readFile(source / "Config.plist");
    const std::string key = "<key>defaultConfigServer</key>";
    size_t k = plist.find(key);
    if (k == std::string::npos) return false;
    size_t open = plist.find("<string>", k), close = plist.find("</string>", k);
    if (open == std::string::npos || close == std::string::npos) return false;
    const std::string url = plist.substr(open + 8, close - open - 8);  // http://127.0.0.1:18080
    const std::string oldPort = url.substr(url.rfind(':') + 1);
    replaceAll(plist, url, "http://127.0.0.1:" + std::to_string(port));
    replaceAll(plist, "http://localhost:" + oldPort, "http://localhost:" + std::to_string(port));
    std::ofstream(dir / "Config.plist", std::ios::binary) << plist;
    return true;
}

void printRow(const char* name, double cpu, double wall, double mb) {
    std::printf("%-44s %10.3f %10.3f %10.1f\n", name, cpu, wall, mb);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 10, cpu = 5;
    std::string app = QV_APP_BINARY;
    std::vector<std::pair<std::string, std::string>> also;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--cpu" && i + 1 < argc) {
            cpu = std::atoi(argv[++i]);
        } else if (a == "--app" && i + 1 < argc) {
            app = argv[++i];
        } else if (a == "--also" && i + 1 < argc && std::string(argv[i + 1]).find('=') != std::string::npos) {
            std::string v = argv[++i];
            also.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: startup_bench [--rounds N] [--cpu C] [--app BINARY] [--also NAME=BINARY] [--keep DIR]\n");
            return 2;
        }
    }

    const fs::path root = keep.empty() ? fs::temp_directory_path() / ("startup-bench-" + std::to_string(::getpid())) : keep;
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path log = root / "runs.log";

    // The stand-in server on a port of its own, and resources that point at it.
    const int port = 21000 + int(::getpid() % 20000);
    pid_t server = ::fork();
    if (server == 0) {
        const std::string p = std::to_string(port), world = (root / "world").string(),
                          serverLog = (root / "standin.log").string();
        ::execl(QV_STANDIN_BINARY, "quvela-standin", "--port", p.c_str(), "--world", world.c_str(), "--log",
                serverLog.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 600 && !answers(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto stopServer = [&] {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    };
    const fs::path resources = root / "resources";
    if (!answers(port) || !makeResources(resources, port)) {
        std::fprintf(stderr, "startup_bench: the stand-in server did not start (%s)\n", (root / "standin.log").c_str());
        stopServer();
        return 1;
    }

    auto appArgs = [&](const std::string& binary) {
        return std::vector<std::string>{binary, "--headless", "--snapshot", "{{data}}/s.png", "--data", "{{data}}",
                                        "--resources", resources.string()};
    };
    std::vector<Case> cases;
    cases.push_back({"FLOOR", {QV_FLOOR_BINARY, "{{data}}/s.png"}, false, {}});
    cases.push_back({"FLOOR + a request (libcurl)",
                     {QV_FLOOR_CURL_BINARY, "{{data}}/s.png", "http://127.0.0.1:" + std::to_string(port) + "/config"},
                     false,
                     {}});
    cases.push_back({"app, existing data root", appArgs(app), false, {}});
    cases.push_back({"app, fresh data root", appArgs(app), true, {}});
    for (const auto& [name, binary] : also) cases.push_back({name + ", existing data root", appArgs(binary), false, {}});

    auto runCase = [&](Case& c, int index, int round, Sample& s) {
        fs::path data = root / ("data-" + std::to_string(index));
        if (c.freshRoot) {
            data = root / ("fresh-" + std::to_string(round));
            fs::remove_all(data);
        }
        fs::create_directories(data);
        std::vector<std::string> args = c.argv;
        for (auto& a : args) replaceAll(a, "{{data}}", data.string());
        bool ok = runTimed(args, cpu, log, s) && fs::exists(data / "s.png");
        if (c.freshRoot) fs::remove_all(data);
        return ok;
    };

    // One run of each before the rounds: it makes the existing data roots and warms the
    // page cache and the server.
    for (size_t i = 0; i < cases.size(); ++i) {
        Sample s;
        if (!runCase(cases[i], int(i), -1, s)) {
            std::fprintf(stderr, "startup_bench: %s failed; see %s\n", cases[i].name.c_str(), log.c_str());
            stopServer();
            return 1;
        }
    }
    std::mt19937 shuffle(std::random_device{}());
    std::vector<size_t> order(cases.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t i : order) {
            Sample s;
            if (!runCase(cases[i], int(i), r, s)) {
                std::fprintf(stderr, "startup_bench: %s failed; see %s\n", cases[i].name.c_str(), log.c_str());
                stopServer();
                return 1;
            }
            cases[i].samples.push_back(s);
        }
    }
    stopServer();

    std::printf("start to the first settled screen, %d rounds interleaved, pinned to CPU %d (medians)\n", rounds, cpu);
    std::printf("%-44s %10s %10s %10s\n", "", "CPU s", "wall s", "peak MB");
    std::map<std::string, Sample> medians;
    for (auto& c : cases) {
        std::vector<double> cpuS, wall, mb;
        for (auto& s : c.samples) {
            cpuS.push_back(s.cpu);
            wall.push_back(s.wall);
            mb.push_back(s.peakMb);
        }
        Sample m{median(cpuS), median(wall), median(mb)};
        medians[c.name] = m;
        printRow(c.name.c_str(), m.cpu, m.wall, m.peakMb);
    }
    const Sample floor = medians["FLOOR"];
    for (auto& c : cases) {
        if (c.name == "FLOOR") continue;
        const Sample& m = medians[c.name];
        std::string label = "ratio to FLOOR: " + c.name.substr(0, c.name.find(','));
        if (c.name.find(',') != std::string::npos) label += c.freshRoot ? " (fresh)" : " (existing)";
        printRow(label.c_str(), m.cpu / floor.cpu, m.wall / floor.wall, m.peakMb / floor.peakMb);
    }
    if (keep.empty()) fs::remove_all(root);
    return 0;
}
