#pragma once
// Memory for pictures that are written whole.
//
// UnclearedAllocator: an allocator whose elements a resize (or a vector made with a count)
// leaves as the memory holds them, for a picture that is written whole (a frame refilled,
// a filter's output, a converted video picture): a clearing pass first would cost as much
// again as the writing over fresh memory. Whoever wants values asks for them
// (assign(n, value), resize(n, value)).
//
// touchPages: the memory's pages made resident on the calling thread, by writing one byte
// of each (the kernel clears a page when it is first touched): memory readied on a worker
// then costs a thread that writes it later no page fault. What the memory held is lost.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace kit {

template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

inline void touchPages(void* memory, size_t bytes) {
    constexpr size_t kPage = 4096;
    auto* bytesOf = static_cast<volatile unsigned char*>(memory);
    for (size_t at = 0; at < bytes; at += kPage) bytesOf[at] = 0;
    if (bytes > 0) bytesOf[bytes - 1] = 0;
}

}  // namespace kit
