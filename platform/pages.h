#pragma once

#include <cstddef>

// Large blocks of memory straight from the system, for bodies of many megabytes: they go back
// to the system when released instead of staying in the heap. Any thread.
namespace platform {

// The size that blocks come in for a request of at least bytes.
size_t page_rounded(size_t bytes);

// A block of capacity bytes (page_rounded), zero-filled; nullptr when the system refuses.
char* map_pages(size_t capacity);

// Grows a block from map_pages to capacity bytes, keeping its contents, moving it where needed;
// nullptr when the system refuses (the old block is then still held).
char* grow_pages(char* data, size_t old_capacity, size_t capacity);

void unmap_pages(char* data, size_t capacity);

}  // namespace platform
