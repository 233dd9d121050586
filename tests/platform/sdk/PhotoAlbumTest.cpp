#include "platform/sdk/PhotoAlbum.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "platform/foundation/Files.h"
#include "tests/platform/sdk/SdkTestEnv.h"
#include "tests/support/UserFolder.h"

namespace kit::sdk::test {
namespace {

class Picks : public ImagePickerControllerDelegate, public AlbumPickerDelegate, public MediaLibraryPickerDelegate {
public:
    void imagePickerController(ImagePickerController&, const ImagePickerInfo& i) override { images.push_back(i); }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    void albumPicker(AlbumPicker&, const AlbumItem* item, const Error* error) override {
        albumResults.push_back(item ? "item:" + item->name : error ? "error" : "nothing");
        if (item) albumItems.push_back(*item);  // with the hold on its copy
    }
    void albumPickerDidCancel(AlbumPicker&) override { ++cancels; }
    void mediaPicker(MediaLibraryPicker&, const std::vector<MediaItem>& items) override { songs.push_back(items); }
    void mediaPickerDidCancel(MediaLibraryPicker&) override { ++cancels; }

    size_t answers() const { return images.size() + albumResults.size() + songs.size() + size_t(cancels); }

    std::vector<ImagePickerInfo> images;
    std::vector<std::string> albumResults;
    std::vector<AlbumItem> albumItems;
    std::vector<std::vector<MediaItem>> songs;
    int cancels = 0;
};

class PhotoAlbumTest : public SdkTestEnv {
protected:
    // A file outside the album to copy in.
    std::string source(const std::string& name, const std::string& content = "data") {
        std::string path = kit::files::dataRoot() + "/src/" + name;
        kit::files::createFolder(kit::files::dataRoot() + "/src");
        kit::files::writeFileAtomic(path, content);
        return path;
    }
    void fillAlbum() {
        ASSERT_TRUE(PhotoAlbum::addItem(source("b.mov")));
        advance(1);
        ASSERT_TRUE(PhotoAlbum::addItem(source("a.jpg")));
        advance(1);
        ASSERT_TRUE(PhotoAlbum::addItem(source("c.mp4")));
        advance(1);
        ASSERT_TRUE(PhotoAlbum::addItem(source("d.png")));
    }
    // Runs the main loop until the pickers gave `n` answers in all (they list on a worker).
    bool answered(size_t n) { return waitFor([&] { return picks->answers() >= n; }); }
    std::shared_ptr<Picks> picks = std::make_shared<Picks>();
};

TEST_F(PhotoAlbumTest, ItemsAreDatedInTheOrderTheyWereAdded) {
    fillAlbum();
    EXPECT_FALSE(PhotoAlbum::addItem(source("notes.txt"))) << "neither image nor video";
    auto all = PhotoAlbum::items();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "b.mov");
    EXPECT_EQ(PhotoAlbum::newestItem()->name, "d.png");
    EXPECT_EQ(PhotoAlbum::newestItem(AlbumMediaTypeVideo)->name, "c.mp4");
    EXPECT_EQ(PhotoAlbum::items(AlbumMediaTypeImage).size(), 2u);
    // Two items added at the same moment keep their order too.
    auto again = PhotoAlbum::addItem(source("a.jpg", "other"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "a-1.jpg");
    EXPECT_EQ(PhotoAlbum::newestItem()->name, "a-1.jpg");
}

TEST_F(PhotoAlbumTest, AssetAddressesAreNotFilePaths) {
    fillAlbum();
    auto video = *PhotoAlbum::newestItem(AlbumMediaTypeVideo);
    EXPECT_EQ(video.assetURL, "assets-library://asset/asset.mp4?id=c.mp4&ext=mp4");
    EXPECT_FALSE(kit::files::exists(video.assetURL));
    EXPECT_EQ(PhotoAlbum::pathForAssetURL(video.assetURL), video.path);
    EXPECT_EQ(PhotoAlbum::pathForAssetURL("assets-library://asset/asset.mp4?id=..%2Fsrc%2Fb.mov&ext=mov"), "")
        << "an id never leaves the album folder";
    EXPECT_EQ(PhotoAlbum::pathForAssetURL("/x/y.mov"), "/x/y.mov");
}

TEST_F(PhotoAlbumTest, AlbumPickerAnswersAsScripted) {
    struct Case {
        const char* name;
        int sourceType;
        PickerChoice choice;
        std::string pickName;
        bool filled;
        std::string result;  // "" = cancelled
    };
    for (const Case& c : {Case{"newest video, no screen", 8, PickerChoice::Newest, "", true, "item:c.mp4"},
                          Case{"empty album, no screen", 8, PickerChoice::Newest, "", false, "nothing"},
                          Case{"library: oldest video", 1, PickerChoice::Oldest, "", true, "item:b.mov"},
                          Case{"library: a photo picked", 1, PickerChoice::Newest, "a.jpg", true, "item:a.jpg"},
                          Case{"library: error", 1, PickerChoice::Error, "", true, "error"},
                          Case{"library: nothing", 1, PickerChoice::Nothing, "", true, "nothing"},
                          Case{"library: cancel", 1, PickerChoice::Cancel, "", true, ""}}) {
        resetStandIns();
        picks = std::make_shared<Picks>();
        kit::files::remove(PhotoAlbum::folder());
        if (c.filled) fillAlbum();
        pickerScript().choice = c.choice;
        pickerScript().pickName = c.pickName;
        auto picker = std::make_shared<AlbumPicker>();
        picker->mediaType = AlbumMediaTypeVideo;
        picker->sourceType = c.sourceType;
        picker->delegate = picks;
        picker->show();
        ASSERT_TRUE(answered(1)) << c.name;
        if (c.result.empty()) {
            EXPECT_EQ(picks->cancels, 1) << c.name;
            EXPECT_TRUE(picks->albumResults.empty()) << c.name;
        } else {
            EXPECT_EQ(picks->albumResults, std::vector<std::string>{c.result}) << c.name;
        }
    }
}

TEST_F(PhotoAlbumTest, ImagePickerFromTheLibraryAndTheCamera) {
    fillAlbum();
    auto picker = std::make_shared<ImagePickerController>();
    picker->delegate = picks;
    picker->sourceType = ImagePickerSourceTypePhotoLibrary;
    picker->allowsEditing = true;
    picker->show();
    ASSERT_TRUE(answered(1));
    ASSERT_EQ(picks->images.size(), 1u);
    EXPECT_EQ(picks->images[0].mediaType, kUTTypeImage);
    EXPECT_EQ(picks->images[0].originalImage, PhotoAlbum::newestItem(AlbumMediaTypeImage)->path)
        << "still images only: the newest image, not the newest item";
    EXPECT_EQ(picks->images[0].editedImage, picks->images[0].originalImage);

    picker->sourceType = ImagePickerSourceTypeCamera;
    picker->cameraDevice = ImagePickerCameraDeviceFront;
    picker->allowsEditing = false;
    pickerScript().cameraImagePath = source("shot.jpg", "jpeg bytes");
    picker->show();
    ASSERT_TRUE(answered(2));
    ASSERT_EQ(picks->images.size(), 2u);
    EXPECT_EQ(kit::files::readFile(picks->images[1].originalImage), "jpeg bytes");
    EXPECT_TRUE(picks->images[1].editedImage.empty());
    EXPECT_EQ(Record::last("picker", "imagePicker.show").args["cameraDevice"], ImagePickerCameraDeviceFront);
}

TEST_F(PhotoAlbumTest, CameraWithoutAnythingToShootGivesAPlainPicture) {
    auto picker = std::make_shared<ImagePickerController>();
    picker->delegate = picks;
    picker->sourceType = ImagePickerSourceTypeCamera;
    picker->show();
    ASSERT_TRUE(answered(1));
    ASSERT_EQ(picks->images.size(), 1u);
    auto bytes = kit::files::readFile(picks->images[0].originalImage);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->substr(1, 3), "PNG");
}

TEST_F(PhotoAlbumTest, UnavailableSourcesAndCancelEndInCancel) {
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceTypeCamera));
    pickerScript().cameraAvailable = false;
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceTypeCamera));
    EXPECT_FALSE(ImagePickerController::isCameraDeviceAvailable(ImagePickerCameraDeviceFront));
    auto picker = std::make_shared<ImagePickerController>();
    picker->delegate = picks;
    picker->sourceType = ImagePickerSourceTypeCamera;
    picker->show();
    pickerScript().choice = PickerChoice::Cancel;
    picker->sourceType = ImagePickerSourceTypePhotoLibrary;
    picker->show();
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(picks->cancels, 2);
    EXPECT_TRUE(picks->images.empty());
}

