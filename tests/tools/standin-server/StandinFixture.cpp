/*
 * Runs a server inside the test process and talks to it over loopback HTTP. SetUp chooses the
 * world folder, and startServer builds the server and then a client for the port it got. A signed
 * call goes from call to prepare, which gathers and signs the headers, and on to send, which makes
 * the request and parses the JSON reply. Uploads and vendor calls go out unsigned. The sign-in
 * helpers are built on these calls, and registration also reads the server's log, so both need a
 * started server.
 */
#include "tests/tools/standin-server/StandinFixture.h"

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "UtilHelper/Other/QvUtil.h"
#include "platform/foundation/Plist.h"
#include "tools/standin-server/Db.h"
#include "tools/standin-server/World.h"

namespace standin::test {

// A file that can't be opened gives an empty string, with no test failure recorded.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Any format other than "png" gives a jpg. Its frame header stores the height before the width,
// two bytes each, so a size above 65535 keeps only its low 16 bits: 65537 is written as 1.
std::string pictureDeclaring(const std::string& format, uint32_t width, uint32_t height) {
    // Most significant byte first, as both formats store numbers: big(17, 2) gives the bytes 00 11
    // in hex.
    auto big = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // The 13 counts the IHDR data: 4 bytes of width, 4 of height and 5 more. Lengths are passed to
    // std::string because a literal would otherwise end at its first zero byte. The checksum is
    // zero and the tail is filler, so only the header carries meaning.
    if (format == "png")  // the signature and the IHDR chunk (8-bit RGBA)
        return std::string("\x89PNG\r\n\x1a\n", 8) + big(13, 4) + "IHDR" + big(width, 4) + big(height, 4) +
               std::string("\x08\x06\x00\x00\x00", 5) + big(0, 4) + std::string(64, 'x');
    // SOI, an APP0 segment, then a baseline frame header (SOF0).
    return std::string("\xFF\xD8\xFF\xE0", 4) + big(16, 2) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) +
           std::string("\xFF\xC0", 2) + big(17, 2) + "\x08" + big(height, 2) + big(width, 2) + "\x03" +
           std::string(9, '\x11') + std::string(64, 'x');
}

void StandinTest::SetUp() {
    folder_ = (temp_.path() / "world").string();
    startServer();
}

// The server must be gone before the members are destroyed: now_ is declared after server_, so it
// would be destroyed first while the server's clock still reads it.
void StandinTest::TearDown() {
    client_.reset();
    if (server_) server_->stop();
    server_.reset();
}

ServerOptions StandinTest::optionsFor(const std::string& folder, const std::string& configPlist) {
    ServerOptions options;
    options.port = -1;
    options.worldFolder = folder;
    options.mediaFolder = QV_STANDIN_MEDIA;
    options.configPlist = configPlist.empty() ? std::string(QV_STANDIN_RESOURCES) + "/Config.plist" : configPlist;
    options.passwordCost = {1024, 8, 1};  // cheap: the tests make many
    // An atomic read, since the server's threads may ask for the time while the test moves it.
    options.clock = [this] { return now_.load(); };
    // Outside the world folder and the same after a restart, so codeFromLog sees the whole test's
    // log.
    options.logPath = (temp_.path() / "standin.log").string();
    options.threads = threads_;
    options.connections = connections_;
    return options;
}

// Changes to threads_ or connections_ take effect only at the next call of this.
void StandinTest::startServer(const std::string& configPlist) {
    client_.reset();
    // The new Server is constructed before the assignment destroys the old one, so the old one is
    // stopped here first, to keep two from running over one folder.
    if (server_) server_->stop();
    server_ = std::make_unique<Server>(optionsFor(folder_, configPlist));
    std::string error;
    // A failure returns from this function only and leaves client_ null; a test that restarts the
    // server itself goes on running after it.
    ASSERT_TRUE(server_->start(&error)) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(30, 0);
}

