#pragma once
// Stand-ins of the photo album, the music library and their pickers.
//
// The photo album is the folder <data root>/PhotoAlbum together with the user's own
// pictures and videos folders as the desktop names them (the XDG user directories
// PICTURES and VIDEOS of user-dirs.dirs, else ~/Pictures and ~/Videos): every image
// (.jpg, .jpeg, .png, .gif, .heic) and video (.mov, .mp4, .m4v) file there is an album
// item, dated by its modification time; addItem() copies a file into the data root's
// folder, dated now on the clock. An item has an asset address
// ("assets-library://asset/asset.<ext>?id=<name>&ext=<ext>", with "&folder=pictures" or
// "videos" and the path below that folder for the user's files) that is not a file path,
// so that removing "its file" through the file manager leaves the album alone;
// pathForAssetURL() gives the file to read.
// The music library is the folder <data root>/MusicLibrary together with the user's
// music folder (XDG MUSIC, else ~/Music): .mp3, .m4a, .aac, .wav, .caf, .ogg and .flac
// files; the title is the file name without extension.
//
// What lies in the user's folders is outside input. A listing runs on a worker, looks a
// few folders deep, at most 20000 entries and half a second, reads no file (only folders
// and metadata), follows links to files but never to folders (no loops), and leaves out
// empty files, files over the kind's limit (songs 200 MB, pictures 50 MB, videos 2 GB),
// files it cannot read and files of other kinds, saying how many for each reason.
//
// A file of the user's folders that is picked is checked (a plain file, within the
// limit, its first bytes what its name says) and handed over as a copy in the data root
// (<data root>/tmp/picks, written under a temporary name and renamed when complete, on
// a worker), so that media code opens only files of the application's folders; a file
// that fails is refused with the reason (an error for the album picker, a page and a
// cancel for the others). A copy comes with a hold (`PickHold`): it stays while someone
// keeps a hold on it and is removed with the last one. There is one copy per picked file
// at most (a file picked again, changed or not, is copied over its old copy), the
// copies together stay within a budget (a pick past it is refused), and
// removeUnusedPicks() (a start) removes every copy nobody holds.
// The album's newest item (what the camera's album button shows) is handed back where
// it lies, not copied: after the same checks it is granted to be read in place
// (kit::files::grantRead), so that a thumbnail can be made from it.
//
// The pickers answer on the main thread with an item, an error, "nothing" or cancel:
// through a stand-in list page when a page presenter is installed (shown at once, its
// rows, newest first, filled in when the listing is done), otherwise as the picker
// script says. There is no camera: the stand-in camera "takes" the scripted image (or
// the newest album image, or a small plain picture).
// Pickers are not view controllers here: the caller configures one, calls show(),
// and calls dismiss() when done with it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/sdk/StandIn.h"

namespace kit::sdk {

// A picked file's copy in <data root>/tmp/picks, kept while a hold on it is.
struct PickedCopy;
using PickHold = std::shared_ptr<const PickedCopy>;

// The user's folder of `name` ("MUSIC", "PICTURES", "VIDEOS") as `xdg-user-dir NAME`
// gives it: the XDG_<NAME>_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config), else
// ~/Music, ~/Pictures, ~/Videos; "" when it is the home folder itself (the desktop's
// way of saying there is none).
std::string userDirectory(const std::string& name);

// ---- photo album ---------------------------------------------------------------------

enum AlbumMediaType {
    AlbumMediaTypeAny = 0,
    AlbumMediaTypeImage = 1,
    AlbumMediaTypeVideo = 2,
};

struct AlbumItem {
    std::string name;      // file name in the album folder
    std::string path;      // the file to read
    std::string assetURL;  // the album's own address of the item
    int mediaType = AlbumMediaTypeImage;
    double creationDate = 0;  // seconds since 1970
    PickHold hold;            // a picked copy: keep it while reading `path`
};

class PhotoAlbum {
public:
    static std::string folder();
    // Where items are looked for: folder(), then the user's pictures and videos folders.
    static std::vector<std::string> folders();
    static bool isAvailable();
    // Items of a type (any when 0), oldest first.
    static std::vector<AlbumItem> items(int mediaType = AlbumMediaTypeAny);
    static std::optional<AlbumItem> newestItem(int mediaType = AlbumMediaTypeAny);
    // Copies `sourcePath` into the album, dated now; nullopt when it is no image or
    // video or cannot be copied.
    static std::optional<AlbumItem> addItem(const std::string& sourcePath);
    static std::optional<AlbumItem> itemForAssetURL(const std::string& assetURL);
    // The file behind an asset address; the path itself for a plain path; "" when
    // there is no such item.
    static std::string pathForAssetURL(const std::string& assetURL);
    static int mediaTypeOfPath(const std::string& path);
    // Removes the copies in <data root>/tmp/picks that nobody holds (what a start finds
    // there, what a run that ended left); the number removed. Any thread. Nothing behind
    // a link goes (kit::files::sweep).
    static size_t removeUnusedPicks();
    // The folder of the copies handed over; a link standing where it or tmp/ should be
    // is removed as a link and the folder made (kit::files::createFolder).
    static std::string picksFolder();
};

// ---- image picker ------------------------------------------------------------------

enum ImagePickerSourceType {
    ImagePickerSourceTypePhotoLibrary = 0,
    ImagePickerSourceTypeCamera = 1,
    ImagePickerSourceTypeSavedPhotosAlbum = 2,
};

enum ImagePickerCameraDevice {
    ImagePickerCameraDeviceRear = 0,
    ImagePickerCameraDeviceFront = 1,
};

constexpr const char* kUTTypeImage = "public.image";
constexpr const char* kUTTypeMovie = "public.movie";

// What a picker hands back: the file of the picked image or movie.
struct ImagePickerInfo {
    std::string mediaType;      // kUTTypeImage or kUTTypeMovie
    std::string originalImage;  // image file (images)
    std::string editedImage;    // the same file when editing is allowed
    std::string mediaURL;       // movie file (movies)
    std::string referenceURL;   // the album item's asset address (library picks)
    PickHold hold;              // a picked copy: keep it while reading the file
};

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerController(ImagePickerController& picker, const ImagePickerInfo& info) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) {}
};