TEST_F(PhotoAlbumTest, MoviesAreHandedOverAsACopy) {
    fillAlbum();
    auto picker = std::make_shared<ImagePickerController>();
    picker->delegate = picks;
    picker->mediaTypes = {kUTTypeMovie};
    picker->show();
    ASSERT_TRUE(answered(1));
    ASSERT_EQ(picks->images.size(), 1u);
    EXPECT_EQ(picks->images[0].mediaType, kUTTypeMovie);
    EXPECT_NE(picks->images[0].mediaURL, PhotoAlbum::newestItem(AlbumMediaTypeVideo)->path);
    kit::files::remove(picks->images[0].mediaURL);
    EXPECT_EQ(PhotoAlbum::items(AlbumMediaTypeVideo).size(), 2u) << "removing the copy leaves the album alone";
}

TEST_F(PhotoAlbumTest, MusicPickerGivesOneSongNothingOrCancel) {
    ASSERT_TRUE(MusicLibrary::addItem(source("歌一.mp3")));
    advance(1);
    ASSERT_TRUE(MusicLibrary::addItem(source("song2.m4a")));
    EXPECT_FALSE(MusicLibrary::addItem(source("cover.jpg")));
    auto picker = std::make_shared<MediaLibraryPicker>();
    picker->delegate = picks;
    picker->prompt = "Choose song to add";
    size_t n = 0;
    for (PickerChoice choice : {PickerChoice::Oldest, PickerChoice::Nothing, PickerChoice::Cancel}) {
        pickerScript().choice = choice;
        picker->show();
        ASSERT_TRUE(answered(++n));
    }
    ASSERT_EQ(picks->songs.size(), 2u);
    ASSERT_EQ(picks->songs[0].size(), 1u);
    EXPECT_EQ(picks->songs[0][0].title, "歌一");
    EXPECT_TRUE(kit::files::exists(picks->songs[0][0].assetURL));
    EXPECT_TRUE(picks->songs[1].empty());
    EXPECT_EQ(picks->cancels, 1);
    EXPECT_EQ(Record::last("picker", "mediaPicker.show").args["prompt"], "Choose song to add");
}

