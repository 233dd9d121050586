/*
 * Opens a library on demand: load() first tries the flag that needs no lock, then under the mutex
 * opens the file, resolves each function into its slot and publishes the flag, which setFile()
 * recomputes for a new name.
 */
#include "platform/foundation/LazyLibrary.h"

#include <dlfcn.h>

#include <cstring>

namespace kit {

LazyLibrary::LazyLibrary(const char* name, std::string file, std::vector<Function> functions)
    : name_(name), functions_(std::move(functions)), file_(std::move(file)) {}

std::string LazyLibrary::load() {
    if (isLoaded()) return {};
    std::lock_guard lock(mutex_);
    // Another thread may have finished loading while this one waited for the lock.
    if (handle_ && loadedFile_ == file_) return {};
    auto missing = [&](const std::string& why) { return std::string("cannot load ") + name_ + " (" + file_ + "): " + why; };
    void* handle = ::dlopen(file_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return missing(why ? why : "not found");
    }
    if (handle_) {  // loaded before under another name, now found again: the slots stand
        ::dlclose(handle);
    } else {
        for (const Function& f : functions_) {
            void* symbol = ::dlsym(handle, f.name);
            if (!symbol) {
                ::dlclose(handle);
                return missing(std::string("it has no ") + f.name);
            }
            std::memcpy(f.slot, &symbol, sizeof symbol);
        }
        handle_ = handle;
    }
    loadedFile_ = file_;
    // The release pairs with the acquire in isLoaded(): a thread that sees true also sees the
    // filled slots.
    ready_.store(true, std::memory_order_release);
    return {};
}

std::string LazyLibrary::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void LazyLibrary::setFile(std::string file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    // Going back to the loaded name makes the library ready without another dlopen().
    ready_.store(handle_ && loadedFile_ == file_, std::memory_order_release);
}

}  // namespace kit
