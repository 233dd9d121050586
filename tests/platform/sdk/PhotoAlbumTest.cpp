#include "platform/sdk/PhotoAlbum.h"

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

}  // namespace
}  // namespace kit::sdk::test
