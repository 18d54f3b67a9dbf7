#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

// A small file system mounted on a folder for one test, as root; refused elsewhere (the test then
// says so and skips). Windows mounts no such file system on a folder: always refused there.
class TmpfsMount {
  public:
#ifdef _WIN32
    TmpfsMount(const std::filesystem::path&, const std::string&)
        : refusal_("Windows has no small file system to mount on a folder") {}
    bool make_read_only() const {
        return false;
    }
#else
    TmpfsMount(const std::filesystem::path& where, const std::string& options) : where_(where) {
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            refusal_ = std::strerror(errno);
        }
    }
    ~TmpfsMount() {
        if (refusal_.empty()) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    // Remounts it read-only; false when the system refuses.
    bool make_read_only() const {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
#endif
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool refused() const {
        return !refusal_.empty();
    }
    const std::string& refusal() const {
        return refusal_;
    }

  private:
    std::filesystem::path where_;
    std::string refusal_;
};

}  // namespace testing_support
