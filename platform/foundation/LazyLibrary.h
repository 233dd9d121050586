#pragma once
// A shared library the programs do not link, opened when first needed: its functions are
// looked up once into a table of function pointers (the slots), so that a program that
// never needs the library never loads it, nor the libraries it brings in. A library that
// cannot be opened, or lacks one of the functions, is a clear failure of load() that
// names it; the table is then left as it was and nothing may call through it.
//
// Once opened a library stays open until the process ends, as the dynamic linker's own
// state does: the threads that call into it are joined before static destruction.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

class LazyLibrary {
public:
    struct Function {
        const char* name;  // the symbol
        void* slot;        // the function pointer it goes into
    };

    // `name` as said in errors ("libSDL2"); `file` what to open, the soname the program was
    // built against ("libSDL2-2.0.so.0").
    LazyLibrary(const char* name, std::string file, std::vector<Function> functions);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library and fills its slots, once; "" when it is loaded, else
    // "cannot load libSDL2 (libSDL2-2.0.so.0): <the loader's reason>".
    std::string load();
    // Loaded under the file named now (no lock taken).
    bool isLoaded() const { return ready_.load(std::memory_order_acquire); }

    const char* name() const { return name_; }
    std::string file() const;
    // Makes load() open `file` from now on; a library loaded under another name then
    // counts as missing when it is next needed, as it would in a process started with
    // this name. For tests of the failure; the file given before restores it.
    void setFile(std::string file);

private:
    const char* const name_;
    const std::vector<Function> functions_;
    mutable std::mutex mutex_;
    std::string file_;        // what to open
    std::string loadedFile_;  // the file `handle_` came from
    void* handle_ = nullptr;  // opened, its functions in the slots
    std::atomic<bool> ready_{false};
};

}  // namespace kit
