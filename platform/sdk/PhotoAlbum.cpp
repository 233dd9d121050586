#include "platform/sdk/PhotoAlbum.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace fs = std::filesystem;

namespace {

// A small plain picture (8 x 8, violet) for a camera with nothing else to show.
const unsigned char kPlainPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe8, 0x8a, 0xf9, 0x8a, 0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x4b, 0xba, 0x76,
    0xc1, 0x1d, 0x31, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::mutex g_albumMutex;
std::atomic<int> g_tempCounter{0};

PickerScript scriptFrom(const nlohmann::json& s) {
    PickerScript script;
    if (!s.is_object()) return script;
    std::string choice = detail::text(s, "choice", "");
    if (choice == "newest") script.choice = PickerChoice::Newest;
    if (choice == "oldest") script.choice = PickerChoice::Oldest;
    if (choice == "index") script.choice = PickerChoice::Index;
    if (choice == "cancel") script.choice = PickerChoice::Cancel;
    if (choice == "error") script.choice = PickerChoice::Error;
    if (choice == "nothing") script.choice = PickerChoice::Nothing;
    script.index = size_t(std::max(0.0, detail::number(s, "index", 0)));
    script.pickName = detail::text(s, "pickName", "");
    script.errorDescription = detail::text(s, "errorDescription", script.errorDescription);
    script.cameraAvailable = detail::flag(s, "cameraAvailable", script.cameraAvailable);
    script.frontCameraAvailable = detail::flag(s, "frontCameraAvailable", script.frontCameraAvailable);
    script.libraryAvailable = detail::flag(s, "libraryAvailable", script.libraryAvailable);
    script.cameraImagePath = detail::text(s, "cameraImagePath", "");
    script.delay = detail::number(s, "delay", 0);
    return script;
}

PickerScript& scriptStore() {
    // The script of the application context, from the settings at first use.
    struct Scripted {
        PickerScript script = scriptFrom(standInSection("album"));
    };
    return AppContext::current().get<Scripted>().script;
}

std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool isSong(const std::string& path) {
    std::string ext = lowerExtension(path);
    return ext == "mp3" || ext == "m4a" || ext == "aac" || ext == "wav" || ext == "caf";
}

double modificationTime(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

void setModificationTime(const std::string& path, double when) {
    struct timespec times[2];
    times[0].tv_sec = time_t(std::floor(when));
    times[0].tv_nsec = long((when - std::floor(when)) * 1e9);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string assetUrlFor(const std::string& name) {
    std::string ext = lowerExtension(name);
    return "assets-library://asset/asset." + ext + "?id=" + detail::percentEscape(name) + "&ext=" + ext;
}

struct Dated {
    std::string path;
    double date;
};

// Files of `dir` accepted by `keep`, oldest first (name breaks ties).
std::vector<Dated> datedFiles(const std::string& dir, bool (*keep)(const std::string&)) {
    std::vector<Dated> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::string path = entry.path().string();
        if (!keep(path)) continue;
        out.push_back({path, modificationTime(path)});
    }
    std::sort(out.begin(), out.end(), [](const Dated& a, const Dated& b) {
        return a.date != b.date ? a.date < b.date : a.path < b.path;
    });
    return out;
}

bool isAlbumFile(const std::string& path) { return PhotoAlbum::mediaTypeOfPath(path) != AlbumMediaTypeAny; }

// Copies `source` into `dir` under a free name, dated just after everything there.
std::optional<std::string> copyInDated(const std::string& source, const std::string& dir,
                                       const std::vector<Dated>& existing) {
    fs::path src(source);
    std::string stem = src.stem().string(), ext = src.extension().string();
    std::string name = src.filename().string();
    for (int n = 1; files::exists(dir + "/" + name); ++n) name = stem + "-" + std::to_string(n) + ext;
    std::string dest = dir + "/" + name;
    if (!files::copy(source, dest)) return std::nullopt;
    double when = Clock::now();
    for (const auto& d : existing) when = std::max(when, d.date + 0.001);
    setModificationTime(dest, when);
    return dest;
}

AlbumItem itemOf(const Dated& d) {
    AlbumItem item;
    item.path = d.path;
    item.name = fs::path(d.path).filename().string();
    item.assetURL = assetUrlFor(item.name);
    item.mediaType = PhotoAlbum::mediaTypeOfPath(d.path);
    item.creationDate = d.date;
    return item;
}

std::string tempCopy(const std::string& source, const std::string& ext) {
    std::string dir = files::tempPath();
    files::createFolder(dir);
    std::string dest = dir + "/standin-pick-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter) +
                       "." + ext;
    return files::copy(source, dest) ? dest : std::string();
}

// What the script picks from `items`: an index, or -1 (cancel), -2 (error), -3 (nothing).
template <class T, class NameOf>
long scriptedPick(const std::vector<T>& items, NameOf nameOf) {
    const PickerScript& script = scriptStore();
    if (!script.pickName.empty()) {
        for (size_t i = 0; i < items.size(); ++i)
            if (nameOf(items[i]) == script.pickName) return long(i);
        return -3;
    }
    switch (script.choice) {
    case PickerChoice::Cancel: return -1;
    case PickerChoice::Error: return -2;
    case PickerChoice::Nothing: return -3;
    case PickerChoice::Newest: return items.empty() ? -3 : long(items.size() - 1);
    case PickerChoice::Oldest: return items.empty() ? -3 : 0;
    case PickerChoice::Index: return script.index < items.size() ? long(script.index) : -3;
    }
    return -3;
}

// Runs `answer` with the pick: through a page listing `titles` (newest first) and
// "Cancel", or from the script.
void choose(const std::string& title, const std::vector<std::string>& titles, std::function<void(long)> answer,
            long scripted) {
    StandInPage page;
    page.sdk = "picker";
    page.title = title;
    page.message = titles.empty() ? "(empty)" : std::to_string(titles.size()) + " item(s)";
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) page.choices.push_back(*it);
    page.choices.push_back("Cancel");
    size_t count = titles.size();
    bool shown = detail::askPage(page, [answer, count](size_t choice) {
        answer(choice < count ? long(count - 1 - choice) : -1);
    });
    if (!shown) detail::onMain(scriptStore().delay, [answer, scripted] { answer(scripted); });
}

}  // namespace

