#pragma once
// The stand-in's world: users, videos, comments, likes, follows, gifts, ranks,
// wallets and messages in one SQLite file, generated on first start deterministically
// from a seed, then changed by what the application does.
//
// Folder layout:
//   world.db            the database
//   pictures/<kind>/    avatars, covers, gift and advert pictures, drawn on first request
//   uploads/            uploaded videos, covers and avatars
//   demo-account.txt    the phone number and password of the demo account (0600)
//   settings.json       the server's own keys (0600; see readOwnSettings)

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/standin-server/Crypto.h"
#include "tools/standin-server/Db.h"

namespace standin {

struct WorldOptions {
    std::string folder;
    uint64_t seed = 20151108;
    // The cost of password hashes made from now on (tests use a cheap one).
    ScryptCost passwordCost;
    std::string systemAccountUserId;
    // Seconds since 1970; the real time when not set.
    std::function<int64_t()> clock;
};

// How many clips the generated videos use (clip-01.mp4 ... in the media folder).
constexpr int kWorldClips = 10;
constexpr int kWorldUsers = 60;
constexpr int kWorldVideos = 300;
// Coins a newly registered user starts with.
constexpr int64_t kStartingCoins = 100;

class World {
public:
    // Opens the world in `options.folder`, creating the folder and generating the world
    // when it holds none. Null with `error` set when that fails.
    static std::unique_ptr<World> open(const WorldOptions& options, std::string* error);

    Database& db() { return db_; }
    int64_t now() const;
    const WorldOptions& options() const { return options_; }
    const std::string& folder() const { return options_.folder; }
    // True when this start generated the world.
    bool generatedNow() const { return generatedNow_; }
    // "phone / password" of the demo account.
    std::string demoAccount() const;

    // A new id of 24 lower-case hex digits (users, videos).
    static std::string newId();

    // Adds a registered user with the starting coins, the system account's welcome and
    // greetings from a few world users; returns the new id.
    std::string addUser(Connection& c, const std::string& nickname, const std::optional<std::string>& phone,
                        const std::optional<std::string>& passwordHash);

private:
    explicit World(WorldOptions options);
    // The system account's welcome and greetings of two world users to `userId`.
    void greet(Connection& c, const std::string& userId, int64_t t);
    void createSchema(Connection& c);
    void generate(Connection& c);
    // A user's avatar is the first photo of their wall (the drawn one when they have none):
    // gives it to the users whose wall has photos and whose avatar is not set (worlds made
    // before the rule held).
    static void avatarsFromPhotos(Connection& c);

    WorldOptions options_;
    Database db_;
    bool generatedNow_ = false;
};

}  // namespace standin