TEST_F(PhotoAlbumTest, ThePickerPageListsItemsNewestFirst) {
    fillAlbum();
    auto presenter = std::make_shared<ScriptedPresenter>();
    setPagePresenter(presenter);
    auto picker = std::make_shared<AlbumPicker>();
    picker->delegate = picks;
    picker->show();
    ASSERT_TRUE(presenter->listed());
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].choices, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(presenter->rowTitles(), (std::vector<std::string>{"c.mp4", "b.mov"}));
    presenter->chooseRow(1);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(picks->albumResults, std::vector<std::string>{"item:b.mov"});
    presenter->pages.clear();
    picker->show();
    ASSERT_TRUE(presenter->listed());
    presenter->choose(0);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(picks->cancels, 1) << "Cancel";
}


// ---- the user's own folders ------------------------------------------------------------------

namespace fs = std::filesystem;

// A song, a picture and a video as their first bytes say.
const std::string kMp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(200, 'x');
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
const std::string kMp4 = std::string("\x00\x00\x00\x18" "ftypisom", 12) + std::string(100, 'x');

// The manual page names every kind of song the library takes, and no other.
TEST(MusicLibraryTypes, TheManualPageListsEverySongTypeTheLibraryTakes) {
    std::ifstream in(QV_MANUAL_PAGE);
    ASSERT_TRUE(in) << QV_MANUAL_PAGE;
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const auto at = page.find("the songs (");
    ASSERT_NE(at, std::string::npos);
    const std::string list = page.substr(at, page.find(')', at) - at);
    std::set<std::string> named;
    const std::regex ending(R"(\.([a-z0-9]+))");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), ending); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    const auto& types = MusicLibrary::songTypes();
    EXPECT_EQ(named, std::set<std::string>(types.begin(), types.end())) << list;
}