PickerScript& pickerScript() { return scriptStore(); }

namespace detail {
void resetAlbum(const nlohmann::json& settings) { scriptStore() = scriptFrom(settings); }
}  // namespace detail

// ---- PhotoAlbum ----------------------------------------------------------------------

std::string PhotoAlbum::folder() {
    std::string path = files::dataRoot() + "/PhotoAlbum";
    files::createFolder(path);
    return path;
}

bool PhotoAlbum::isAvailable() { return pickerScript().libraryAvailable; }

int PhotoAlbum::mediaTypeOfPath(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "heic") return AlbumMediaTypeImage;
    if (ext == "mov" || ext == "mp4" || ext == "m4v") return AlbumMediaTypeVideo;
    return AlbumMediaTypeAny;
}

std::vector<AlbumItem> PhotoAlbum::items(int mediaType) {
    std::lock_guard lock(g_albumMutex);
    std::vector<AlbumItem> out;
    for (const auto& d : datedFiles(folder(), &isAlbumFile)) {
        AlbumItem item = itemOf(d);
        if (mediaType == AlbumMediaTypeAny || item.mediaType == mediaType) out.push_back(item);
    }
    return out;
}

std::optional<AlbumItem> PhotoAlbum::newestItem(int mediaType) {
    auto all = items(mediaType);
    if (all.empty()) return std::nullopt;
    return all.back();
}

std::optional<AlbumItem> PhotoAlbum::addItem(const std::string& sourcePath) {
    Record::add("album", "addItem", {{"path", sourcePath}});
    if (mediaTypeOfPath(sourcePath) == AlbumMediaTypeAny) return std::nullopt;
    std::lock_guard lock(g_albumMutex);
    std::string dir = folder();
    auto dest = copyInDated(sourcePath, dir, datedFiles(dir, &isAlbumFile));
    if (!dest) return std::nullopt;
    return itemOf({*dest, modificationTime(*dest)});
}

