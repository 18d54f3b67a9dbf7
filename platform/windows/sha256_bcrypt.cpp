/*
 * Computes SHA-256 through the Windows CNG library and gives the digest as lowercase hex text. The
 * algorithm provider is opened on first use and shared by the hash objects, while each object owns
 * its own hash handle from constructor to destructor. Bytes go in through one or more update
 * calls; hex then finishes the hash, so it has to come last.
 */
#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>
#include <vector>

#include "platform/sha256.h"

namespace platform {

namespace {

// The provider, opened once for the process.
BCRYPT_ALG_HANDLE provider() {
    // A local static is initialised once, even when several threads arrive together. A failed
    // opening is kept as null, so later calls throw as well instead of trying again.
    static const BCRYPT_ALG_HANDLE opened = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE(nullptr);
        }
        return handle;
    }();
    if (!opened) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return opened;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() {
    if (state_->hash) {
        BCryptDestroyHash(state_->hash);
    }
}

void Sha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        // The length parameter is a 32-bit ULONG, so a long view is fed in pieces of at most 1
        // GiB: 2.5 GiB goes as 1, 1 and 0.5.
        const ULONG size = static_cast<ULONG>(std::min<size_t>(bytes.size(), ULONG{1} << 30));
        if (!BCRYPT_SUCCESS(BCryptHashData(
                state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), size,
                0))) {
            throw std::runtime_error("SHA-256 failed");
        }
        bytes.remove_prefix(size);
    }
}

std::string Sha256::hex() {
    unsigned char digest[32];
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        // The high four bits come first: 0xA7 gives "a", then "7", so 32 bytes make 64 characters.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace platform
