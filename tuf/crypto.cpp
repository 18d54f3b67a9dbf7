/*
 * Wraps libsodium's byte-level hashing and ed25519 calls in functions that take keys and
 * signatures, and give results, as hexadecimal text. Each public function starts the library
 * first, directly or through from_seed, and works in local buffers, so calls share no state here.
 * Hexadecimal comes in through bytes_of, which refuses a wrong length, and goes out through
 * hex_of. Signing and deriving a public key both rebuild the whole key pair from the seed.
 */
#include "tuf/crypto.h"

#include <array>
#include <stdexcept>

#include <sodium.h>

namespace tuf {

namespace {

// sodium_init gives 0 on the first start and 1 when already started, so only a negative result is
// a failure.
void start_sodium() {
    // Safe to call from any thread, any number of times.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not start");
    }
}

// sodium_bin2hex also writes a closing zero, so the buffer has one character more than the digits:
// 32 bytes need 65, and pop_back leaves 64.
std::string hex_of(const unsigned char* bytes, size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

// Exactly N bytes of hexadecimal, or false.
template <size_t N>
bool bytes_of(std::string_view hex, std::array<unsigned char, N>& out) {
    if (hex.size() != N * 2) {
        return false;
    }
    size_t written = 0;
    const char* end = nullptr;
    // With an end pointer given, sodium_hex2bin stops at a character that is no digit without
    // reporting failure, so the count written and the end reached must be checked too.
    return sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &written, &end) == 0 &&
           written == N && end == hex.data() + hex.size();
}

// The destructor wipes the secret half on every way out, including when from_seed throws.
struct Secret {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    ~Secret() { sodium_memzero(secret_key.data(), secret_key.size()); }
};

void from_seed(std::string_view seed_hex, Secret& key) {
    start_sodium();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    const bool read = bytes_of(seed_hex, seed);
    if (read) {
        crypto_sign_seed_keypair(key.public_key.data(), key.secret_key.data(), seed.data());
    }
    // The seed is wiped before the throw below, so a half-read seed does not stay on the stack
    // either.
    sodium_memzero(seed.data(), seed.size());
    if (!read) {
        throw std::invalid_argument("the key's seed is not 32 bytes of hexadecimal");
    }
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    start_sodium();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return hex_of(digest.data(), digest.size());
}

std::string sha512_hex(std::string_view bytes) {
    start_sodium();
    std::array<unsigned char, crypto_hash_sha512_BYTES> digest{};
    crypto_hash_sha512(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return hex_of(digest.data(), digest.size());
}

bool ed25519_verify(std::string_view public_key_hex, std::string_view signature_hex,
                    std::string_view message) {
    start_sodium();
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    if (!bytes_of(public_key_hex, key) || !bytes_of(signature_hex, signature)) {
        return false;
    }
    // libsodium returns 0 for a valid signature.
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

KeyPair ed25519_generate() {
    start_sodium();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    KeyPair pair;
    pair.seed_hex = hex_of(seed.data(), seed.size());
    // Only the raw copy is wiped; the seed lives on as text in the returned pair.
    sodium_memzero(seed.data(), seed.size());
    pair.public_hex = ed25519_public_of(pair.seed_hex);
    return pair;
}

std::string ed25519_sign(std::string_view seed_hex, std::string_view message) {
    Secret key;
    from_seed(seed_hex, key);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // No length is asked for, since a detached signature always fills crypto_sign_BYTES.
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.secret_key.data());
    return hex_of(signature.data(), signature.size());
}

std::string ed25519_public_of(std::string_view seed_hex) {
    Secret key;
    from_seed(seed_hex, key);
    return hex_of(key.public_key.data(), key.public_key.size());
}

}  // namespace tuf