class UserFoldersTest : public PhotoAlbumTest {
protected:
    static void put(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string userDir(const char* name) { return userDirectory(name); }
    static bool inDataRoot(const std::string& path) {
        return path.rfind(fs::weakly_canonical(kit::files::dataRoot()).string() + "/", 0) == 0;
    }
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
};

TEST_F(UserFoldersTest, TheFoldersAreReadAsXdgUserDirReadsThem) {
    const std::string home = std::getenv("HOME");
    const fs::path config = fs::path(kit::files::dataRoot()) / "config2";
    fs::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct Case {
        const char* dirs;  // user-dirs.dirs ("" for none)
        std::string music;
    } cases[] = {
        {"", home + "/Music"},
        {"XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home + "/Tunes"},
        {"# comment\n  XDG_MUSIC_DIR=\"/srv/my \\\"songs\\\"/\"\n", "/srv/my \"songs\""},
        {"XDG_MUSIC_DIR=\"$HOME/\"\n", ""},  // the home folder: no music folder
        {"XDG_MUSIC_DIR=\"$HOME\"\n", ""},
        {"XDG_MUSIC_DIR=relative\nXDG_PICTURES_DIR=\"$HOME/P\"\n", home + "/Music"},
        {"XDG_MUSIC_DIR=\"unclosed\n", home + "/Music"},
        {"XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"\n", "/b"},
    };
    for (const auto& c : cases) {
        fs::remove(config / "user-dirs.dirs");
        if (*c.dirs) put(config / "user-dirs.dirs", c.dirs);
        EXPECT_EQ(userDirectory("MUSIC"), c.music) << c.dirs;
    }
    fs::remove(config / "user-dirs.dirs");
    EXPECT_EQ(userDirectory("PICTURES"), home + "/Pictures");
    EXPECT_EQ(userDirectory("VIDEOS"), home + "/Videos");
}

TEST_F(UserFoldersTest, TheLibraryAndTheAlbumListTheUsersFoldersAndHandOverCopies) {
    ASSERT_TRUE(MusicLibrary::addItem(source("own.mp3")));
    put(fs::path(userDir("MUSIC")) / "Album" / "海边.mp3", kMp3);
    put(fs::path(userDir("PICTURES")) / "sunset.png", kPng);
    put(fs::path(userDir("VIDEOS")) / "trip.mp4", kMp4);
    EXPECT_EQ(MusicLibrary::folders(), (std::vector<std::string>{MusicLibrary::folder(), userDir("MUSIC")}));
    EXPECT_EQ(PhotoAlbum::folders(),
              (std::vector<std::string>{PhotoAlbum::folder(), userDir("PICTURES"), userDir("VIDEOS")}));
    std::vector<std::string> titles;
    for (const auto& song : MusicLibrary::items()) titles.push_back(song.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"own", "海边"}));
    std::vector<std::string> names;
    for (const auto& item : PhotoAlbum::items()) names.push_back(item.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sunset.png", "trip.mp4"}));

    // A song of the user's folder comes to the caller as a copy in the data root.
    setPagePresenter(presenter);
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    music->show();
    ASSERT_TRUE(presenter->listed());
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->rowTitles(), (std::vector<std::string>{"海边", "own"}));
    const std::string summary = presenter->pages[0].list->summary();
    EXPECT_NE(summary.find("\n" + userDir("MUSIC")), std::string::npos) << summary;
    presenter->chooseRow(0);
    ASSERT_TRUE(waitFor([&] { return !picks->songs.empty(); }));
    ASSERT_EQ(picks->songs[0].size(), 1u);
    const std::string copy = picks->songs[0][0].assetURL;
    EXPECT_TRUE(inDataRoot(copy)) << copy;
    EXPECT_EQ(kit::files::readFile(copy).value_or(""), kMp3);
    EXPECT_EQ(picks->songs[0][0].title, "海边");

    // A video of the user's videos folder through the camera's album: a copy, and its
    // asset address names the copy.
    auto album = std::make_shared<AlbumPicker>();
    album->delegate = picks;
    album->mediaType = AlbumMediaTypeVideo;
    presenter->pages.clear();
    album->show();
    ASSERT_TRUE(presenter->listed());
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->rowTitles(), std::vector<std::string>{"trip.mp4"});
    presenter->chooseRow(0);
    ASSERT_TRUE(waitFor([&] { return !picks->albumResults.empty(); }));
    EXPECT_EQ(picks->albumResults, std::vector<std::string>{"item:trip.mp4"});
    const std::string picked = Record::last("picker", "albumPicker.pick").args["assetURL"];
    const std::string file = PhotoAlbum::pathForAssetURL(picked);
    EXPECT_TRUE(inDataRoot(file)) << picked << " -> " << file;
    EXPECT_EQ(kit::files::readFile(file).value_or(""), kMp4);

    // A picture through the image picker (the photo wall's album).
    auto images = std::make_shared<ImagePickerController>();
    images->delegate = picks;
    presenter->pages.clear();
    images->show();
    ASSERT_TRUE(presenter->listed());
    ASSERT_EQ(presenter->pages.size(), 1u);
    presenter->chooseRow(0);
    ASSERT_TRUE(waitFor([&] { return !picks->images.empty(); }));
    EXPECT_TRUE(inDataRoot(picks->images[0].originalImage)) << picks->images[0].originalImage;
    EXPECT_EQ(kit::files::readFile(picks->images[0].originalImage).value_or(""), kPng);
}

// The copies handed over: <data root>/tmp/picks.
size_t pickCopies() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(kit::files::dataRoot()) / "tmp" / "picks", ec))
        if (e.is_regular_file()) ++n;
    return n;
}

// The camera's album button shows the newest video's first picture: asking the album for
// it copies nothing, however often the camera opens and however the video changed.
TEST_F(UserFoldersTest, TheNewestItemIsHandedBackWithoutACopy) {
    const fs::path video = fs::path(userDir("VIDEOS")) / "trip.mp4";
    auto album = std::make_shared<AlbumPicker>();
    album->delegate = picks;
    album->mediaType = AlbumMediaTypeVideo;
    album->sourceType = AlbumPickerSourceTypeNewest;
    for (size_t i = 0; i < 5; ++i) {
        put(video, kMp4 + std::string(i + 1, 'y'));
        album->show();
        ASSERT_TRUE(waitFor([&] { return picks->albumResults.size() == i + 1; }));
    }
    EXPECT_EQ(picks->albumResults, std::vector<std::string>(5, "item:trip.mp4"));
    EXPECT_EQ(pickCopies(), 0u);
    // The user's file itself, which the media layer may read where it lies.
    const std::string handed = PhotoAlbum::pathForAssetURL(Record::last("picker", "albumPicker.pick").args["assetURL"]);
    EXPECT_EQ(handed, video.string());
    EXPECT_TRUE(kit::files::isReadGranted(fs::canonical(video).string()));
    EXPECT_FALSE(kit::files::isReadGranted(fs::canonical(kit::files::dataRoot()).string() + "/other.mp4"));
}

