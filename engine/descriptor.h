#pragma once

#include "platform/files.h"

namespace engine {

// The engine's open files and folders: the platform's handles. The parts of the engine that still
// call the Linux system themselves reach the descriptor with fd_of(); they lose it as they move
// onto the platform's files.
using Descriptor = platform::Handle;

inline int fd_of(const platform::Handle& handle) {
    return static_cast<int>(handle.raw());
}

}  // namespace engine
