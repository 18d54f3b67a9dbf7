/*
 * Takes private, zeroed memory straight from the kernel and resizes it by remapping; new blocks of
 * 2 MiB or more start on a 2 MiB boundary. The capacity is not stored, so the caller must pass a
 * block's current capacity back to grow or unmap it.
 */
#include <sys/mman.h>

#include <cstdint>

#include "platform/pages.h"

namespace platform {

namespace {

constexpr size_t small_page = 4096;
constexpr size_t huge_page = size_t{2} << 20;

size_t round_up(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

void advise_huge(char* data, size_t capacity) {
    // Only advice: without transparent huge pages the block simply uses small ones.
    if (capacity >= huge_page) {
        ::madvise(data, capacity, MADV_HUGEPAGE);
    }
}

}  // namespace

// Below 2 MiB the unit is 4 KiB, from there on 2 MiB: 5000 bytes become 8192, and 3 MiB become 4
// MiB.
size_t page_rounded(size_t bytes) {
    return round_up(bytes, bytes >= huge_page ? huge_page : small_page);
}

char* map_pages(size_t capacity) {
    const bool huge = capacity >= huge_page;
    // Mapped with one huge page to spare, then trimmed to start on a huge-page boundary.
    const size_t mapped = huge ? capacity + huge_page : capacity;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<char*>(raw);
    auto* aligned =
        huge ? reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(start), huge_page))
             : start;
    if (aligned != start) {
        ::munmap(start, static_cast<size_t>(aligned - start));
    }
    // For 2 MiB, 4 MiB are mapped; if 0.5 MiB was cut off in front, 1.5 MiB is left over here.
    const size_t tail = mapped - static_cast<size_t>(aligned - start) - capacity;
    if (tail > 0) {
        ::munmap(aligned + capacity, tail);
    }
    advise_huge(aligned, capacity);
    return aligned;
}

// On failure the old block stays mapped and unchanged; on success it may have moved, so pointers
// into it are no longer valid.
char* grow_pages(char* data, size_t old_capacity, size_t capacity) {
    void* moved = ::mremap(data, old_capacity, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        return nullptr;
    }
    advise_huge(static_cast<char*>(moved), capacity);
    return static_cast<char*>(moved);
}

void unmap_pages(char* data, size_t capacity) {
    ::munmap(data, capacity);
}

}  // namespace platform