// A song picked twenty times, changed between the picks: one copy at most.
TEST_F(UserFoldersTest, TwentyPicksOfOneSongLeaveOneCopy) {
    const fs::path song = fs::path(userDir("MUSIC")) / "海边.mp3";
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    for (size_t i = 0; i < 20; ++i) {
        put(song, kMp3 + std::string(i + 1, 'y'));
        music->show();
        ASSERT_TRUE(waitFor([&] { return picks->songs.size() == i + 1; }));
        ASSERT_EQ(picks->songs[i].size(), 1u);
        EXPECT_EQ(kit::files::readFile(picks->songs[i][0].assetURL).value_or(""), kMp3 + std::string(i + 1, 'y'));
    }
    EXPECT_LE(pickCopies(), 1u);
}

// A changed file picked again replaces its one copy; a copy lives while it is held and
// goes with its last hold; what a start finds unheld goes; past the budget a pick is
// refused with the reason.
TEST_F(UserFoldersTest, APickedCopyLivesWhileItIsHeld) {
    const fs::path song = fs::path(userDir("MUSIC")) / "海边.mp3";
    put(song, kMp3);
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    music->show();
    ASSERT_TRUE(waitFor([&] { return picks->songs.size() == 1; }));
    ASSERT_EQ(picks->songs[0].size(), 1u);
    const std::string copy = picks->songs[0][0].assetURL;
    ASSERT_TRUE(picks->songs[0][0].hold);
    EXPECT_TRUE(fs::exists(copy));
    // Picked again while the first is still held: the same copy, one file.
    music->show();
    ASSERT_TRUE(waitFor([&] { return picks->songs.size() == 2; }));
    EXPECT_EQ(picks->songs[1][0].assetURL, copy);
    EXPECT_EQ(pickCopies(), 1u);
    // The first hold goes: the second keeps the file; the last one goes: the file goes.
    picks->songs[0].clear();
    EXPECT_TRUE(fs::exists(copy));
    picks->songs.clear();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(pickCopies(), 0u);

    // What an earlier run left (copies, a copy half written) goes at a start; a held copy stays.
    put(fs::path(PhotoAlbum::picksFolder()) / "0123456789abcdef-old.mp3", kMp3);
    put(fs::path(PhotoAlbum::picksFolder()) / "0123456789abcdef-old.mp3.tmp-1-2", "half");
    music->show();
    ASSERT_TRUE(waitFor([&] { return picks->songs.size() == 1; }));
    EXPECT_EQ(pickCopies(), 1u) << "the copies nobody holds make room for a pick";
    put(fs::path(PhotoAlbum::picksFolder()) / "0123456789abcdef-old.mp3", kMp3);
    EXPECT_EQ(PhotoAlbum::removeUnusedPicks(), 1u);
    EXPECT_TRUE(fs::exists(picks->songs[0][0].assetURL));

    // A video larger than what is left of the budget is refused with the reason.
    pickerScript().picksBudget = 1 << 20;
    put(fs::path(userDir("VIDEOS")) / "long.mp4", kMp4 + std::string(600 << 10, 'v'));
    put(fs::path(userDir("VIDEOS")) / "longer.mp4", kMp4 + std::string(500 << 10, 'v'));
    auto album = std::make_shared<AlbumPicker>();
    album->delegate = picks;
    pickerScript().pickName = "long.mp4";
    album->show();
    ASSERT_TRUE(waitFor([&] { return picks->albumResults.size() == 1; }));
    EXPECT_EQ(picks->albumResults[0], "item:long.mp4");
    pickerScript().pickName = "longer.mp4";
    album->show();
    ASSERT_TRUE(waitFor([&] { return picks->albumResults.size() == 2; }));
    EXPECT_EQ(picks->albumResults[1], "error");
    EXPECT_NE(Record::last("picker", "albumPicker.error").args["description"].get<std::string>().find("可用的空间共1 MB"),
              std::string::npos);
}

