#pragma once
// Files and folders under the data root. Every function may be called from any
// thread and never throws. Those that make, copy, move, write, read a file put where anyone
// may have put anything, hold a folder or set aside return a Result: done (or their value),
// or why not as one value, a Failure (Failure.h): the system's error, the step that met it
// and the kind of cause a caller tells apart (no room, no descriptor left, a link in the
// way ...). The others answer false, 0 or nullopt.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Failure.h"

namespace kit::files {

// $QUVELA_HOME, else $XDG_DATA_HOME/quvela, else ~/.local/share/quvela. Created on
// demand; read afresh on every call so that tests can point it elsewhere.
std::string dataRoot();
// <data root>/Library: the application's own documents folder.
std::string libraryPath();
// <data root>/Library/Caches and <data root>/tmp.
std::string cachesPath();
std::string tempPath();

// Only what is the application's. Anyone may have put a symbolic link where a folder of
// the application's should be (tmp/picks leading to a folder of the user's, say), or
// mounted another file system there. Below the data root every function that makes,
// writes or removes walks the path part by part from the root: it never follows a link
// and never enters another file system (each folder's device and mount compared with
// those of the folder that holds it). Writing, a link standing where a folder should be
// is removed as a link (what it leads to is not touched; said on standard error, and kept
// for takeReplacedLinks()) and the folder made in its place; a mount is refused. Removing,
// a path through a link or a mount is refused. A refusal is said once a run for the link
// or the mount met, whatever path met it. The data root itself and the folders above it
// are taken as their paths name them; so is a path elsewhere, whose last part alone is
// not followed.

// Creates `path` with intermediate folders (below the data root as said above); done when
// it exists afterwards.
Result<> createFolder(const std::string& path);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Removes a file or a folder with its contents; false when something was left. A link is
// removed as a link; a folder is emptied through its own descriptor as sweep() does. A
// path that goes through a link or a mount below the data root is refused (false, said
// on standard error).
bool remove(const std::string& path);
// As remove(), for a file or a link only: a folder is refused (false).
bool removeFile(const std::string& path);

// An entry of a folder being swept, as it is (a link is not followed).
struct FolderEntry {
    enum class Kind { File, Folder, Link, Other };
    std::string name;
    Kind kind = Kind::Other;
    uint64_t size = 0;      // of a file
    double modified = 0;    // seconds since the epoch
};
// Removes the entries of the folder `folder` for which `keep` returns false (every entry
// when `keep` is empty), each by the handle of the folder opened, never by a path that a
// link could redirect: the folder is opened without following a link (a link standing
// there, or below the data root on the way to it, is not followed: nothing is removed, and
// it is said on standard error); each entry is looked at and removed relative to that
// descriptor (a file or a link by unlinkat; a folder opened in turn without following a
// link, emptied the same way and then removed). A folder swapped for a link between
// listing and removal is removed as a link. A folder on another file system (a mount) is
// neither swept nor entered: it stays with all it shows, said on standard error once a
// run. Folders nested deeper than 64 are left. The
// number of entries removed; `complete`, when given, false when an entry that was to go
// stayed or the folder could not be read.
size_t sweep(const std::string& folder, const std::function<bool(const FolderEntry&)>& keep,
             bool* complete = nullptr);
// A path read from a record, a database row, saved settings or a reply, resolved against
// the folder it belongs to: a relative path is taken below `folder` (never below the
// working directory); a path with a ".." part is refused, and so is one that, with every
// symbolic link resolved, does not lie strictly inside `folder` (itself resolved). The
// resolved path, or nullopt. What it names need not exist.
std::optional<std::string> resolveInside(const std::string& folder, const std::string& stored);
// True for an absolute path that lies inside the data root (resolveInside's rules): a
// file of the application's own, which it may replace or remove.
bool isInDataRoot(const std::string& path);
// The path below the data root ("Library/zaradorurud/clip.mp4") of an absolute path that
// lies strictly inside it as its parts name it (the root as configured, or with its links
// resolved; nothing below the root is resolved): the form in which a path of the
// application's is kept, so that a data root moved, copied or restored elsewhere keeps
// naming its own files. nullopt for any other path and for one with a "." or ".." part.
std::optional<std::string> pathBelowRoot(const std::string& path);
// The absolute path in the data root (as configured; nothing made) of a path below it.
std::string pathInRoot(const std::string& below);
// Copies a file (into a folder `to`: under its own name there) or a folder with its
// contents, replacing what is there. A file is written under a temporary name beside
// the destination and renamed when complete, so a copy that fails (a full disk, a file
// size limit) leaves no partial file and the old destination as it was; a folder copy
// that fails leaves no new folder. The file is written relative to its folder opened as
// said above, never through a link.
Result<> copy(const std::string& from, const std::string& to);
// Renames a file or folder (relative to the folders opened as said above); across file
// systems, copies it and removes the source.
Result<> move(const std::string& from, const std::string& to);
// Size in bytes, 0 when missing.
uint64_t fileSize(const std::string& path);
// Sum of the sizes of every file below `path`.
uint64_t folderSize(const std::string& path);

// Reads the file in pieces of `chunk` bytes, handing each to `piece`, which returns
// false to stop. Fails when the file could not be opened or read. These readers take
// regular files only (links followed): a FIFO or a device is refused without waiting
// (Failure::Kind::NotAFile).
Result<> readChunks(const std::string& path, size_t chunk,
                    const std::function<bool(const char* data, size_t size)>& piece);
// Reads at most `length` bytes from `offset`.
Result<std::string> readRange(const std::string& path, uint64_t offset, size_t length);
Result<std::string> readFile(const std::string& path);
// Reads a file put where anyone may have put anything: it must be a regular file (opened
// without blocking and without following a link in its last part, then checked with
// fstat: a FIFO, a device or a link is refused at once) of at most `maxBytes`. Otherwise
// the failure says what was wrong by its kind, its step the words for the log: Gone
// ("gone"), Link ("a symbolic link"), NotAFile ("not a regular file"), TooLarge ("too
// large"), each with no system error; or a failure of the system ("unreadable", with the
// system's error, of the kind it tells: NoDescriptor, NoPermission ...).
Result<std::string> readRegularFile(const std::string& path, uint64_t maxBytes);
// Writes through a temporary file in the same folder ("<path>.tmp-<pid>-<n>"), fsync and
// rename: readers see the old or the new content, never half of it. The folder is opened
// as said above and the file written and renamed relative to it (openat, renameat): a
// folder swapped for a link between the check and the write cannot move the file. The file is the
// user's alone unless another mode is asked for. Done once written, else why not: the
// system's error and the step that met it ("Library/wallet is not a folder", "the temporary
// file ... could not be written").
Result<> writeFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600);
// Removes the temporary files that writeFileAtomic() left for `path` in processes that
// ended before renaming them (killed, say); those of running processes stay. The number
// removed.
size_t removeStaleTemporaries(const std::string& path);
// Narrows the mode of a file made before files were the user's alone to 0600. The file is
// changed by its descriptor, opened from the folder that holds it (below the data root
// walked as said above: nothing through a link or in a mount) without following a link in
// its last part: a link standing there, or on the way, changes nothing (said once a run).
void makePrivate(const std::string& path);

