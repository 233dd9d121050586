/*
 * Keeps the server's world in one folder: a SQLite database, folders for pictures and uploads, and
 * a text file with the demo login. World::open is the way in: it makes the folder, sets up the
 * schema and, when the database carries no 'generated' mark, fills it in one transaction with
 * users, videos, gifts, products and wallet records drawn from a seeded generator. Later sign-ups
 * go through addUser, which shares greet with the generated demo account. addUser and greet work
 * on the caller's Connection and so join whatever transaction the caller holds there.
 */
#include "tools/standin-server/World.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace standin {

namespace fs = std::filesystem;

namespace {

// Stored in meta and compared by createSchema. CREATE TABLE IF NOT EXISTS leaves an existing table
// as it is, so a changed column needs a new number here; otherwise an old folder passes the check
// and fails later, in the first statement that uses the column.
constexpr int kSchemaVersion = 1;

// Run at every open, hence IF NOT EXISTS throughout. Times are seconds since 1970. The pair keys
// of follows and likes let INSERT OR IGNORE drop repeats. UNIQUE columns such as phone,
// upload_uuid and transaction_id still take many NULLs in SQLite, so rows without a value don't
// collide. like_num, reply_num, gift_num and gift_value in videos are stored counts of rows in
// other tables and have to be kept in step with them.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, nickname TEXT NOT NULL, gender TEXT DEFAULT 'f', age INTEGER DEFAULT 0,
  birthday TEXT DEFAULT '', constellation TEXT DEFAULT '', city TEXT DEFAULT '',
  latitude REAL DEFAULT 0, longitude REAL DEFAULT 0, intro TEXT DEFAULT '', avatar TEXT DEFAULT '',
  photos TEXT DEFAULT '', phone TEXT UNIQUE, email TEXT UNIQUE, password TEXT,
  is_vip INTEGER DEFAULT 0, vip_expire INTEGER DEFAULT 0, coins INTEGER DEFAULT 0, beans INTEGER DEFAULT 0,
  level INTEGER DEFAULT 1, created_at INTEGER, last_active INTEGER,
  attribute TEXT DEFAULT '', character TEXT DEFAULT '', appearance TEXT DEFAULT '', interest TEXT DEFAULT '',
  is_world INTEGER DEFAULT 0, is_system INTEGER DEFAULT 0,
  messages_read_at INTEGER DEFAULT 0, messages_cleared_at INTEGER DEFAULT 0,
  signed_author INTEGER DEFAULT 0, upload_allowed INTEGER DEFAULT 1,
  account_name TEXT DEFAULT '', alipay_account TEXT DEFAULT '', bank TEXT DEFAULT '', card_num TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS outside_accounts (
  third_type TEXT, third_id TEXT, user_id TEXT REFERENCES users(id), PRIMARY KEY (third_type, third_id));
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY, user_id TEXT REFERENCES users(id), created_at INTEGER, expires_at INTEGER);
CREATE TABLE IF NOT EXISTS codes (
  phone TEXT, kind TEXT, code TEXT, created_at INTEGER, expires_at INTEGER, attempts INTEGER DEFAULT 0,
  PRIMARY KEY (phone, kind));
CREATE TABLE IF NOT EXISTS follows (
  from_id TEXT, to_id TEXT, created_at INTEGER, PRIMARY KEY (from_id, to_id));
CREATE INDEX IF NOT EXISTS follows_to ON follows(to_id);
CREATE TABLE IF NOT EXISTS blacklist (
  owner_id TEXT, target_id TEXT, created_at INTEGER, PRIMARY KEY (owner_id, target_id));
CREATE TABLE IF NOT EXISTS videos (
  id TEXT PRIMARY KEY, user_id TEXT REFERENCES users(id), upload_uuid TEXT UNIQUE, title TEXT DEFAULT '',
  clip INTEGER DEFAULT 0, file TEXT DEFAULT '', cover TEXT DEFAULT '', duration INTEGER DEFAULT 4,
  width INTEGER DEFAULT 540, height INTEGER DEFAULT 960, play_num INTEGER DEFAULT 0, share_count INTEGER DEFAULT 0,
  like_num INTEGER DEFAULT 0, reply_num INTEGER DEFAULT 0, gift_num INTEGER DEFAULT 0, gift_value INTEGER DEFAULT 0,
  created_at INTEGER, plaza INTEGER DEFAULT 1, latitude REAL DEFAULT 0, longitude REAL DEFAULT 0,
  city TEXT DEFAULT '', in_review INTEGER DEFAULT 0, deleted INTEGER DEFAULT 0, color TEXT DEFAULT '',
  device TEXT DEFAULT '');