// What the last run left in the picks folder goes at a start, and nothing else: a link
// where tmp/ or tmp/picks should be, or a link in the picks folder, leads to a folder of
// the user's that keeps every file, nested too. The link goes as a link, and the next
// pick is copied into a folder of the application's own, never into the user's.
TEST_F(UserFoldersTest, UnusedPicksGoButNothingBehindALink) {
    const fs::path tmp = fs::path(kit::files::dataRoot()) / "tmp";
    const fs::path folder = tmp / "picks";
    const std::string old = "0123456789abcdef-old.mp3";
    struct Case {
        const char* what;
        std::function<void(const fs::path& user)> lay;
        size_t removed;
    } cases[] = {
        {"the copies of the last run",
         [&](const fs::path&) {
             put(folder / old, kMp3);
             put(folder / (old + ".tmp-1-2"), "half");
         },
         2},
        {"tmp/picks a link", [&](const fs::path& user) { fs::create_directories(tmp), fs::create_symlink(user, folder); }, 0},
        {"tmp/ a link", [&](const fs::path& user) { fs::create_symlink(user, tmp); }, 0},
        {"links in tmp/picks",
         [&](const fs::path& user) {
             put(folder / old, kMp3);
             fs::create_symlink(user / "notes.txt", folder / "0123456789abcdef-notes.mp3");
             fs::create_symlink(user / "sub", folder / "sub");
         },
         3},
    };
    put(fs::path(userDir("MUSIC")) / "海边.mp3", kMp3);
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::test::UserFolder user;
        user.put(old, kMp3);           // named as the application's copies are
        user.put("picks/" + old, kMp3);  // where tmp/picks would be with tmp/ a link
        fs::remove_all(tmp);
        c.lay(user.path());
        EXPECT_EQ(PhotoAlbum::removeUnusedPicks(), c.removed);
        EXPECT_EQ(user.contents(), user.made);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp)));
        EXPECT_TRUE(fs::is_empty(folder));

        picks->songs.clear();
        music->show();
        ASSERT_TRUE(waitFor([&] { return picks->songs.size() == 1; }));
        ASSERT_EQ(picks->songs[0].size(), 1u);
        EXPECT_EQ(fs::path(picks->songs[0][0].assetURL).parent_path(), folder);
        EXPECT_EQ(pickCopies(), 1u);
        EXPECT_EQ(user.contents(), user.made);
        picks->songs.clear();
        EXPECT_EQ(pickCopies(), 0u);
    }
}

// Every item can be reached: the page lists all of them, newest first, each with where it
// lies, so that two songs of one name are told apart; songs the media layer plays (.ogg,
// .flac) are among them, and what is left out is counted with the reason.
TEST_F(UserFoldersTest, ThePickersListEveryItemNewestFirst) {
    const fs::path music = userDir("MUSIC");
    const std::string kOgg = std::string("OggS", 4) + std::string(60, 'x');
    const std::string kFlac = std::string("fLaC", 4) + std::string(60, 'x');
    std::vector<std::string> expected;  // newest first
    for (int i = 0; i < 300; ++i) {
        const std::string name = "歌" + std::to_string(i);
        const char* ext = i % 3 == 0 ? ".ogg" : i % 3 == 1 ? ".flac" : ".mp3";
        const fs::path path = music / (i % 2 ? "Live" : "Studio") / (name + ext);
        put(path, i % 3 == 0 ? kOgg : i % 3 == 1 ? kFlac : kMp3);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1000 - i));
        expected.insert(expected.begin(), name);
    }
    // One name in two folders, the older in Studio.
    put(music / "Studio" / "同名.mp3", kMp3);
    fs::last_write_time(music / "Studio" / "同名.mp3", fs::file_time_type::clock::now() - std::chrono::hours(2000));
    put(music / "Live" / "同名.mp3", kMp3);
    fs::last_write_time(music / "Live" / "同名.mp3", fs::file_time_type::clock::now() - std::chrono::hours(1500));
    expected.push_back("同名");
    expected.push_back("同名");
    put(music / "cover.jpg", kPng);
    put(music / "notes.txt", "notes");
    put(music / "empty.mp3", "");

    setPagePresenter(presenter);
    auto picker = std::make_shared<MediaLibraryPicker>();
    picker->delegate = picks;
    picker->show();
    // The page shows at once; its rows come from a worker.
    ASSERT_EQ(presenter->pages.size(), 1u);
    const StandInPage page = presenter->pages[0];
    ASSERT_TRUE(page.list);
    EXPECT_FALSE(page.list->isFilled());
    ASSERT_TRUE(waitFor([&] { return page.list->isFilled(); }));
    const auto& rows = page.list->rows();
    std::vector<std::string> titles;
    for (const auto& row : rows) titles.push_back(row.title);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(rows[300].subtitle.substr(rows[300].subtitle.size() - 5), "/Live");
    EXPECT_EQ(rows[301].subtitle.substr(rows[301].subtitle.size() - 7), "/Studio");
    EXPECT_EQ(page.list->summary().rfind("302 songs, newest first", 0), 0u) << page.list->summary();
    EXPECT_NE(page.list->summary().find("Left out 3 files: 1 empty, 2 of other kinds."), std::string::npos)
        << page.list->summary();

    // The oldest song, the Studio one of the two of one name, is picked.
    presenter->choose(page.choices.size() + 301);
    ASSERT_TRUE(waitFor([&] { return picks->songs.size() == 1; }));
    ASSERT_EQ(picks->songs[0].size(), 1u);
    EXPECT_EQ(picks->songs[0][0].title, "同名");
    EXPECT_EQ(fs::path(picks->songs[0][0].folder).filename(), "Studio");
    EXPECT_TRUE(inDataRoot(picks->songs[0][0].assetURL));
}

