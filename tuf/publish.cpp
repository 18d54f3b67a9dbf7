/*
 * Builds the JSON bodies of the four roles and wraps each in a signed file. The files form a
 * chain: the finished targets text goes into snapshot_signed, and the finished snapshot text into
 * timestamp_signed, so they must be made in that order. Changing or re-signing one means
 * rebuilding those after it. No state is kept between calls; versions and expiry times come from
 * the caller.
 */
#include "tuf/publish.h"

#include "tuf/crypto.h"

namespace tuf {

namespace {

constexpr const char* spec_version = "1.0.31";

Json common(const char* type, uint64_t version, Time expires) {
    return {{"_type", type},
            {"spec_version", spec_version},
            {"version", version},
            {"expires", time_text(expires)}};
}

// Pass the complete file text from signed_file, signatures and final newline included, because
// length and hash cover every byte.
Json listed(uint64_t version, const std::string& bytes) {
    return {{"version", version},
            {"length", bytes.size()},
            {"hashes", {{"sha256", sha256_hex(bytes)}}}};
}

}  // namespace

Json root_signed(uint64_t version, Time expires, bool consistent_snapshot,
                 const std::map<std::string, RoleSpec>& roles) {
    Json body = common("root", version, expires);
    body["consistent_snapshot"] = consistent_snapshot;
    // Starting from an empty object makes an empty map come out as {} and not null.
    body["keys"] = Json::object();
    body["roles"] = Json::object();
    for (const auto& [role, spec] : roles) {
        Json ids = Json::array();
        for (const std::string& key : spec.public_keys) {
            const std::string id = key_id(key);
            // The id derives from the key, so a key shared by two roles is stored once here but
            // listed under both.
            body["keys"][id] = key_json(key);
            ids.push_back(id);
        }
        body["roles"][role] = {{"keyids", ids}, {"threshold", spec.threshold}};
    }
    return body;
}

Json targets_signed(uint64_t version, Time expires,
                    const std::map<std::string, TargetFile>& targets) {
    Json body = common("targets", version, expires);
    body["targets"] = Json::object();
    for (const auto& [path, file] : targets) {
        body["targets"][path] = {{"length", file.length}, {"hashes", file.hashes}};
    }
    return body;
}

Json snapshot_signed(uint64_t version, Time expires, uint64_t targets_version,
                     const std::string& targets_bytes) {
    Json body = common("snapshot", version, expires);
    body["meta"] = {{"targets.json", listed(targets_version, targets_bytes)}};
    return body;
}

Json timestamp_signed(uint64_t version, Time expires, uint64_t snapshot_version,
                      const std::string& snapshot_bytes) {
    Json body = common("timestamp", version, expires);
    body["meta"] = {{"snapshot.json", listed(snapshot_version, snapshot_bytes)}};
    return body;
}

std::string signed_file(const Json& signed_part, const std::vector<std::string>& seeds) {
    // Signatures cover the canonical form, not the indented text written below, so a verifier must
    // canonicalize "signed" again before checking.
    const std::string message = canonical_json(signed_part);
    Json signatures = Json::array();
    for (const std::string& seed : seeds) {
        signatures.push_back(
            {{"keyid", key_id(ed25519_public_of(seed))}, {"sig", ed25519_sign(seed, message)}});
    }
    return Json{{"signed", signed_part}, {"signatures", signatures}}.dump(1) + "\n";
}

TargetFile target_file(std::string_view bytes) {
    return {.length = bytes.size(),
            .hashes = {{"sha256", sha256_hex(bytes)}, {"sha512", sha512_hex(bytes)}}};
}

}  // namespace tuf