class ImagePickerController : public Object {
public:
    static bool isSourceTypeAvailable(int sourceType);
    static bool isCameraDeviceAvailable(int cameraDevice);
    static std::vector<std::string> availableMediaTypesForSourceType(int sourceType);

    int sourceType = ImagePickerSourceTypePhotoLibrary;
    std::vector<std::string> mediaTypes{kUTTypeImage};
    int cameraDevice = ImagePickerCameraDeviceRear;
    bool allowsEditing = false;
    double videoMaximumDuration = 600;
    int videoQuality = 1;
    std::weak_ptr<ImagePickerControllerDelegate> delegate;

    void show();
    void dismiss();
    bool isShown() const { return shown_; }

    std::string className() const override { return "ImagePickerController"; }

private:
    bool shown_ = false;
};

// ---- album picker (the ready-made media picker) ------------------------------------

enum AlbumPickerSourceType {
    AlbumPickerSourceTypeLibrary = 1,  // the user chooses on the picker's screen
    AlbumPickerSourceTypeNewest = 8,   // the newest item, handed back without a screen
};

// The album picker's errors (domain kAlbumPickerErrorDomain), each with its description.
inline constexpr const char kAlbumPickerErrorDomain[] = "AlbumPickerErrorDomain";
enum AlbumPickerError : int64_t {
    AlbumPickerErrorAlbum = -1,       // the album cannot be read
    AlbumPickerErrorRefused = -2,     // the picked file cannot be used (gone, too large, no room)
    AlbumPickerErrorUnreadable = -3,  // the picked file is empty, damaged or not what its name says
};

class AlbumPicker;

class AlbumPickerDelegate {
public:
    virtual ~AlbumPickerDelegate() = default;
    // An item, or an error, or neither (nothing to hand back).
    virtual void albumPicker(AlbumPicker& picker, const AlbumItem* item, const Error* error) {}
    virtual void albumPickerDidCancel(AlbumPicker& picker) {}
};

class AlbumPicker : public Object {
public:
    int mediaType = AlbumMediaTypeVideo;
    int sourceType = AlbumPickerSourceTypeLibrary;
    bool allowsEditing = false;
    double videoMaximumDuration = 0;
    int videoQualityType = 1;
    std::weak_ptr<AlbumPickerDelegate> delegate;

    void show();
    void dismiss();

    std::string className() const override { return "AlbumPicker"; }
};

// ---- music library and its picker ----------------------------------------------------

struct MediaItem {
    std::string title;
    std::string artist;
    std::string assetURL;  // the song file
    double playbackDuration = 0;
    std::string folder;    // where it lies ("~/Music/Live"; the library's own: "")
    PickHold hold;         // a picked copy: keep it while reading `assetURL`
};

class MusicLibrary {
public:
    // The endings of the song files it takes, without the dot ("mp3", ...; any case).
    static const std::vector<std::string>& songTypes();
    static std::string folder();
    // Where songs are looked for: folder(), then the user's music folder.
    static std::vector<std::string> folders();
    // Songs, oldest first.
    static std::vector<MediaItem> items();
    static std::optional<MediaItem> addItem(const std::string& sourcePath);
};

enum MediaType {
    MediaTypeMusic = 1,
};

class MediaLibraryPicker;

class MediaLibraryPickerDelegate {
public:
    virtual ~MediaLibraryPickerDelegate() = default;
    virtual void mediaPicker(MediaLibraryPicker& mediaPicker, const std::vector<MediaItem>& mediaItemCollection) {}
    virtual void mediaPickerDidCancel(MediaLibraryPicker& mediaPicker) {}
};

class MediaLibraryPicker : public Object {
public:
    int mediaTypes = MediaTypeMusic;
    bool allowsPickingMultipleItems = false;
    std::string prompt;
    std::weak_ptr<MediaLibraryPickerDelegate> delegate;

    void show();
    void dismiss();

    std::string className() const override { return "MediaLibraryPicker"; }
};

// ---- script ----------------------------------------------------------------------

enum class PickerChoice {
    Newest,   // the newest matching item
    Oldest,   // the oldest matching item
    Index,    // the item at `index` (oldest first)
    Cancel,   // the user cancels
    Error,    // the album cannot be read (album picker; the others cancel)
    Nothing,  // nothing comes back (album picker: neither item nor error; music: no items)
};

struct PickerScript {
    PickerChoice choice = PickerChoice::Newest;
    size_t index = 0;
    std::string pickName;  // when set: the item of this file name (any type), else nothing
                           // (or of this path below its folder: "Live/song.mp3")
    std::string errorDescription = "无法读取相册";
    bool cameraAvailable = true;
    bool frontCameraAvailable = true;
    bool libraryAvailable = true;
    std::string cameraImagePath;  // what the camera takes; "" for the newest album image
    double delay = 0;
    uint64_t picksBudget = uint64_t(3072) << 20;  // bytes the copies handed over may take together
    double listingSeconds = 0.5;  // real time one listing of the folders may take
};

PickerScript& pickerScript();

}  // namespace kit::sdk