CREATE INDEX IF NOT EXISTS videos_user ON videos(user_id, created_at);
CREATE INDEX IF NOT EXISTS videos_latest ON videos(created_at);
CREATE TABLE IF NOT EXISTS likes (
  user_id TEXT, video_id TEXT, created_at INTEGER, PRIMARY KEY (user_id, video_id));
CREATE INDEX IF NOT EXISTS likes_video ON likes(video_id);
CREATE TABLE IF NOT EXISTS comments (
  id INTEGER PRIMARY KEY AUTOINCREMENT, video_id TEXT, user_id TEXT, content TEXT, reply_user_id TEXT,
  created_at INTEGER, device TEXT DEFAULT 'ios');
CREATE INDEX IF NOT EXISTS comments_video ON comments(video_id, created_at);
CREATE TABLE IF NOT EXISTS gifts (
  gid TEXT PRIMARY KEY, seq INTEGER, descript TEXT, value INTEGER, price TEXT, tag TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS gift_records (
  id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT, to_id TEXT, video_id TEXT, gid TEXT, stars INTEGER,
  created_at INTEGER);
CREATE INDEX IF NOT EXISTS gift_records_video ON gift_records(video_id);
CREATE INDEX IF NOT EXISTS gift_records_to ON gift_records(to_id);
CREATE TABLE IF NOT EXISTS products (
  pid TEXT PRIMARY KEY, seq INTEGER, kind TEXT, price_cents INTEGER, amount INTEGER, descript TEXT);
CREATE TABLE IF NOT EXISTS orders (
  trade_no TEXT PRIMARY KEY, user_id TEXT, pid TEXT, channel TEXT, amount_cents INTEGER,
  status TEXT DEFAULT 'pending', created_at INTEGER, paid_at INTEGER);
CREATE TABLE IF NOT EXISTS recharges (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, kind TEXT, amount INTEGER, channel TEXT,
  status TEXT DEFAULT '1', created_at INTEGER, transaction_id TEXT UNIQUE);
CREATE TABLE IF NOT EXISTS store_receipts (
  transaction_id TEXT PRIMARY KEY, buyer TEXT, product_id TEXT, quantity INTEGER, issued_at INTEGER,
  credited_at INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS withdrawals (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, beans INTEGER, rmb TEXT, created_at INTEGER,
  disposed_at INTEGER DEFAULT 0, status TEXT DEFAULT '0');
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT, to_id TEXT, content TEXT, pm_type INTEGER DEFAULT 0,
  created_at INTEGER, deliver_at INTEGER, delivered INTEGER DEFAULT 0);
CREATE INDEX IF NOT EXISTS messages_to ON messages(to_id, delivered, deliver_at);
CREATE TABLE IF NOT EXISTS hidden_video_messages (user_id TEXT, message_id TEXT, PRIMARY KEY (user_id, message_id));
CREATE TABLE IF NOT EXISTS uploads (
  uuid TEXT PRIMARY KEY, user_id TEXT, received INTEGER DEFAULT 0, complete INTEGER DEFAULT 0, cover TEXT DEFAULT '',
  created_at INTEGER, published INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, type TEXT, reported TEXT, content TEXT, created_at INTEGER);
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, content TEXT, contact TEXT, device TEXT, created_at INTEGER);
CREATE TABLE IF NOT EXISTS reviews (
  user_id TEXT, video_id TEXT, op TEXT, created_at INTEGER, PRIMARY KEY (user_id, video_id));
CREATE TABLE IF NOT EXISTS adverts (
  id INTEGER PRIMARY KEY, place TEXT, title TEXT, url TEXT, zoom TEXT DEFAULT '0');
CREATE TABLE IF NOT EXISTS shares (
  id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT, video_id TEXT, platform TEXT, created_at INTEGER);
CREATE TABLE IF NOT EXISTS pay_tokens (token TEXT PRIMARY KEY, expires_at INTEGER);
CREATE TABLE IF NOT EXISTS prepays (prepay_id TEXT PRIMARY KEY, trade_no TEXT, created_at INTEGER);
)SQL";

// splitmix64: a small generator whose sequence is the same on every machine.
class Random {
public:
    // The seed is the whole state, so an added, removed or moved draw changes what comes after it
    // in a world made from the same seed.
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // The state moves by a fixed odd step and wraps at 64 bits, which is defined for unsigned
        // values; the mixing below shapes the result and leaves the state alone.
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 <= value < n.
    int64_t below(int64_t n) { return n <= 0 ? 0 : int64_t(next() % uint64_t(n)); }
    // Both ends can come up: between(18, 35) is 18 + below(18), so 18 to 35. The + 1 is what
    // brings in hi.
    int64_t between(int64_t lo, int64_t hi) { return lo + below(hi - lo + 1); }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
    // stays below 1.
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
    template <typename T, size_t N>
    const T& pick(const std::array<T, N>& items) {
        // N comes from the array's type, so a longer list needs no change here, but it does change
        // what the same seed picks.
        return items[size_t(below(N))];
    }

private:
    uint64_t state_;
};

