#pragma once
// A stand-in server inside the test process: a fresh world in a temporary folder, a
// random port, a clock the test moves, cheap password hashes. Calls go through plain
// HTTP with the common headers and a signature made by the application's own signing
// code, so the server is checked against what the application sends.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/TestEnv.h"
#include "tools/standin-server/Server.h"

namespace standin::test {

using Json = nlohmann::json;
using Params = std::map<std::string, std::string>;

// The parameters of a /gift call, with its check code made from `constant`.
Params giftParams(const std::string& uid, const std::string& vid, const std::string& tid, const std::string& stars,
                  const std::string& constant);

// A signed-in user of the world.
struct Session {
    std::string userId;
    std::string token;
};

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server over `folder_` (called by SetUp; again after stop() to reopen).
    void startServer(const std::string& configPlist = "");
    // The options startServer() gives a server over `folder`.
    ServerOptions optionsFor(const std::string& folder, const std::string& configPlist = "");

    // A signed call: the fifteen common headers (the session's token and user when
    // given), "time" from the server's clock and "sign" over headers, parameters and time.
    Json call(const std::string& path, const Params& params = {}, const Session* session = nullptr,
              bool post = false);
    // The same call with its headers and parameters as they will go out, for tests that
    // spoil one of them after signing.
    struct Prepared {
        httplib::Headers headers;
        Params params;
    };
    Prepared prepare(const Params& params, const Session* session = nullptr);
    Json send(const std::string& path, const Prepared& prepared, bool post = false);
    // A multipart upload with the common headers and no signature (no file part when
    // `fileField` is empty).
    Json upload(const std::string& path, const Params& fields, const std::string& fileField,
                const std::string& fileName, const std::string& bytes, const Session* session);

    // A copy of the application's Config.plist with `key` set to the text `value`; its path.
    std::string configWith(const std::string& key, const std::string& value);
    // A copy of it without `key`; its path.
    std::string configWithout(const std::string& key);

    // The demo account signed in with its password.
    Session demo();
    // A newly registered user (the code is read from the server's log).
    Session registerUser(const std::string& phone, const std::string& password = "secret-pw");
    // The latest verification code the log shows for the phone number.
    std::string codeFromLog(const std::string& phone);

    // An integer column of the world's database.
    int64_t scalar(const std::string& sql, const std::string& bound = "");

    void advance(int64_t seconds) { now_ += seconds; }

    // The session's headers for a plain (unsigned) request.
    httplib::Headers sessionHeaders(const Session& session);
    // The server's answer to an unsigned form POST to one of the outside vendors' servers
    // that it plays ("/vendor/..."), with the session's headers when given.
    Json askVendor(const std::string& path, const Params& fields, const Session* session = nullptr);
    // An outside account's token as the outside platforms' server issues it.
    std::string outsideToken(const std::string& uid);

    kit::test::TempDir temp_;
    std::string folder_;
    int threads_ = 4;                 // for startServer
    ConnectionLimits connections_;    // for startServer
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
    std::atomic<int64_t> now_{1700000000};
};

// The first bytes of a picture ("png" or "jpg") whose header declares `width` x `height`:
// what the server reads of an uploaded picture before it keeps it.
std::string pictureDeclaring(const std::string& format, uint32_t width, uint32_t height);

// "abc" as the bytes of a file under the media folder.
std::string readFile(const std::filesystem::path& path);

}  // namespace standin::test