std::optional<AlbumItem> PhotoAlbum::itemForAssetURL(const std::string& assetURL) {
    if (assetURL.rfind("assets-library://", 0) != 0) return std::nullopt;
    std::string id = detail::queryOf(assetURL).value("id", std::string());
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return std::nullopt;
    for (const auto& item : items())
        if (item.name == id) return item;
    return std::nullopt;
}

std::string PhotoAlbum::pathForAssetURL(const std::string& assetURL) {
    if (assetURL.rfind("assets-library://", 0) == 0) {
        auto item = itemForAssetURL(assetURL);
        return item ? item->path : std::string();
    }
    if (assetURL.rfind("file://", 0) == 0) return detail::percentUnescape(assetURL.substr(7));
    return assetURL;
}

// ---- ImagePickerController -----------------------------------------------------------

bool ImagePickerController::isSourceTypeAvailable(int sourceType) {
    const PickerScript& script = pickerScript();
    if (sourceType == ImagePickerSourceTypeCamera) return script.cameraAvailable;
    if (sourceType == ImagePickerSourceTypePhotoLibrary || sourceType == ImagePickerSourceTypeSavedPhotosAlbum)
        return script.libraryAvailable;
    return false;
}

bool ImagePickerController::isCameraDeviceAvailable(int cameraDevice) {
    const PickerScript& script = pickerScript();
    if (!script.cameraAvailable) return false;
    return cameraDevice == ImagePickerCameraDeviceRear || script.frontCameraAvailable;
}