// A page counts what it lists in words ("1 video", "2 songs", "1 file"), and its rows come
// from the listing's worker with what the search compares already made: the page builds
// nothing for its rows.
TEST_F(UserFoldersTest, ThePagesCountInWordsAndTheRowsComeWithTheirSearchKeys) {
    put(fs::path(userDir("VIDEOS")) / "Única.mp4", kMp4);
    put(fs::path(userDir("VIDEOS")) / "empty.mp4", "");
    put(fs::path(userDir("MUSIC")) / "Live" / "Bésame Mucho.mp3", kMp3);
    put(fs::path(userDir("MUSIC")) / "ΣΟΦΊΑ.mp3", kMp3);
    put(fs::path(userDir("MUSIC")) / "a" / "b" / "c" / "d" / "e" / "deep.mp3", kMp3);
    put(fs::path(userDir("MUSIC")) / "a" / "b" / "c" / "d" / "f" / "deep.mp3", kMp3);
    setPagePresenter(presenter);
    auto album = std::make_shared<AlbumPicker>();
    album->delegate = picks;
    album->mediaType = AlbumMediaTypeVideo;
    album->show();
    ASSERT_TRUE(presenter->listed());
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    music->show();
    ASSERT_TRUE(presenter->listed());
    ASSERT_EQ(presenter->pages.size(), 2u);
    const std::string videos = presenter->pages[0].list->summary();
    EXPECT_EQ(videos.rfind("1 video, newest first", 0), 0u) << videos;
    EXPECT_NE(videos.find("Left out 1 file: 1 empty."), std::string::npos) << videos;
    const std::string songs = presenter->pages[1].list->summary();
    EXPECT_EQ(songs.rfind("2 songs, newest first", 0), 0u) << songs;
    EXPECT_NE(songs.find("Not looked into: 2 folders more than 4 levels down."), std::string::npos) << songs;

    const auto& video = presenter->pages[0].list->rows().at(0);
    EXPECT_EQ(video.searchKey.rfind("unica.mp4\n", 0), 0u) << video.searchKey;
    for (const auto& row : presenter->pages[1].list->rows()) {
        const std::string title = row.title == "Bésame Mucho" ? "besame mucho" : "σοφια";
        std::string where = row.subtitle;  // a date and "~/Music/Live": ASCII
        for (char& c : where) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(row.searchKey, title + "\n" + where);
    }
}

TEST_F(UserFoldersTest, AnEmptyLibraryOrAlbumSaysWhereItLooked) {
    setPagePresenter(presenter);
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    music->show();
    ASSERT_TRUE(presenter->listed());
    auto album = std::make_shared<AlbumPicker>();
    album->delegate = picks;
    album->show();
    ASSERT_TRUE(presenter->listed());
    ASSERT_EQ(presenter->pages.size(), 2u);
    const std::string home = std::getenv("HOME");
    for (const auto& [page, folders] : {std::pair{presenter->pages[0], MusicLibrary::folders()},
                                        std::pair{presenter->pages[1], PhotoAlbum::folders()}}) {
        EXPECT_EQ(page.choices, std::vector<std::string>{"Cancel"});
        EXPECT_TRUE(page.list->rows().empty());
        const std::string& summary = page.list->summary();
        EXPECT_EQ(summary.rfind("(empty)", 0), 0u) << summary;
        for (std::string folder : folders) {
            if (folder.rfind(home + "/", 0) == 0) folder = "~" + folder.substr(home.size());
            EXPECT_NE(summary.find("\n" + folder), std::string::npos) << summary;
        }
    }
}

// What a user's folder may hold: ten thousand files, an empty one, a sparse one of several
// The photo wall's picker refuses a picture it cannot hand over in the application's
// language, on its page, and cancels: one that only says it is a picture, and one the
// room for picked files has no space for.
TEST_F(UserFoldersTest, ThePhotoPickersRefusalIsSaidInTheApplicationsLanguage) {
    put(fs::path(userDir("PICTURES")) / "fake.png", "not a picture at all");
    put(fs::path(userDir("PICTURES")) / "big.png", kPng);
    struct Case {
        const char* name;
        uint64_t budget;
        const char* refusal;
    };
    const Case cases[] = {
        {"fake.png", 64 << 20, "“fake.png”无法使用:文件已损坏,或不是图片文件"},
        {"big.png", 0, "“big.png”无法使用:已选取且仍在使用的文件占了0 MB,可用的空间共0 MB"},
    };
    setPagePresenter(presenter);
    int cancels = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pickerScript().picksBudget = c.budget;
        auto picker = std::make_shared<ImagePickerController>();
        picker->delegate = picks;
        picker->mediaTypes = {kUTTypeImage};
        presenter->pages.clear();
        picker->show();
        ASSERT_TRUE(presenter->listed());
        const std::vector<std::string> rows = presenter->rowTitles();
        const auto row = std::find(rows.begin(), rows.end(), c.name);
        ASSERT_NE(row, rows.end());
        presenter->chooseRow(size_t(row - rows.begin()));
        ASSERT_TRUE(waitFor([&] { return presenter->pages.size() == 2; }));
        EXPECT_EQ(presenter->pages[1].message, c.refusal);
        presenter->choose(0);
        ASSERT_TRUE(waitFor([&] { return picks->cancels == cancels + 1; }));
        ++cancels;
        EXPECT_TRUE(picks->images.empty());
    }
}

