#pragma once
// A private Xvfb server for window tests and benchmarks: started on first use on a
// display number it picks itself (-displayfd), it serves the whole process (the window
// host keeps its display connection for the process's life) and ends with it.

#include <string>

namespace kit::test {

class Xvfb {
public:
    // ":N", or empty when Xvfb is not available. The screen is 1280 x 1024 unless the
    // first caller asks for another size ("WxHxD").
    static const std::string& display(const std::string& screen = "1280x1024x24");

private:
    explicit Xvfb(const std::string& screen);
    std::string display_;
};

}  // namespace kit::test