// Joins 8 hex digits of a and 16 of b into a 24-digit id, with zeros in front: hex24(0x5a000003,
// 0xff) gives "5a000003" followed by "00000000000000ff". The mask on a keeps the first part from
// growing past 8 digits.
std::string hex24(uint64_t a, uint64_t b) {
    // 24 digits and the closing zero.
    char text[25];
    std::snprintf(text, sizeof text, "%08llx%016llx", static_cast<unsigned long long>(a & 0xffffffffULL),
                  static_cast<unsigned long long>(b));
    return text;
}

// A place name as the rows store it, with the point in degrees around which users and videos are
// scattered.
struct City {
    const char* name;
    double latitude;
    double longitude;
};
// The first entry is repeated as literals in addUser's INSERT, so the two have to be changed
// together.
const std::array<City, 8> kCities = {{{"上海市", 31.23, 121.47},
                                      {"北京市", 39.90, 116.40},
                                      {"广东-广州", 23.13, 113.26},
                                      {"广东-深圳", 22.54, 114.06},
                                      {"浙江-杭州", 30.27, 120.15},
                                      {"四川-成都", 30.57, 104.07},
                                      {"湖北-武汉", 30.59, 114.31},
                                      {"江苏-南京", 32.06, 118.80}}};

// Ten heads and six tails give 60 different nicknames: user i takes head i % 10 and tail i / 10.
// kWorldUsers therefore may not exceed 60 unless a tail is added, as the index would run past
// kNameTails.
const std::array<const char*, 10> kNameHeads = {"星河", "晚风", "橘子", "鹿鸣", "青柠",
                                                "海盐", "月光", "南栀", "木子", "云朵"};
const std::array<const char*, 6> kNameTails = {"少女", "同学", "小姐姐", "先生", "酱", "君"};

const std::array<const char*, 12> kIntros = {
    "喜欢旅行和拍照,记录生活里的小美好", "每天都要开开心心的", "舞蹈是我的日常", "爱笑的人运气不会太差",
    "一个喜欢唱歌的吃货",               "生活不止眼前的苟且", "健身打卡第365天", "猫奴一枚,欢迎撸猫",
    "用镜头讲故事",                     "周末去看海",         "正在学吉他",       "咖啡续命中"};

const std::array<const char*, 30> kTitles = {
    "今天的夕阳好美",   "周末去海边啦",     "新学的舞蹈,求点赞", "城市的夜晚",       "和闺蜜的下午茶",
    "第一次尝试翻唱",   "雨后的街道",       "我家猫咪超可爱",     "健身房日常",       "一起去看樱花吧",
    "随手拍的云",       "今日份的好心情",   "这首歌单曲循环中",   "路边的小花",       "深夜食堂",
    "练习了一周的吉他", "地铁上的风景",     "给大家变个魔术",     "早安,新的一天",   "湖边散步",
    "自制蛋糕成功啦",   "跟着音乐摇摆",     "旅行的意义",         "下雪啦",           "小区里的流浪猫",
    "试试新的滤镜",     "阳台上的绿植",     "和朋友们的聚会",     "想去远方",         "晚安,好梦"};

const std::array<const char*, 20> kComments = {
    "太好看了吧", "求背景音乐", "支持一下!", "哈哈哈笑死我了", "好喜欢这个滤镜", "在哪里拍的呀",
    "每天都来看你", "好有才华", "已关注,期待更新", "这也太美了", "学到了", "又是被治愈的一天",
    "666", "声音好好听", "想去同款地方", "好可爱", "前排打卡", "点赞点赞", "博主好厉害", "爱了爱了"};

const std::array<const char*, 8> kGreetings = {"你好呀,看了你的视频,很喜欢!", "嗨,可以交个朋友吗?",
                                               "你的视频拍得真好", "在吗?一起聊聊天吧",
                                               "新人报到,多多关照", "周末有空一起拍视频吗?",
                                               "你的滤镜是怎么调的呀", "欢迎来到Quvela!"};

const std::array<const char*, 6> kInterests = {"旅行", "摄影", "音乐", "美食", "舞蹈", "健身"};
const std::array<const char*, 4> kCharacters = {"开朗", "温柔", "安静", "幽默"};
const std::array<const char*, 4> kAppearances = {"阳光", "甜美", "帅气", "可爱"};
const std::array<const char*, 4> kAttributes = {"学生", "白领", "自由职业", "设计师"};
const std::array<const char*, 8> kColors = {"f4b6c2", "a8d8ea", "ffd3b6", "dcedc1",
                                            "c5a3ff", "ffaaa5", "b5ead7", "e2f0cb"};

