#pragma once
// A case of this test program run in a child process, as another run of the application
// on a data root the test shares with it: the test that starts it hands it what it needs
// through the environment, and may kill it; the child case is a disabled one (it runs
// only when asked for) that skips itself when started any other way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kit::test {

// Starts this program running only `testName` ("Suite.DISABLED_Case") with `env`
// ("NAME=value") added to its environment; its standard output is thrown away, or goes
// with its standard error to `log`; each descriptor of `descriptors` (this process's, then
// the child's number for it) is handed to the child. -1 when it could not be started.
inline pid_t startChildCase(const std::string& testName, const std::vector<std::string>& env,
                            const std::string& log = {}, const std::vector<std::pair<int, int>>& descriptors = {}) {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + testName;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (log.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    for (const auto& [mine, theirs] : descriptors) posix_spawn_file_actions_adddup2(&actions, mine, theirs);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? pid : -1;
}

}  // namespace kit::test