// Needs a running server, whose settings supply the signing secret.
StandinTest::Prepared StandinTest::prepare(const Params& params, const Session* session) {
    Prepared p;
    p.params = params;
    const std::pair<const char*, std::string> common[] = {
        {"Quvela-Token", session ? session->token : "unknown"},
        {"Quvela-Userid", session ? session->userId : "unknown"},
        {"Phone-Type", "ios_x86_64_12"},
        {"Phone-Number", "unknown"},
        {"Latitude", "+31.2300"},
        {"Longitude", "+121.4700"},
        {"Api-Version", "1"},
        {"Kernel-Version", "1.0"},
        {"Client-Version", "1"},
        {"App-Name", "quvela"},
        {"Com-Id", "1"},
        {"Push-Id", "1"},
        {"Channel", "linux"},
        {"os", "ios"},
        {"Device-Uuid", "5F0A9D1C-0000-4000-8000-STANDINTEST"}};
    nlohmann::json input = nlohmann::json::object();
    for (const auto& [name, value] : common) {
        p.headers.emplace(name, value);
        input[name] = value;
    }
    // A parameter named like a common header replaces it in the signed input, while the header
    // itself still goes out with its own value.
    for (const auto& [k, v] : params) input[k] = v;
    std::string time = std::to_string(now_.load());
    input["time"] = time;
    p.headers.emplace("time", time);
    // The application's own signing code.
    p.headers.emplace("sign", QvUtil::paramsSign(input, server_->settings().signSecret));
    return p;
}

// A post carries the parameters as a form body, a get in the query string. With no answer the
// result is a null Json, on which value() throws.
Json StandinTest::send(const std::string& path, const Prepared& prepared, bool post) {
    httplib::Params params(prepared.params.begin(), prepared.params.end());
    httplib::Result result = post ? client_->Post(path.c_str(), prepared.headers, params)
                                  : client_->Get(path.c_str(), params, prepared.headers);
    if (!result) {
        ADD_FAILURE() << path << ": no answer (" << httplib::to_string(result.error()) << ")";
        return Json();
    }
    Json reply = Json::parse(result->body, nullptr, false);
    if (!reply.is_object()) ADD_FAILURE() << path << ": not a JSON object: " << result->body.substr(0, 200);
    return reply;
}

Json StandinTest::call(const std::string& path, const Params& params, const Session* session, bool post) {
    return send(path, prepare(params, session), post);
}

Json StandinTest::upload(const std::string& path, const Params& fields, const std::string& fileField,
                         const std::string& fileName, const std::string& bytes, const Session* session) {
    Prepared p = prepare({}, session);
    // prepare is used only for the common headers; these two belong to the signature.
    p.headers.erase("time");
    p.headers.erase("sign");
    httplib::MultipartFormDataItems items;
    for (const auto& [k, v] : fields) items.push_back({k, v, "", ""});
    if (!fileField.empty()) items.push_back({fileField, bytes, fileName, "application/octet-stream"});
    auto result = client_->Post(path.c_str(), p.headers, items);
    if (!result) {
        ADD_FAILURE() << path << ": no answer";
        return Json();
    }
    return Json::parse(result->body, nullptr, false);
}

httplib::Headers StandinTest::sessionHeaders(const Session& session) {
    return {{"Quvela-Token", session.token}, {"Quvela-Userid", session.userId}};
}

Json StandinTest::askVendor(const std::string& path, const Params& fields, const Session* session) {
    httplib::Params form(fields.begin(), fields.end());
    auto result = client_->Post(path.c_str(), session ? sessionHeaders(*session) : httplib::Headers{}, form);
    if (!result) {
        ADD_FAILURE() << path << ": no answer";
        return Json();
    }
    return Json::parse(result->body, nullptr, false);
}