std::vector<std::string> ImagePickerController::availableMediaTypesForSourceType(int sourceType) {
    if (!isSourceTypeAvailable(sourceType)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

namespace {

ImagePickerInfo infoFor(const AlbumItem& item, bool allowsEditing) {
    ImagePickerInfo info;
    info.referenceURL = item.assetURL;
    if (item.mediaType == AlbumMediaTypeVideo) {
        // The real picker hands over a copy of the movie that the caller may delete.
        info.mediaType = kUTTypeMovie;
        info.mediaURL = tempCopy(item.path, lowerExtension(item.path));
    } else {
        info.mediaType = kUTTypeImage;
        info.originalImage = item.path;
        if (allowsEditing) info.editedImage = item.path;
    }
    return info;
}

// The camera's picture: the scripted file, else the newest album image, else a plain one.
std::string takePicture() {
    const PickerScript& script = pickerScript();
    std::string source = script.cameraImagePath;
    if (source.empty() || !files::exists(source)) {
        auto newest = PhotoAlbum::newestItem(AlbumMediaTypeImage);
        source = newest ? newest->path : std::string();
    }
    if (!source.empty()) return tempCopy(source, lowerExtension(source));
    std::string dir = files::tempPath();
    files::createFolder(dir);
    std::string dest = dir + "/standin-camera-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter) + ".png";
    files::writeFileAtomic(dest, std::string_view(reinterpret_cast<const char*>(kPlainPicture), sizeof kPlainPicture));
    return dest;
}

}  // namespace

void ImagePickerController::show() {
    Record::add("picker", "imagePicker.show",
                {{"sourceType", sourceType}, {"mediaTypes", mediaTypes}, {"cameraDevice", cameraDevice},
                 {"allowsEditing", allowsEditing}});
    std::weak_ptr<ImagePickerController> weak = self<ImagePickerController>();
    if (weak.expired()) return;  // must be owned by a shared_ptr
    shown_ = true;
    auto finish = [weak](std::optional<ImagePickerInfo> info) {
        auto picker = weak.lock();
        if (!picker) return;
        auto d = picker->delegate.lock();
        if (info) {
            Record::add("picker", "imagePicker.pick",
                        {{"mediaType", info->mediaType}, {"originalImage", info->originalImage},
                         {"mediaURL", info->mediaURL}, {"referenceURL", info->referenceURL}});
            if (d) d->imagePickerController(*picker, *info);
        } else {
            Record::add("picker", "imagePicker.cancel");
            if (d) d->imagePickerControllerDidCancel(*picker);
        }
    };
    bool wantImages = std::find(mediaTypes.begin(), mediaTypes.end(), kUTTypeImage) != mediaTypes.end();
    bool wantMovies = std::find(mediaTypes.begin(), mediaTypes.end(), kUTTypeMovie) != mediaTypes.end();
    if (!isSourceTypeAvailable(sourceType)) {
        detail::onMain(0, [finish] { finish(std::nullopt); });
        return;
    }
    if (sourceType == ImagePickerSourceTypeCamera) {
        bool allowEdit = allowsEditing;
        auto answer = [finish, wantImages, allowEdit](bool take) {
            if (!take || !wantImages) return finish(std::nullopt);
            ImagePickerInfo info;
            info.mediaType = kUTTypeImage;
            info.originalImage = takePicture();
            if (allowEdit) info.editedImage = info.originalImage;
            finish(info);
        };
        StandInPage page;
        page.sdk = "picker";
        page.title = "Stand-in: camera";
        page.message = cameraDevice == ImagePickerCameraDeviceFront ? "front camera" : "rear camera";
        page.choices = {"Take picture", "Cancel"};
        if (!detail::askPage(page, [answer](size_t choice) { answer(choice == 0); })) {
            PickerChoice c = pickerScript().choice;
            bool take = c != PickerChoice::Cancel && c != PickerChoice::Error && c != PickerChoice::Nothing;
            detail::onMain(pickerScript().delay, [answer, take] { answer(take); });
        }
        return;
    }
    std::vector<AlbumItem> list;
    for (const auto& item : PhotoAlbum::items()) {
        if ((item.mediaType == AlbumMediaTypeImage && wantImages) || (item.mediaType == AlbumMediaTypeVideo && wantMovies))
            list.push_back(item);
    }
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.name);
    long scripted = scriptedPick(list, [](const AlbumItem& i) { return i.name; });
    bool allowEdit = allowsEditing;
    choose("Stand-in: photo library", names, [finish, list, allowEdit](long index) {
        if (index < 0) return finish(std::nullopt);
        finish(infoFor(list[size_t(index)], allowEdit));
    }, scripted);
}

void ImagePickerController::dismiss() {
    Record::add("picker", "imagePicker.dismiss");
    shown_ = false;
}

// ---- AlbumPicker ---------------------------------------------------------------------

void AlbumPicker::show() {
    Record::add("picker", "albumPicker.show",
                {{"sourceType", sourceType}, {"mediaType", mediaType}, {"allowsEditing", allowsEditing},
                 {"videoMaximumDuration", videoMaximumDuration}, {"videoQualityType", videoQualityType}});
    std::weak_ptr<AlbumPicker> weak = self<AlbumPicker>();
    if (weak.expired()) return;
    // -1 cancel, -2 error, -3 nothing, else an index into `list`.
    auto answerWith = [weak](std::vector<AlbumItem> list) {
        return [weak, list](long index) {
            auto picker = weak.lock();
            if (!picker) return;
            auto d = picker->delegate.lock();
            if (index == -1) {
                Record::add("picker", "albumPicker.cancel");
                if (d) d->albumPickerDidCancel(*picker);
            } else if (index == -2) {
                Error error{"AlbumPickerErrorDomain", -1, pickerScript().errorDescription};
                Record::add("picker", "albumPicker.error", {{"description", error.description}});
                if (d) d->albumPicker(*picker, nullptr, &error);
            } else if (index < 0 || size_t(index) >= list.size()) {
                Record::add("picker", "albumPicker.nothing");
                if (d) d->albumPicker(*picker, nullptr, nullptr);
            } else {
                const AlbumItem& item = list[size_t(index)];
                Record::add("picker", "albumPicker.pick", {{"name", item.name}, {"assetURL", item.assetURL}});
                if (d) d->albumPicker(*picker, &item, nullptr);
            }
        };
    };
    if (!pickerScript().libraryAvailable) {
        detail::onMain(0, [answer = answerWith({})] { answer(-2); });
        return;
    }
    const PickerScript& script = pickerScript();
    if (sourceType == AlbumPickerSourceTypeNewest) {
        // No screen: the newest matching item, unless the script says otherwise.
        std::vector<AlbumItem> all = PhotoAlbum::items();
        std::vector<AlbumItem> list;
        for (const auto& item : all)
            if (mediaType == AlbumMediaTypeAny || item.mediaType == mediaType) list.push_back(item);
        long index = list.empty() ? -3 : long(list.size() - 1);
        if (script.choice == PickerChoice::Error) index = -2;
        if (script.choice == PickerChoice::Nothing) index = -3;
        detail::onMain(script.delay, [answer = answerWith(list), index] { answer(index); });
        return;
    }
    std::vector<AlbumItem> list;
    for (const auto& item : PhotoAlbum::items()) {
        bool matches = mediaType == AlbumMediaTypeAny || item.mediaType == mediaType;
        if (matches || item.name == script.pickName) list.push_back(item);
    }
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.name);
    long scripted = scriptedPick(list, [](const AlbumItem& i) { return i.name; });
    choose("Stand-in: photo album", names, answerWith(list), scripted);
}