// starts holds, for each month, the day on which the next sign begins. Before that day the month's
// own entry in names applies, from that day on the following one: 20 March gives names[2], 21
// March gives names[3]. The first sign stands again at the end because 22 December onwards reads
// names[12]. month must be 1 to 12.
std::string constellationOf(int month, int day) {
    static const int starts[] = {20, 19, 21, 20, 21, 22, 23, 23, 23, 24, 23, 22};
    static const char* names[] = {"摩羯座", "水瓶座", "双鱼座", "白羊座", "金牛座", "双子座", "巨蟹座",
                                  "狮子座", "处女座", "天秤座", "天蝎座", "射手座", "摩羯座"};
    return names[day < starts[month - 1] ? month - 1 : month];
}

// Writes to a ".tmp" neighbour and renames it over the target. The mode is set before the rename,
// which carries it over to the final name. A failing rename throws, and open turns that into its
// error text.
void writeFile0600(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // The inner block closes the stream, and so flushes the text, before the file is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(tmp.c_str(), 0600);
    fs::rename(tmp, path);
}

}  // namespace

// db_ is built from options_.folder, because the parameter has been moved from by then; this needs
// options_ declared before db_ in the class. open creates the folder before it calls this.
World::World(WorldOptions options) : options_(std::move(options)), db_(options_.folder + "/world.db") {}

// The clock in the options, when set, replaces real time for the rows written here, so a test can
// choose the moment a world is generated or a user joins.
int64_t World::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Doesn't draw from the seeded Random, so ids made while the server runs are independent of the
// world's seed.
std::string World::newId() {
    std::string r = randomHex(12);
    return r;
}

// Reads back the line generate wrote, phone and password separated by " / ". Without the file the
// read fails and the result is an empty string.
std::string World::demoAccount() const {
    std::ifstream in(fs::path(options_.folder) / "demo-account.txt");
    std::string line;
    std::getline(in, line);
    return line;
}

