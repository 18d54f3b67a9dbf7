#pragma once

#include <memory>
#include <string>
#include <string_view>

// SHA-256 of bytes that come in pieces (a file as it is written or read), by the system's fast
// implementation: OpenSSL's libcrypto on Linux, CNG (bcrypt) on Windows, both with the CPU's SHA
// instructions where it has them. Any thread; one hasher per thread.
namespace platform {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // The digest of what came, as lowercase hexadecimal; the hasher is spent.
    std::string hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