// Files outside the data root handed over to be read where they lie (the album's newest
// item, for its first picture; a camera's clip): the media layer opens them as it opens
// the application's own. A grant names the file that the path leads to when it is made
// (every link resolved then), for the application context in force; a path that leads
// nowhere grants nothing. isReadGranted() takes a path with every link resolved.
void grantRead(const std::string& path);
bool isReadGranted(const std::string& resolvedPath);

// A folder of the application's held open, made as createFolder() makes it, for a writer
// that opens its files by a path (a media muxer, SQLite): pathOf() names a file in this
// very folder through the descriptor held ("/proc/self/fd/<n>/<name>"), whatever is
// swapped in the data root meanwhile; isAt() tells whether a path still names it.
class HeldFolder {
public:
    // The folder `path` made and held, or why it cannot be.
    static Result<HeldFolder> open(const std::string& path);
    HeldFolder() = default;  // holds nothing
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool valid() const { return fd_ >= 0; }
    std::string pathOf(const std::string& name) const;  // "" when not valid
    bool isAt(const std::string& path) const;
    // A file of the application's is never a link: a symbolic link standing at `name` in
    // this folder is removed as a link (what it leads to is not touched; said on standard
    // error, and kept for takeReplacedLinks() as a file when the folder lies in the data
    // root). True when one was removed. The caller keeps anyone else who may make the file
    // from doing so meanwhile (the link is looked at, then removed by its name).
    bool removeLinkAt(const std::string& name) const;
    // The file `name` of this very folder (a name, no '/'), read, written or removed
    // relative to the descriptor held, as readRegularFile(), writeFileAtomic() and
    // removeFile() do by a path: the folder is not walked to again, whatever is swapped in
    // the data root meanwhile. Not valid: nothing read or written (a failure of EBADF) nor
    // removed; a name that is no plain name of the folder is refused so too (EINVAL).
    Result<std::string> readRegularFile(const std::string& name, uint64_t maxBytes) const;
    Result<> writeAtomic(const std::string& name, std::string_view data, unsigned mode = 0600) const;
    bool removeFile(const std::string& name) const;

private:
    HeldFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::string path_;  // as it was given
};

// For tests, which count the work: how often a folder of the data root was reached by a
// walk from the root (every folder made, held, and every file written, moved, removed or
// changed below the root opens the folders on its way so), by the folder reached
// ("Library/quveladb"; "" for the root itself), in this process so far; and the number of
// walks the calling thread made.
std::map<std::string, uint64_t> walksFromRootForTesting();
uint64_t walksFromRootOfThisThreadForTesting();
// For tests, which cannot always mount: the folder `folder` (as it is now) is taken to
// lie on another file system than the folder that holds it, as a mount there would, for
// the application context in force.
void takeAsMountForTesting(const std::string& folder);
// For tests, which cannot always fill a disk: the files written below `folder` (by
// writeFileAtomic() or copy()) fail with `error` as their bytes are
// written, as on a disk with no room (ENOSPC), for the application context in force; an
// `error` of 0 lets them through again.
void failWritesForTesting(const std::string& folder, int error);