// Returns the ready world, or null with the reason in error when a step throws a std::exception;
// error itself may be null. Calling it again on the same folder reuses the world there, and the
// seed then has no effect on the rows already generated.
std::unique_ptr<World> World::open(const WorldOptions& options, std::string* error) {
    try {
        // Folders come first, as the database file lives in this one. Folders that exist already
        // are no error.
        fs::create_directories(options.folder);
        ::chmod(options.folder.c_str(), 0700);
        for (const char* sub : {"pictures", "uploads"}) fs::create_directories(fs::path(options.folder) / sub);
        std::unique_ptr<World> world(new World(options));
        // Declared after world and so destroyed before it, also when an exception unwinds: the
        // connection is given up while the database it came from still exists.
        auto c = world->db_.acquire();
        world->createSchema(*c);
        // The mark is written by generate in the same transaction as the rows it stands for, so
        // its presence means that a whole generation was committed. Testing for the file or the
        // tables would not tell, since both exist before generate runs.
        if (c->scalar("SELECT COUNT(*) FROM meta WHERE key = 'generated'") == 0) {
            world->generate(*c);
            world->generatedNow_ = true;
        }
        // Has to follow generate, which inserts its users with photos but no avatar.
        avatarsFromPhotos(*c);
        return world;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

// Creates what is missing, then checks the version. The order matters: on a new database the meta
// table has to exist before the version can be read from it.
void World::createSchema(Connection& c) {
    c.exec(kSchema);
    auto version = c.scalar("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema'");
    // 0 stands for a world with no version recorded yet, which is why kSchemaVersion itself must
    // not be 0.
    if (version != 0 && version != kSchemaVersion) {
        throw DbError("the world in " + options_.folder + " has schema " + std::to_string(version) +
                      "; this server knows " + std::to_string(kSchemaVersion) + " (start with a new --world folder)");
    }
    // Replaces the row when it exists, so repeated opens leave a single 'schema' row.
    c.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', ?)").with(kSchemaVersion).run();
}

// Gives users without an avatar the first of their comma-separated photos. The comma added inside
// instr covers a single photo: for "a.png" it is found at 6, so 5 characters are taken;
// "a.png,b.png" gives the same. Avatars already set and users without photos are left alone, so it
// can run at each open.
void World::avatarsFromPhotos(Connection& c) {
    c.exec(
        "UPDATE users SET avatar = substr(photos, 1, instr(photos || ',', ',') - 1) "
        "WHERE COALESCE(avatar, '') = '' AND COALESCE(photos, '') <> ''");
}

// Fills an empty world within one transaction. The steps build on each other: users come first,
// likes, comments and gifts draw from the lists of users and videos, the counters are summed from
// those rows, and the 'generated' mark goes in last. It is meant for a database without that mark;
// a second run would break on the primary keys.
void World::generate(Connection& c) {
    Random rng(options_.seed);
    // Read once, so that the ages and delays below count from the same moment even when generation
    // takes a while.
    const int64_t t0 = now();
    const int64_t day = 86400;
    Transaction tx(c);

    // The system account, then the world's users.
    c.prepare(
         "INSERT INTO users (id, nickname, gender, intro, is_vip, created_at, last_active, is_world, is_system, level) "
         "VALUES (?, 'Quvela小秘书', 'f', '官方小秘书,有问题随时找我', 1, ?, ?, 1, 1, 99)")
        .with(options_.systemAccountUserId, t0 - 400 * day, t0)
        .run();

    // userCity runs parallel to users: entry i of both is the same person. Later steps keep such
    // an index instead of an id.
    std::vector<std::string> users;
    std::vector<int> userCity;
    // A user's birthday is in the year that makes their age today (the difference of the
    // years, as the profile editor counts it).
    std::tm today{};
    const std::time_t t0Time = std::time_t(t0);
    gmtime_r(&t0Time, &today);
    const int thisYear = today.tm_year + 1900;
    {
        auto insert = c.prepare(
            "INSERT INTO users (id, nickname, gender, age, birthday, constellation, city, latitude, longitude, intro, "
            "photos, is_vip, vip_expire, coins, beans, level, created_at, last_active, attribute, character, "
            "appearance, interest, is_world) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "1)");
        for (int i = 0; i < kWorldUsers; ++i) {
            // The first 8 digits carry the index and keep the ids distinct whatever the generator
            // returns; the other 16 come from the seed. Videos do the same from 0x5b000000.
            std::string id = hex24(0x5a000000 + uint64_t(i), rng.next());
            std::string nickname = std::string(kNameHeads[size_t(i % 10)]) + kNameTails[size_t(i / 10)];
            int city = int(rng.below(int64_t(kCities.size())));
            int age = int(rng.between(18, 35));
            // Days stop at 28 so that the date exists in each month, February included.
            int month = int(rng.between(1, 12)), dayOfMonth = int(rng.between(1, 28));
            char birthday[48];
            std::snprintf(birthday, sizeof birthday, "%04d-%02d-%02d", thisYear - age, month, dayOfMonth);
            std::string photos;
            // 0 to 3 photos. A user with none ends up without an avatar too.
            int photoCount = int(rng.below(4));
            for (int p = 0; p < photoCount; ++p) {
                if (!photos.empty()) photos += ",";
                photos += "pictures/photo/" + id + "-" + std::to_string(p + 1) + ".png";
            }
            bool vip = rng.below(5) == 0;
            // Accounts are 30 to 700 days old and were last active between a minute and 20 days
            // ago, so activity can't come before creation. The position lies within 0.1 degree of
            // the city's: unit() - 0.5 runs from -0.5 to 0.5, times 0.2. One user in three is "m",
            // and about one in five is VIP, with 10 to 300 days left.
            insert.with(id, nickname, i % 3 == 2 ? "m" : "f", age, birthday, constellationOf(month, dayOfMonth),
                        kCities[size_t(city)].name, kCities[size_t(city)].latitude + (rng.unit() - 0.5) * 0.2,
                        kCities[size_t(city)].longitude + (rng.unit() - 0.5) * 0.2, rng.pick(kIntros), photos,
                        vip ? 1 : 0, vip ? t0 + rng.between(10, 300) * day : 0, rng.between(50, 5000),
                        rng.between(0, 3000), rng.between(1, 30), t0 - rng.between(30, 700) * day,
                        t0 - rng.between(60, 20 * day), rng.pick(kAttributes), rng.pick(kCharacters),
                        rng.pick(kAppearances), std::string(rng.pick(kInterests)) + "," + rng.pick(kInterests));
            insert.run();
            // SQLite refuses new values on a statement that has run and not been reset, so the
            // loops that reuse one statement reset it between rows.
            insert.reset();
            users.push_back(id);
            userCity.push_back(city);
        }
    }

    // The demo account: the first world user, with a phone number and a password made now.
    std::string password = randomHex(4);
    // The database gets the hash; the plain password goes to demo-account.txt, from where
    // demoAccount reads it. It doesn't come from rng, so making it leaves the seeded sequence
    // untouched.
    c.prepare("UPDATE users SET phone = '13800138000', password = ? WHERE id = ?")
        .with(hashPassword(password, options_.passwordCost), users[0])
        .run();
    writeFile0600(fs::path(options_.folder) / "demo-account.txt", "13800138000 / " + password + "\n");
    // Runs after the user loop because greet looks for its senders among the world users in the
    // table.
    greet(c, users[0], t0);

    // Follows: everyone follows a handful of others.
    {
        auto insert = c.prepare("INSERT OR IGNORE INTO follows (from_id, to_id, created_at) VALUES (?, ?, ?)");
        for (size_t i = 0; i < users.size(); ++i) {
            // 4 to 14 draws, not follows: drawing oneself is skipped and drawing the same person
            // twice is ignored by the primary key, so the real number can be lower.
            int n = int(rng.between(4, 14));
            for (int k = 0; k < n; ++k) {
                size_t j = size_t(rng.below(int64_t(users.size())));
                if (j == i) continue;
                insert.with(users[i], users[j], t0 - rng.between(1, 300) * day);
                insert.run();
                insert.reset();
            }
        }
    }

    // Videos, spread over the last thirty days; a few wait for review.
    std::vector<std::string> videos;
    // Parallel to videos: the index in users of each video's owner. Both lists leave out the
    // videos in review, so their positions are not the loop's v.
    std::vector<size_t> videoOwner;
    {
        auto insert = c.prepare(
            "INSERT INTO videos (id, user_id, title, clip, created_at, play_num, share_count, plaza, latitude, "
            "longitude, city, in_review, color, device, duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "4)");
        for (int v = 0; v < kWorldVideos; ++v) {
            size_t owner = size_t(rng.below(int64_t(users.size())));
            std::string id = hex24(0x5b000000 + uint64_t(v), rng.next());
            const City& city = kCities[size_t(userCity[owner])];
            bool review = v % 15 == 14;  // 20 of 300
            // Clips are used in turn and numbered from 1 to kWorldClips. Creation lies at least 60
            // seconds back, so no video is dated in the future. About two in three are on the
            // plaza, and the place is within 0.15 degree of the owner's city.
            insert.with(id, users[owner], rng.pick(kTitles), int(v % kWorldClips) + 1,
                        t0 - rng.below(30 * day) - 60, rng.between(80, 80000), rng.between(0, 300),
                        rng.below(3) != 0 ? 1 : 0, city.latitude + (rng.unit() - 0.5) * 0.3,
                        city.longitude + (rng.unit() - 0.5) * 0.3, city.name, review ? 1 : 0, rng.pick(kColors),
                        "iPhone");
            insert.run();
            insert.reset();
            // Videos in review stay out of the lists, so they get no likes, comments or gifts
            // below and their counters come out as 0.
            if (!review) {
                videos.push_back(id);
                videoOwner.push_back(owner);
            }
        }
    }

    // Likes and comments.
    {
        auto like = c.prepare("INSERT OR IGNORE INTO likes (user_id, video_id, created_at) VALUES (?, ?, ?)");
        auto comment = c.prepare(
            "INSERT INTO comments (video_id, user_id, content, reply_user_id, created_at) VALUES (?, ?, ?, ?, ?)");
        for (size_t v = 0; v < videos.size(); ++v) {
            // Up to 20 draws; a user drawn twice for the same video counts once, through OR IGNORE
            // on the pair key.
            int likes = int(rng.between(0, 20));
            for (int k = 0; k < likes; ++k) {
                like.with(users[size_t(rng.below(int64_t(users.size())))], videos[v], t0 - rng.below(29 * day));
                like.run();
                like.reset();
            }
            int comments = int(rng.between(0, 8));
            for (int k = 0; k < comments; ++k) {
                size_t who = size_t(rng.below(int64_t(users.size())));
                std::string text = rng.pick(kComments);
                std::optional<std::string> replyTo;
                // About a quarter of the comments after the first are replies, addressed to the
                // video's owner. For the first comment k > 0 fails and no number is drawn.
                if (k > 0 && rng.below(4) == 0) {
                    size_t other = videoOwner[v];
                    replyTo = users[other];
                    // Rebuilds the nickname from the owner's index instead of querying it, so it
                    // must match the formula in the user loop: index 23 is head 3 and tail 2 in
                    // both.
                    std::string nick = std::string(kNameHeads[other % 10]) + kNameTails[other / 10];
                    text = "回复@" + nick + ":" + text;
                }
                comment.with(videos[v], users[who], text, replyTo, t0 - rng.below(29 * day));
                comment.run();
                comment.reset();
            }
        }
    }

    // The gift catalogue ("0" is the free heart, sent as a like) and gifts given.
    struct GiftKind {
        const char* gid;
        const char* name;
        int value;
    };
    // Ordered by rising value, and the draw below depends on that: it favours low positions to
    // make cheap gifts common. Position 0, the free heart, is left out of the draw.
    const std::array<GiftKind, 9> gifts = {{{"0", "爱心", 0},
                                            {"1", "鲜花", 1},
                                            {"2", "棒棒糖", 5},
                                            {"3", "香吻", 10},
                                            {"4", "钻戒", 52},
                                            {"5", "跑车", 99},
                                            {"6", "游艇", 199},
                                            {"7", "城堡", 520},
                                            {"8", "火箭", 999}}};
    {
        auto insert = c.prepare("INSERT INTO gifts (gid, seq, descript, value, price) VALUES (?, ?, ?, ?, ?)");
        int seq = 0;
        for (const auto& g : gifts) {
            insert.with(g.gid, seq++, g.name, g.value, g.value == 0 ? std::string("免费") : std::to_string(g.value));
            insert.run();
            insert.reset();
        }
        // These records move no coins or beans: the users' balances were drawn separately and are
        // not reduced or raised here. stars keeps the gift's value at the time of giving, and the
        // video's gift_value is summed from it.
        auto given = c.prepare(
            "INSERT INTO gift_records (from_id, to_id, video_id, gid, stars, created_at) VALUES (?, ?, ?, ?, ?, ?)");
        for (int k = 0; k < 1000; ++k) {
            size_t v = size_t(rng.below(int64_t(videos.size())));
            // Cheap gifts are given far more often than dear ones.
            size_t g = 1 + size_t(std::min<int64_t>(rng.below(8), rng.below(8)));
            given.with(users[size_t(rng.below(int64_t(users.size())))], users[videoOwner[v]], videos[v],
                       gifts[g].gid, gifts[g].value, t0 - rng.below(60 * day));
            given.run();
            given.reset();
        }
    }

    // Products: coin packages and VIP months.
    {
        struct Product {
            const char* pid;
            const char* kind;
            int cents;
            int amount;
            const char* descript;
        };
        // kind decides what amount counts: coins for "coins", months for "vip". Prices are in
        // cents, and the coin packages keep one rate, a coin for 10 cents: 3000 cents buy 300.
        const std::array<Product, 8> products = {{{"coin_6", "coins", 600, 60, "60金币"},
                                                  {"coin_30", "coins", 3000, 300, "300金币"},
                                                  {"coin_98", "coins", 9800, 980, "980金币"},
                                                  {"coin_198", "coins", 19800, 1980, "1980金币"},
                                                  {"coin_588", "coins", 58800, 5880, "5880金币"},
                                                  {"vip_1", "vip", 3000, 1, "1个月"},
                                                  {"vip_3", "vip", 8800, 3, "3个月"},
                                                  {"vip_12", "vip", 29800, 12, "12个月"}}};
        auto insert =
            c.prepare("INSERT INTO products (pid, seq, kind, price_cents, amount, descript) VALUES (?, ?, ?, ?, ?, ?)");
        int seq = 0;
        for (const auto& p : products) {
            insert.with(p.pid, seq++, p.kind, p.cents, p.amount, p.descript);
            insert.run();
            insert.reset();
        }
    }

    // Wallet records of the world's users.
    {
        // transaction_id is left out and stays NULL, which its UNIQUE rule allows any number of
        // times. As with the gifts, the records don't alter the balances.
        auto recharge = c.prepare(
            "INSERT INTO recharges (user_id, kind, amount, channel, status, created_at) VALUES (?, ?, ?, ?, '1', ?)");
        const std::array<const char*, 3> channels = {"支付宝", "微信支付", "App Store"};
        for (size_t i = 0; i < users.size(); ++i) {
            int n = int(rng.below(4));
            for (int k = 0; k < n; ++k) {
                bool vip = rng.below(3) == 0;
                // Here too the unit follows the kind: 1 to 3 months for "vip", otherwise the coin
                // amount of one of the four smallest packages.
                recharge.with(users[i], vip ? "vip" : "coins", vip ? rng.between(1, 3) : rng.pick(std::array<int, 4>{
                                                                                                60, 300, 980, 1980}),
                              rng.pick(channels), t0 - rng.below(200 * day));
                recharge.run();
                recharge.reset();
            }
        }
    }

    // The demo account is a signed author with a payout account, gold beans and three
    // withdrawals: paid, refused and one still waiting ("disposeStatus" "0", no date).
    c.prepare(
         "UPDATE users SET signed_author = 1, beans = 2600, account_name = 'Quvela演示', "
         "alipay_account = 'demo@quvela.example', bank = '招商银行', card_num = '6225 **** **** 0001' WHERE id = ?")
        .with(users[0])
        .run();
    {
        auto withdrawal = c.prepare(
            "INSERT INTO withdrawals (user_id, beans, rmb, created_at, disposed_at, status) VALUES (?, ?, ?, ?, ?, ?)");
        // age and disposedAfter are seconds: the first row was asked for 40 days ago and settled 2
        // days later, 38 days ago. Ten beans make one unit of rmb in the three rows.
        const struct {
            int64_t beans;
            const char* rmb;
            int64_t age, disposedAfter;
            const char* status;
        } rows[] = {{1000, "100", 40 * day, 2 * day, "1"}, {300, "30", 12 * day, day, "2"}, {500, "50", day, 0, "0"}};
        for (const auto& r : rows) {
            // A disposedAfter of 0 means not settled yet and has to be stored as 0; without the
            // test the waiting row would get its own creation time as the settling date.
            withdrawal.with(users[0], r.beans, r.rmb, t0 - r.age, r.disposedAfter ? t0 - r.age + r.disposedAfter : 0,
                            r.status);
            withdrawal.run();
            withdrawal.reset();
        }
    }

    // Adverts: three over the square's list ("1"), one in the side menu ("2"); their pages
    // are the server's own ("/activity/<name>").
    c.exec(
        "INSERT INTO adverts (id, place, title, url) VALUES "
        "(1, '1', '夏日视频大赛,快来参加', 'activity/summer'),"
        "(2, '1', '新人礼包,注册即送金币', 'activity/welcome'),"
        "(3, '1', 'Quvela排行榜,看看谁最火', 'activity/rank'),"
        "(4, '2', '开通VIP,尊享特权', 'activity/vip')");

    // The counters the feeds sort and show by.
    c.exec(
        "UPDATE videos SET like_num = (SELECT COUNT(*) FROM likes WHERE likes.video_id = videos.id), "
        "reply_num = (SELECT COUNT(*) FROM comments WHERE comments.video_id = videos.id), "
        "gift_num = (SELECT COUNT(*) FROM gift_records g WHERE g.video_id = videos.id), "
        "gift_value = (SELECT COALESCE(SUM(stars), 0) FROM gift_records g WHERE g.video_id = videos.id)");

    // A plain INSERT, so generating over a finished world fails on the key instead of passing
    // unnoticed.
    c.prepare("INSERT INTO meta (key, value) VALUES ('generated', ?), ('seed', ?)")
        .with(std::to_string(t0), std::to_string(options_.seed))
        .run();
    // Only here do the rows and the mark become lasting, together. demo-account.txt is outside the
    // transaction; a new attempt after a failure writes it again with its own password.
    tx.commit();
}

// Queues up to three messages for userId, with t as the time of sending. It opens no transaction
// of its own. With no other world users in the table, only the welcome is written.
void World::greet(Connection& c, const std::string& userId, int64_t t) {
    // The system account welcomes the user at once; a few world users say hello soon after.
    auto message = c.prepare(
        "INSERT INTO messages (from_id, to_id, content, pm_type, created_at, deliver_at) VALUES (?, ?, ?, ?, ?, ?)");
    // deliver_at equals t, so the welcome is due at once; the world users' messages below are
    // created at t as well but fall due later.
    message.with(options_.systemAccountUserId, userId, "欢迎来到Quvela!拍下生活中的精彩瞬间,和大家一起分享吧~", 0, t, t);
    message.run();
    // Two world users picked by the user's id, so that a world greets the same way each time.
    auto greeters = c.prepare(
        "SELECT id FROM users WHERE is_world = 1 AND is_system = 0 AND id <> ? "
        "ORDER BY (rowid * 7919 + ?) % 997, id LIMIT 2");
    // The first 6 hex digits of the id's MD5 make a number below 16777216, which shifts the order
    // of the query. 997 is prime and doesn't divide 7919, so rowids less than 997 apart get
    // different sort keys; id settles any remaining tie.
    greeters.with(userId, int64_t(std::stoll(md5Hex(userId).substr(0, 6), nullptr, 16)));
    std::vector<std::string> ids;
    while (greeters.step()) ids.push_back(greeters.text(0));
    int64_t delay = 20;
    for (const auto& from : ids) {
        // Reset comes first in this loop because the statement has already run for the welcome.
        message.reset();
        // The delay also chooses the text: 20 / 20 is entry 1, due at t + 20, and 45 / 20 is entry
        // 2, due at t + 45. The remainder keeps the index in range should LIMIT be raised.
        message.with(from, userId, kGreetings[size_t(delay / 20) % kGreetings.size()], 1, t, t + delay);
        message.run();
        delay += 25;
    }
}

// Adds a person who signs up, as opposed to a generated one: is_world keeps its default 0, so
// greet won't pick them as a sender. An absent phone or password is passed on as an empty
// optional. A phone already taken violates UNIQUE and the insert fails. The password must arrive
// hashed, as it is stored unchanged. The user and the greetings are separate inserts, so a caller
// who wants both or neither holds a transaction on c.
std::string World::addUser(Connection& c, const std::string& nickname, const std::optional<std::string>& phone,
                           const std::optional<std::string>& passwordHash) {
    const int64_t t = now();
    std::string id = newId();
    c.prepare(
         "INSERT INTO users (id, nickname, phone, password, coins, created_at, last_active, city, latitude, "
         "longitude, age) VALUES (?, ?, ?, ?, ?, ?, ?, '上海市', 31.23, 121.47, 18)")
        .with(id, nickname, phone, passwordHash, kStartingCoins, t, t)
        .run();
    greet(c, id, t);
    return id;
}

}  // namespace standin
