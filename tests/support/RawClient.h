#pragma once
// A plain TCP connection to a local server, for what no well-behaved HTTP client sends:
// bodies that never end, heads one line at a time, connections left open. Header only,
// so that a figure program can use it without the test libraries.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/Await.h"

namespace kit::test {

class RawClient {
public:
    using Clock = std::chrono::steady_clock;

    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // A send the server never takes fails instead of hanging, once the kit's bound of a
        // wait passed with nothing taken: a server only slow to take it is waited for.
        timeval tv{time_t(kRealWaitSeconds), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // All of `text`, or false (the error in sendError()).
    bool send(std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                sendError_ = errno;
                return false;
            }
            text.remove_prefix(size_t(n));
        }
        return true;
    }
    int sendError() const { return sendError_; }

    // Reads until the server closes the connection or `seconds` pass: whether it closed.
    bool closedWithin(double seconds, std::string* received = nullptr) {
        return readUntil(seconds, received, [](const std::string&) { return false; });
    }
    // Reads until `text` has come or `seconds` pass: whether it came.
    bool receive(const std::string& text, double seconds, std::string* received) {
        bool found = false;
        readUntil(seconds, received, [&](const std::string& all) { return found = all.find(text) != std::string::npos; });
        return found;
    }

private:
    // Reads into `received` until `enough` says so (false) or the connection ends (true)
    // or `seconds` pass (false).
    template <typename Enough>
    bool readUntil(double seconds, std::string* received, Enough enough) {
        std::string scratch;
        std::string& all = received ? *received : scratch;
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!enough(all)) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;  // closed (or reset)
            all.append(buffer, size_t(n));
        }
        return false;
    }

    int fd_;
    bool connected_ = false;
    int sendError_ = 0;
};

}  // namespace kit::test