// The user extended attribute that marks a file or a folder excluded from backups.
inline constexpr char kExcludeFromBackupAttribute[] = "user.quvela.exclude-from-backup";
// Marks a regular file or a folder excluded from backups, by its descriptor opened as
// makePrivate() opens it (never through a link; a mounted folder is not marked); true when
// the mark was set (not every file system takes user attributes).
bool excludeFromBackup(const std::string& path);

// ---- What the application sets aside --------------------------------------------------
//
// One rule for everything the application moves out of its way rather than removing it:
// a damaged file (the store's database or journal, the keychain, a preferences file, a
// kept payments' file once the user was told of it), a kept payments' file that cannot be
// read back while the user is still to be told, and what is no plain file at a name
// beside the database. What stands at a name is renamed in its own folder (never through
// a link, never across a file system) to "<file>.<word>-n<number>": the word says why
// (AsideKind), and the number is one more than that of any name of that file and word
// present, so that the names rank what was set aside in the order in which the
// application set it aside, whatever the clock said meanwhile. Names an earlier build
// gave, "<file>.<word>-<time>" and "<file>.<word>-<time>-<n>", are the same file's and
// word's too, ranked older than every numbered one (among themselves by time, then n).
//
// A database's log and index ("-wal", "-shm": what SQLite keeps beside a file) go with it:
// moved along when they stand beside what is set aside, removed with what is removed.
// Of each file and word the newest kAsideKept are kept. The older ones (anything of such
// a name: a symbolic link as a link, a folder with all it holds; their log and index) are
// removed by the handle of the folder (as sweep() removes: nothing through a link,
// nothing in a mount), except
// what the run of the context in force set aside itself, judged by the identity of what
// stands there (its device and inode), never by its name: a run never removes what it
// set aside, whatever names others gave meanwhile. One set-aside at a time in the process.
enum class AsideKind {
    Damaged,   // "corrupt": kept for inspection
    Unread,    // "unread": a kept payments' file the user is still to be told of
    InTheWay,  // "set-aside": no plain file, where a file of the application's should be
};
inline constexpr size_t kAsideKept = 3;
// "corrupt", "unread", "set-aside".
const char* asideWord(AsideKind kind);

// What a set-aside came to.
struct SetAside {
    std::string name;    // the name it got in its folder
    size_t removed = 0;  // older ones of its file and word removed to keep the bound
};
// Sets aside, for the file `file` (a path), what stands at `from`, a name in the same
// folder (`file`'s own name when empty: the file itself), with its log and index; then
// keeps the bound of `file` and `kind`. The log says what was removed. The folder is
// reached as remove() reaches it (below the data root from the root, never through a link
// or into a mount). Fails when nothing was moved (Failure::Kind::Gone: nothing stood there).
Result<SetAside> setAside(const std::string& file, AsideKind kind, const std::string& from = {});
// The same for the file `name` of a folder held open (a name in it, never a path);
// `shownAs` is the folder's path as the log names it.
Result<SetAside> setAside(const HeldFolder& folder, const std::string& shownAs, const std::string& name,
                          AsideKind kind);

// An entry set aside, by its name in the folder and its identity when listed.
struct AsideEntry {
    std::string name;
    uint64_t device = 0, inode = 0;
    bool operator==(const AsideEntry&) const = default;
};
// What is set aside of `kind` for the file `file` (a symbolic link too), newest first, at
// most `most`: found by one reading of the names of its whole folder (each entry looked
// at only when its name is such a name), however many other entries the folder holds.
std::vector<AsideEntry> setAsideOf(const std::string& file, AsideKind kind, size_t most);
// The identity of what stands at `path` (not followed), as an entry of its folder.
std::optional<AsideEntry> asideEntryAt(const std::string& path);

// For tests, which cannot always make a folder the user cannot write (they may run as
// root): the set-asides in `folder` (as it is named) fail with `error` (EACCES, EROFS) as
// their rename would, for the application context in force; an `error` of 0 lets them
// through again.
void failSetAsideForTesting(const std::string& folder, int error);

// A symbolic link that stood where a folder of the application's should be, removed as a
// link for the folder made in its place (see above), or where a file of the application's
// should be (HeldFolder::removeLinkAt: nothing is made in its place): its path below the
// data root ("Library/quveladb", "Library/quveladb/quvela.db-wal") and what the link led
// to, as it read.
struct ReplacedLink {
    std::string path;
    std::string target;
    bool file = false;  // a file's link, not a folder's
};
// The links replaced in the run of the context in force that no one has taken yet, oldest
// first; each path is kept once a run, at most 64 of them. Any thread.
std::vector<ReplacedLink> takeReplacedLinks();
// Posted (kit::NotificationCenter, main thread) after a link was replaced.
inline constexpr char kLinkReplacedNotification[] = "kit.files.linkReplaced";

}  // namespace kit::files
