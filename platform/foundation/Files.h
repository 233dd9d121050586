#pragma once
// Files and folders under the data root. Every function may be called from any
// thread and never throws; failures come back as false, 0 or nullopt.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kit::files {

// $QUVELA_HOME, else $XDG_DATA_HOME/quvela, else ~/.local/share/quvela. Created on
// demand; read afresh on every call so that tests can point it elsewhere.
std::string dataRoot();
// <data root>/Library: the application's own documents folder.
std::string libraryPath();
// <data root>/Library/Caches and <data root>/tmp.
std::string cachesPath();
std::string tempPath();

// Creates `path` with intermediate folders; true when it exists afterwards.
bool createFolder(const std::string& path);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Removes a file or a folder with its contents; false when something was left.
bool remove(const std::string& path);
// A path read from a record, a database row, saved settings or a reply, resolved against
// the folder it belongs to: a relative path is taken below `folder` (never below the
// working directory); a path with a ".." part is refused, and so is one that, with every
// symbolic link resolved, does not lie strictly inside `folder` (itself resolved). The
// resolved path, or nullopt. What it names need not exist.
std::optional<std::string> resolveInside(const std::string& folder, const std::string& stored);
// True for an absolute path that lies inside the data root (resolveInside's rules): a
// file of the application's own, which it may replace or remove.
bool isInDataRoot(const std::string& path);
// Copies a file (into a folder `to`: under its own name there) or a folder with its
// contents, replacing what is there. A file is written under a temporary name beside
// the destination and renamed when complete, so a copy that fails (a full disk, a file
// size limit) leaves no partial file and the old destination as it was; a folder copy
// that fails leaves no new folder.
bool copy(const std::string& from, const std::string& to);
bool move(const std::string& from, const std::string& to);
// Size in bytes, 0 when missing.
uint64_t fileSize(const std::string& path);
// Sum of the sizes of every file below `path`.
uint64_t folderSize(const std::string& path);

// Reads the file in pieces of `chunk` bytes, handing each to `piece`, which returns
// false to stop. False when the file could not be opened or read. These readers take
// regular files only (links followed): a FIFO or a device is refused without waiting.
bool readChunks(const std::string& path, size_t chunk,
                const std::function<bool(const char* data, size_t size)>& piece);
// Reads at most `length` bytes from `offset`.
std::optional<std::string> readRange(const std::string& path, uint64_t offset, size_t length);
std::optional<std::string> readFile(const std::string& path);
// Reads a file put where anyone may have put anything: it must be a regular file (opened
// without blocking and without following a link in its last part, then checked with
// fstat: a FIFO, a device or a link is refused at once) of at most `maxBytes`. nullopt
// otherwise, with `why` (when given) saying what was wrong.
std::optional<std::string> readRegularFile(const std::string& path, uint64_t maxBytes, std::string* why = nullptr);
// Writes through a temporary file in the same folder ("<path>.tmp-<pid>-<n>"), fsync and
// rename: readers see the old or the new content, never half of it. The file is the
// user's alone unless another mode is asked for.
bool writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);
// Removes the temporary files that writeFileAtomic() left for `path` in processes that
// ended before renaming them (killed, say); those of running processes stay. The number
// removed.
size_t removeStaleTemporaries(const std::string& path);
// Narrows the mode of a file made before files were the user's alone to 0600.
void makePrivate(const std::string& path);

// Files outside the data root handed over to be read where they lie (the album's newest
// item, for its first picture; a camera's clip): the media layer opens them as it opens
// the application's own. A grant names the file that the path leads to when it is made
// (every link resolved then), for the application context in force; a path that leads
// nowhere grants nothing. isReadGranted() takes a path with every link resolved.
void grantRead(const std::string& path);
bool isReadGranted(const std::string& resolvedPath);

// Marks a path as excluded from backups (a user extended attribute). Best effort:
// never an error.
void excludeFromBackup(const std::string& path);

}  // namespace kit::files