std::string StandinTest::outsideToken(const std::string& uid) {
    Json reply = askVendor("/vendor/sns/authorize", {{"platform", "997"}, {"uid", uid}});
    EXPECT_EQ(reply.value("state", 0), 1) << reply.dump();
    return reply.value("token", "");
}

namespace {
// A copy of the application's Config.plist, changed by `edit`, at `path`.
std::string editedConfig(const std::filesystem::path& path, const std::function<void(Json&)>& edit) {
    auto plist = kit::plist::readFile(std::string(QV_STANDIN_RESOURCES) + "/Config.plist");
    EXPECT_TRUE(plist && plist->is_object());
    // EXPECT_TRUE doesn't stop the function, so this guards the dereference. The empty path makes
    // optionsFor fall back to the unedited configuration.
    if (!plist) return "";
    edit(*plist);
    std::ofstream(path) << kit::plist::write(*plist, kit::plist::Format::Xml);
    return path.string();
}
}  // namespace

// Each copy starts from the application's file, so edits of two keys don't add up.
std::string StandinTest::configWith(const std::string& key, const std::string& value) {
    return editedConfig(temp_.path() / ("Config-" + key + ".plist"), [&](Json& plist) { plist[key] = value; });
}

std::string StandinTest::configWithout(const std::string& key) {
    return editedConfig(temp_.path() / ("Config-without-" + key + ".plist"), [&](Json& plist) { plist.erase(key); });
}

// Later matches overwrite earlier ones, so the last code wins; no match gives an empty string. The
// number goes into the pattern unescaped, so it should be plain digits.
std::string StandinTest::codeFromLog(const std::string& phone) {
    std::string log = readFile(temp_.path() / "standin.log");
    std::regex line("verification code for " + phone + " \\([a-z]+\\): ([0-9]{6})");
    std::string code;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        code = (*it)[1];
    return code;
}

Session StandinTest::demo() {
    std::string account = server_->world().demoAccount();  // "13800138000 / password"
    // For "13800138000 / password" the first space is at 11 and the last at 13, so the phone is
    // the first 11 characters and the password starts at 14.
    std::string phone = account.substr(0, account.find(' '));
    std::string password = account.substr(account.rfind(' ') + 1);
    Json reply = call("/login", {{"third_type", "phone"}, {"phone", phone}, {"pwd", password}}, nullptr, true);
    EXPECT_EQ(reply.value("state", 0), 1) << reply.dump();
    return {reply.value("quvela_userid", ""), reply.value("quvela_token", "")};
}

Session StandinTest::registerUser(const std::string& phone, const std::string& password) {
    // This must come first: it makes the server log the code that codeFromLog then finds.
    Json code = call("/get_verified_code", {{"phone_number", phone}, {"type", "reg"}});
    EXPECT_EQ(code.value("state", 0), 1) << code.dump();
    Json reply =
        call("/reg", {{"tid", phone}, {"pwd", password}, {"type", "phone"}, {"verify_code", codeFromLog(phone)}},
             nullptr, true);
    EXPECT_EQ(reply.value("state", 0), 1) << reply.dump();
    return {reply.value("quvela_userid", ""), reply.value("quvela_token", "")};
}

int64_t StandinTest::scalar(const std::string& sql, const std::string& bound) {
    auto c = server_->world().db().acquire();
    // An empty `bound` selects the query without a bound value, so an empty string can't be bound.
    return bound.empty() ? c->scalar(sql) : c->scalar(sql, bound);
}

Params giftParams(const std::string& uid, const std::string& vid, const std::string& tid, const std::string& stars,
                  const std::string& constant) {
    // The order of the parts matters: "1", "2", "3", "4" and "k" give "1234k", which is then
    // hashed three times, each round over the previous result.
    std::string code = uid + vid + tid + stars + constant;
    for (int i = 0; i < 3; ++i) code = QvUtil::md5(code);
    return {{"uid", uid}, {"vid", vid}, {"tid", tid}, {"stars", stars}, {"scode", code}};
}

}  // namespace standin::test
