#pragma once

#include <map>
#include <string>
#include <vector>

#include "tuf/metadata.h"

// The maker's side: the metadata of the four roles written and signed, as the client reads it.
// Any thread.
namespace tuf {

// A role's public keys (hexadecimal) and how many of them must sign.
struct RoleSpec {
    std::vector<std::string> public_keys;
    uint64_t threshold = 1;
};

// The "signed" part of a root of that version; roles: root, timestamp, snapshot, targets.
Json root_signed(uint64_t version, Time expires, bool consistent_snapshot,
                 const std::map<std::string, RoleSpec>& roles);

// The "signed" parts of the other three roles.
Json targets_signed(uint64_t version, Time expires,
                    const std::map<std::string, TargetFile>& targets);
Json snapshot_signed(uint64_t version, Time expires, uint64_t targets_version,
                     const std::string& targets_bytes);
Json timestamp_signed(uint64_t version, Time expires, uint64_t snapshot_version,
                      const std::string& snapshot_bytes);

// The file of a role: {"signed", "signatures"} with a signature by each key (by its seed), as
// text with a final newline.
std::string signed_file(const Json& signed_part, const std::vector<std::string>& seeds);

// A file's entry in the targets: its length and SHA-256 and SHA-512.
TargetFile target_file(std::string_view bytes);

}  // namespace tuf
