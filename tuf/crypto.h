#pragma once

#include <string>
#include <string_view>

// The hashes and the signature scheme that the metadata names, by libsodium. Any thread.
namespace tuf {

// Lowercase hexadecimal digests.
std::string sha256_hex(std::string_view bytes);

std::string sha512_hex(std::string_view bytes);

// Whether signature_hex is an ed25519 signature of message by public_key_hex (32 bytes as
// hexadecimal). Text that is no hexadecimal key or signature of the right length is no signature.
bool ed25519_verify(std::string_view public_key_hex, std::string_view signature_hex,
                    std::string_view message);

// An ed25519 key: the public key and the 32-byte seed it comes from, as hexadecimal.
struct KeyPair {
    std::string public_hex;
    std::string seed_hex;
};

// A new key from the system's random source. Throws std::runtime_error when libsodium cannot
// start.
KeyPair ed25519_generate();

// The signature of message by the key of seed_hex, as hexadecimal. Throws std::invalid_argument
// for a seed that is not 32 bytes of hexadecimal.
std::string ed25519_sign(std::string_view seed_hex, std::string_view message);

// The public key of a seed, as hexadecimal; throws as ed25519_sign does.
std::string ed25519_public_of(std::string_view seed_hex);

}  // namespace tuf
