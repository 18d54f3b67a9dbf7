#pragma once

#include <utility>

namespace engine {

// The one owner of an open file descriptor: closed once, when the owner goes. It cannot be copied;
// a move leaves the source empty. Any thread, one owner at a time.
class Descriptor {
  public:
    Descriptor() = default;
    // Takes over fd; a negative fd means none.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }

    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up to a new owner (fdopendir, say); this one is empty afterwards.
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held and takes fd instead.
    void reset(int fd = -1);
    // Closes now and reports what close() said: 0, or the errno of a failed close (a failed
    // write-back on some file systems shows only here).
    int close();

  private:
    int fd_ = -1;
};

}  // namespace engine