// GB, a file that only says it is a song, a pipe, links in a loop and a link to a folder
// above. The picker still answers at once, lists what fits and refuses what is bad.
TEST_F(UserFoldersTest, AHostileFolderLeavesThePickerAnswering) {
    const fs::path music = userDir("MUSIC");
    fs::create_directories(music / "many");
    for (int i = 0; i < 10000; ++i) std::ofstream(music / "many" / ("n" + std::to_string(i) + ".txt")) << "x";
    put(music / "empty.mp3", "");
    put(music / "huge.mp3", "");
    fs::resize_file(music / "huge.mp3", 5ull << 30);  // sparse: nothing is written
    put(music / "notes.mp3", "these are my notes, not a song");
    ASSERT_EQ(::mkfifo((music / "pipe.mp3").c_str(), 0600), 0);
    fs::create_symlink("loop-b.mp3", music / "loop-a.mp3");
    fs::create_symlink("loop-a.mp3", music / "loop-b.mp3");
    fs::create_symlink("..", music / "up");
    fs::create_directories(music / "deep" / "a" / "b" / "c" / "d" / "e");
    put(music / "deep" / "a" / "b" / "c" / "d" / "e" / "deep.mp3", kMp3);
    put(music / "good.mp3", kMp3);

    // The listing's work is bounded, and counted: each entry looked at once, the folders
    // opened once, the metadata read only of what may be a song, no file opened (a file
    // that held the walk, a pipe, would never return); no link to a folder followed. Its
    // budget of real time, which a loaded machine would reach, is far past that work.
    pickerScript().listingSeconds = 60;
    setPagePresenter(presenter);
    auto picker = std::make_shared<MediaLibraryPicker>();
    picker->delegate = picks;
    picker->show();
    ASSERT_TRUE(presenter->listed());
    // What the listing did: entries looked at, folders opened (the user's music folder,
    // "many", "deep" and four below it, not the fifth), files whose metadata it read.
    const auto work = [](size_t entries, size_t folders, size_t metadata) {
        return nlohmann::json{{"entries", entries}, {"folders", folders}, {"metadata", metadata}};
    };
    const auto done = [] {
        nlohmann::json args = Record::last("picker", "listed").args;
        args.erase("count");
        return args;
    };
    // 10000 + 9 entries of the music folder, 5 below "deep"; seven names of songs.
    EXPECT_EQ(done(), work(10014, 7, 7));
    ASSERT_EQ(presenter->pages.size(), 1u);
    std::vector<std::string> titles = presenter->rowTitles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"good", "notes"}))
        << "empty, huge, a pipe, looping links, too deep or above: left out";
    const std::string summary = presenter->pages[0].list->summary();
    EXPECT_NE(summary.find("Left out 10005 files: 1 empty, 1 too large, 3 unreadable, 10000 of other kinds."),
              std::string::npos) << summary;
    EXPECT_NE(summary.find("Not looked into: 1 folder more than 4 levels down."), std::string::npos) << summary;

    // A file that only says it is a song is refused with the reason, and the picker cancels.
    const std::vector<std::string> rows = presenter->rowTitles();
    presenter->chooseRow(size_t(std::find(rows.begin(), rows.end(), "notes") - rows.begin()));
    ASSERT_TRUE(waitFor([&] { return presenter->pages.size() == 2; }));
    EXPECT_EQ(presenter->pages[1].message, "“notes.mp3”无法使用:文件已损坏,或不是歌曲文件");
    presenter->choose(0);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(picks->cancels, 1);
    EXPECT_TRUE(picks->songs.empty());
    EXPECT_EQ(pickCopies(), 0u);

    // Ten thousand songs: every one is listed.
    fs::remove_all(music / "many");
    fs::create_directories(music / "many");
    for (int i = 0; i < 10000; ++i) put(music / "many" / ("s" + std::to_string(i) + ".mp3"), "ID3");
    presenter->pages.clear();
    picker->show();
    ASSERT_TRUE(presenter->listed());
    EXPECT_EQ(done(), work(10014, 7, 10007));
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->rowTitles().size(), 10002u);
    EXPECT_EQ(presenter->pages[0].list->summary().rfind("10002 songs, newest first", 0), 0u)
        << presenter->pages[0].list->summary();

    // Past its time the walk stops where it is, and says so.
    pickerScript().listingSeconds = 0;
    presenter->pages.clear();
    picker->show();
    ASSERT_TRUE(presenter->listed());
    EXPECT_EQ(done()["entries"], 1);
    EXPECT_NE(presenter->pages[0].list->summary().find("\nStopped looking after 20000 entries or 0 ms."),
              std::string::npos)
        << presenter->pages[0].list->summary();
}

}  // namespace
}  // namespace kit::sdk::test
