#pragma once
// The base fixture of every test: a fresh data root per case, the virtual clock and
// an empty main run loop bound to the test's thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kit::test {

class TestEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Drains posted work of the main run loop.
    static void drain();
    // Advances the virtual clock, firing timers in order.
    static void advance(double seconds);

    std::filesystem::path home_;
};

// Makes a fresh temporary folder and removes it with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kit::test
