#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tuf/canonical_json.h"

// TUF's four top-level roles read from their files, and their signatures checked. Any thread.
namespace tuf {

// Why a repository, a piece of its metadata or one of its files was refused: one for each attack
// the framework names, and the ways its files can be wrong or out of reach.
enum class Problem {
    unavailable,      // a file of the metadata could not be fetched
    malformed,        // not metadata as the framework has it
    bad_signature,    // signed by too few of the keys that role trusts (arbitrary or compromised)
    rollback,         // an older version than one already trusted
    expired,          // past its expiry (freeze)
    mix_and_match,    // not the version or the bytes another role lists for it
    too_large,        // more bytes than allowed for it (endless data)
    delegations,      // delegated targets roles, which this program does not trust
    target_mismatch,  // a file whose bytes or length are not those signed, or not signed at all
};

struct Failure {
    Problem problem = Problem::malformed;
    std::string role;    // "root", "timestamp", "snapshot", "targets"; a file's path for a target
    std::string detail;  // the particulars, in English, for the log
    std::string expired_on;  // for Problem::expired: the day it expired, as "YYYY-MM-DD"
};

// The one exception of the client's workflow, caught at its edge.
class Refused : public std::runtime_error {
  public:
    explicit Refused(Failure failure);
    const Failure& failure() const { return failure_; }

  private:
    Failure failure_;
};

using Time = std::chrono::sys_seconds;

// "YYYY-MM-DDTHH:MM:SSZ", the only form of expiry the metadata has. Empty when it is not that.
std::optional<Time> parse_time(std::string_view text);
std::string time_text(Time time);  // the same form

// What every role's file has.
struct Signed {
    Json document;  // {"signed", "signatures"}
    std::string type;
    uint64_t version = 0;
    std::string expires;
    Time expires_at{};
};

struct RoleKeys {
    std::vector<std::string> keyids;
    uint64_t threshold = 1;
};

struct Root : Signed {
    std::map<std::string, std::string> ed25519_keys;  // key id to public key (hexadecimal)
    std::map<std::string, RoleKeys> roles;            // root, timestamp, snapshot, targets
    bool consistent_snapshot = false;
};

// What a role lists for a file of another: its version, and its length and hashes when given.
struct MetaFile {
    uint64_t version = 0;
    std::optional<uint64_t> length;
    std::map<std::string, std::string> hashes;
};

struct Timestamp : Signed {
    MetaFile snapshot;
};

struct Snapshot : Signed {
    std::map<std::string, MetaFile> meta;  // "targets.json", ...
};

// A file the maker signed: its length and its hashes (sha256, sha512, ... as hexadecimal).
struct TargetFile {
    uint64_t length = 0;
    std::map<std::string, std::string> hashes;
};

struct Targets : Signed {
    std::map<std::string, TargetFile> targets;  // by path below the download base
};

// Each reads the file's bytes as that role's metadata. Throws Refused: malformed, or delegations
// for targets that delegate.
Root read_root(std::string_view bytes);
Timestamp read_timestamp(std::string_view bytes);
Snapshot read_snapshot(std::string_view bytes);
Targets read_targets(std::string_view bytes);

// Throws Refused (bad_signature) unless metadata is signed by at least the threshold of distinct
// ed25519 keys that `by` trusts for role.
void check_signatures(const Signed& metadata, const Root& by, const std::string& role);

// Whether bytes have every hash of `hashes` that this program knows (sha256, sha512) and at
// least one of them.
bool hashes_match(std::string_view bytes, const std::map<std::string, std::string>& hashes);

// The key id of an ed25519 public key: the SHA-256 of its canonical form.
std::string key_id(const std::string& public_hex);
// That canonical form: {"keytype": "ed25519", "keyval": {"public": ...}, "scheme": "ed25519"}.
Json key_json(const std::string& public_hex);

}  // namespace tuf
