/*
 * Closes a held descriptor; a negative number means none is held.
 */
#include "engine/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace engine {

void Descriptor::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int Descriptor::close() {
    if (fd_ < 0) {
        return 0;
    }
    // Cleared first, so a second call finds nothing to close and returns 0.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

}  // namespace engine
