#include "platform/sdk/PhotoAlbum.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Files.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

class Picks : public ImagePickerControllerDelegate, public AlbumPickerDelegate, public MediaLibraryPickerDelegate {
public:
    void imagePickerController(ImagePickerController&, const ImagePickerInfo& i) override { images.push_back(i); }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    void albumPicker(AlbumPicker&, const AlbumItem* item, const Error* error) override {
        albumResults.push_back(item ? "item:" + item->name : error ? "error" : "nothing");
    }
    void albumPickerDidCancel(AlbumPicker&) override { ++cancels; }
    void mediaPicker(MediaLibraryPicker&, const std::vector<MediaItem>& items) override { songs.push_back(items); }
    void mediaPickerDidCancel(MediaLibraryPicker&) override { ++cancels; }

    std::vector<ImagePickerInfo> images;
    std::vector<std::string> albumResults;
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
        drain();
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
    drain();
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
    drain();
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
    drain();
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
    drain();
    EXPECT_EQ(picks->cancels, 2);
    EXPECT_TRUE(picks->images.empty());
}

TEST_F(PhotoAlbumTest, MoviesAreHandedOverAsACopy) {
    fillAlbum();
    auto picker = std::make_shared<ImagePickerController>();
    picker->delegate = picks;
    picker->mediaTypes = {kUTTypeMovie};
    picker->show();
    drain();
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
    for (PickerChoice choice : {PickerChoice::Oldest, PickerChoice::Nothing, PickerChoice::Cancel}) {
        pickerScript().choice = choice;
        picker->show();
        drain();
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
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].choices, (std::vector<std::string>{"c.mp4", "b.mov", "Cancel"}));
    presenter->choose(1);
    drain();
    EXPECT_EQ(picks->albumResults, std::vector<std::string>{"item:b.mov"});
}


// ---- the user's own folders ------------------------------------------------------------------

namespace fs = std::filesystem;

// A song, a picture and a video as their first bytes say.
const std::string kMp3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + std::string(200, 'x');
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
const std::string kMp4 = std::string("\x00\x00\x00\x18" "ftypisom", 12) + std::string(100, 'x');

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
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].choices, (std::vector<std::string>{"海边", "own", "Cancel"}));
    EXPECT_NE(presenter->pages[0].message.find(userDir("MUSIC")), std::string::npos) << presenter->pages[0].message;
    presenter->choose(0);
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
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].choices, (std::vector<std::string>{"trip.mp4", "Cancel"}));
    presenter->choose(0);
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
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    presenter->choose(0);
    ASSERT_TRUE(waitFor([&] { return !picks->images.empty(); }));
    EXPECT_TRUE(inDataRoot(picks->images[0].originalImage)) << picks->images[0].originalImage;
    EXPECT_EQ(kit::files::readFile(picks->images[0].originalImage).value_or(""), kPng);
}

TEST_F(UserFoldersTest, AnEmptyLibraryOrAlbumSaysWhereItLooked) {
    setPagePresenter(presenter);
    auto music = std::make_shared<MediaLibraryPicker>();
    music->delegate = picks;
    music->show();
    auto album = std::make_shared<AlbumPicker>();
    album->delegate = picks;
    album->show();
    drain();
    ASSERT_EQ(presenter->pages.size(), 2u);
    for (const auto& [page, folders] : {std::pair{presenter->pages[0], MusicLibrary::folders()},
                                        std::pair{presenter->pages[1], PhotoAlbum::folders()}}) {
        EXPECT_EQ(page.choices, std::vector<std::string>{"Cancel"});
        EXPECT_EQ(page.message.rfind("(empty)", 0), 0u) << page.message;
        for (const auto& folder : folders) EXPECT_NE(page.message.find(folder), std::string::npos) << page.message;
    }
}

// What a user's folder may hold: ten thousand files, an empty one, a sparse one of several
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

    // The listing's work is bounded: measured as this thread's CPU time, which a loaded
    // machine does not stretch (a file that held the walk, a pipe, would never return).
    auto cpuSeconds = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    setPagePresenter(presenter);
    auto picker = std::make_shared<MediaLibraryPicker>();
    picker->delegate = picks;
    const double start = cpuSeconds();
    picker->show();
    drain();
    EXPECT_LT(cpuSeconds() - start, 1.0);
    ASSERT_EQ(presenter->pages.size(), 1u);
    std::vector<std::string> choices = presenter->pages[0].choices;
    std::sort(choices.begin(), choices.end());
    EXPECT_EQ(choices, (std::vector<std::string>{"Cancel", "good", "notes"}))
        << "empty, huge, a pipe, looping links, too deep or above: left out";
    EXPECT_NE(presenter->pages[0].message.find("Skipped 4 file(s)"), std::string::npos) << presenter->pages[0].message;

    // A file that only says it is a song is refused with the reason, and the picker cancels.
    const StandInPage page = presenter->pages[0];
    const size_t notes = size_t(std::find(page.choices.begin(), page.choices.end(), "notes") - page.choices.begin());
    presenter->choose(notes);
    ASSERT_TRUE(waitFor([&] { return presenter->pages.size() == 2; }));
    EXPECT_EQ(presenter->pages[1].message, "\u201cnotes.mp3\u201d cannot be used: it is damaged or not a song file.");
    presenter->choose(0);
    drain();
    EXPECT_EQ(picks->cancels, 1);
    EXPECT_TRUE(picks->songs.empty());
    EXPECT_FALSE(fs::exists(fs::path(kit::files::dataRoot()) / "tmp" / "picks" / "notes.mp3"));

    // Ten thousand songs: the page lists the newest that fit and says how many there are.
    fs::remove_all(music / "many");
    fs::create_directories(music / "many");
    for (int i = 0; i < 10000; ++i) put(music / "many" / ("s" + std::to_string(i) + ".mp3"), "ID3");
    presenter->pages.clear();
    const double again = cpuSeconds();
    picker->show();
    drain();
    EXPECT_LT(cpuSeconds() - again, 1.0);
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].choices.size(), 7u);
    EXPECT_EQ(presenter->pages[0].message.rfind("10002 items, the newest 6 listed", 0), 0u) << presenter->pages[0].message;
}

}  // namespace
}  // namespace kit::sdk::test
