#include <windows.h>

#include <cstring>

#include "platform/pages.h"

namespace platform {

namespace {

constexpr size_t granularity = 64 * 1024;  // VirtualAlloc hands out 64 KiB regions

}  // namespace

size_t page_rounded(size_t bytes) {
    return (bytes + granularity - 1) / granularity * granularity;
}

char* map_pages(size_t capacity) {
    return static_cast<char*>(
        VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

char* grow_pages(char* data, size_t old_capacity, size_t capacity) {
    // Windows cannot move a mapping: a new block, the bytes copied, the old one released.
    char* grown = map_pages(capacity);
    if (!grown) {
        return nullptr;
    }
    std::memcpy(grown, data, old_capacity);
    unmap_pages(data, old_capacity);
    return grown;
}

void unmap_pages(char* data, size_t /*capacity*/) {
    VirtualFree(data, 0, MEM_RELEASE);
}

}  // namespace platform
