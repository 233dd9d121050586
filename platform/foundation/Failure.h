#pragma once
// Why an operation on the files of the data root or on the store failed, as one value, and
// what such an operation returns: its value, or that failure (Result). The files layer
// (kit::files: writing, copying, moving, making folders, reading, reading files put where
// anyone may have put anything, holding a folder, setting aside) and the store's openings
// (store::HeldDatabase::open, DBHelper::openFailure) return it; a caller reads the failure
// it was handed, never errno after the call nor the words of a reason.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kit::files {

struct Failure {
    // The causes a caller tells apart.
    enum class Kind {
        Other,         // none below: the system's error, or the step, says what
        Gone,          // nothing stands there (ENOENT)
        Link,          // a symbolic link, where none is followed (ELOOP)
        NotAFile,      // no regular file where one should be: a folder, a pipe, a socket, a device (EISDIR, ENXIO)
        TooLarge,      // past its budget, or past the size of a file the system allows (EFBIG)
        NoRoom,        // no room on the disk (ENOSPC, EDQUOT; SQLite's "database or disk is full")
        NoDescriptor,  // no file descriptor left (EMFILE, ENFILE)
        NoPermission,  // not allowed (EACCES, EPERM, EROFS)
        Busy,          // locked by another process (SQLite's SQLITE_BUSY, SQLITE_LOCKED)
        Damaged,       // not what the application writes (SQLite's SQLITE_CORRUPT, SQLITE_NOTADB)
    };
    Kind kind = Kind::Other;
    // The system's error (an errno value) when a call of the system failed; 0 when none did
    // (what stood there was refused for what it is: its kind says it).
    int error = 0;
    // The step that met it, in words for the log ("the temporary file beside … could not be
    // written", "…/quvela.db-shm is a folder, not a file of the database's").
    std::string step;

    // A failure of the system's error `error` met at `step`, of the kind that error tells.
    static Failure of(int error, std::string step);
    // The kind the system's error `error` tells (Other for one told apart by none).
    static Kind kindOf(int error);
    // "<step>: <the system's words for the error>" (the step alone without an error), as a
    // log line says it.
    std::string describe() const;
    bool operator==(const Failure&) const = default;
};

// What an operation that can fail came to: its value, or why not. True when it has its
// value; `*`, `->` and value() reach the value (only then), failure() the failure (only
// when there is no value). Result<> is that of an operation without a value.
template <class T = void>
class Result {
public:
    template <class U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Failure>)
    Result(U&& value) : value_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : value_(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return value_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(value_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(value_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(value_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    template <class U>
    T value_or(U&& other) const& {
        return has_value() ? std::get<0>(value_) : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    T value_or(U&& other) && {
        return has_value() ? std::get<0>(std::move(value_)) : static_cast<T>(std::forward<U>(other));
    }

    const Failure& failure() const {
        assert(!has_value());
        return std::get<1>(value_);
    }

    // Equal to a value when it has that value.
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Result>)
    friend bool operator==(const Result& result, const U& value) {
        return result.has_value() && std::get<0>(result.value_) == value;
    }

private:
    std::variant<T, Failure> value_;
};

template <>
class Result<void> {
public:
    Result() = default;  // done
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool has_value() const { return !failure_; }
    explicit operator bool() const { return has_value(); }
    const Failure& failure() const {
        assert(failure_);
        return *failure_;
    }

private:
    std::optional<Failure> failure_;
};

}  // namespace kit::files