void AlbumPicker::dismiss() { Record::add("picker", "albumPicker.dismiss"); }

// ---- MusicLibrary ----------------------------------------------------------------------

std::string MusicLibrary::folder() {
    std::string path = files::dataRoot() + "/MusicLibrary";
    files::createFolder(path);
    return path;
}

std::vector<MediaItem> MusicLibrary::items() {
    std::lock_guard lock(g_albumMutex);
    std::vector<MediaItem> out;
    for (const auto& d : datedFiles(folder(), &isSong)) {
        MediaItem item;
        item.title = fs::path(d.path).stem().string();
        item.assetURL = d.path;
        out.push_back(item);
    }
    return out;
}

std::optional<MediaItem> MusicLibrary::addItem(const std::string& sourcePath) {
    Record::add("music", "addItem", {{"path", sourcePath}});
    if (!isSong(sourcePath)) return std::nullopt;
    std::lock_guard lock(g_albumMutex);
    std::string dir = folder();
    auto dest = copyInDated(sourcePath, dir, datedFiles(dir, &isSong));
    if (!dest) return std::nullopt;
    MediaItem item;
    item.title = fs::path(*dest).stem().string();
    item.assetURL = *dest;
    return item;
}

// ---- MediaLibraryPicker ----------------------------------------------------------------

void MediaLibraryPicker::show() {
    Record::add("picker", "mediaPicker.show",
                {{"mediaTypes", mediaTypes}, {"allowsPickingMultipleItems", allowsPickingMultipleItems},
                 {"prompt", prompt}});
    std::weak_ptr<MediaLibraryPicker> weak = self<MediaLibraryPicker>();
    if (weak.expired()) return;
    std::vector<MediaItem> list = MusicLibrary::items();
    std::vector<std::string> titles;
    for (const auto& item : list) titles.push_back(item.title);
    long scripted = scriptedPick(list, [](const MediaItem& i) { return fs::path(i.assetURL).filename().string(); });
    choose("Stand-in: music library", titles, [weak, list](long index) {
        auto picker = weak.lock();
        if (!picker) return;
        auto d = picker->delegate.lock();
        if (index == -1) {
            Record::add("picker", "mediaPicker.cancel");
            if (d) d->mediaPickerDidCancel(*picker);
            return;
        }
        std::vector<MediaItem> picked;
        if (index >= 0 && size_t(index) < list.size()) picked.push_back(list[size_t(index)]);
        Record::add("picker", "mediaPicker.pick", {{"count", picked.size()}});
        if (d) d->mediaPicker(*picker, picked);
    }, scripted);
}

void MediaLibraryPicker::dismiss() { Record::add("picker", "mediaPicker.dismiss"); }

}  // namespace kit::sdk
