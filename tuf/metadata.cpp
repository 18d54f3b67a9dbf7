/*
 * Turns the JSON of the four roles into typed structs, and checks signatures and file hashes. Each
 * role's reader first calls read_signed, which parses the bytes, keeps the document and checks the
 * common members, then takes its own members from that document. The helpers return a value of the
 * right kind or throw Refused, so a reader never returns a half-filled struct. Reading does not
 * show who signed: check_signatures is a separate step, which takes the kept document and a Root
 * that has already been read.
 */
#include "tuf/metadata.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tuf/crypto.h"

namespace tuf {

namespace {

// No metadata is nested half as deep; deeper text is refused before it is built.
constexpr int max_depth = 32;

// Being noreturn, it lets the helpers below end a failing branch with a call to it and no return
// value.
[[noreturn]] void malformed(const std::string& role, const std::string& why) {
    throw Refused({.problem = Problem::malformed, .role = role, .detail = why, .expired_on = {}});
}

Json parse(std::string_view bytes, const std::string& role) {
    try {
        // The callback runs while the text is being parsed, so the depth limit stops the work
        // early. The Refused it throws is not a Json::exception and passes the catch below
        // unchanged. Returning true keeps the value; false would drop it from the document.
        return Json::parse(bytes, [&role](int depth, Json::parse_event_t, Json&) {
            if (depth > max_depth) {
                malformed(role,
                          "it is nested deeper than " + std::to_string(max_depth) + " levels");
            }
            return true;
        });
    } catch (const Json::exception& error) {
        malformed(role, std::string("it is not JSON: ") + error.what());
    }
}

// The reference returned points into object, as do those of text and object_of, so the document
// must outlive it. An object that is really a list, a number or null is refused here, which spares
// callers that check.
const Json& member(const Json& object, const char* name, const std::string& role) {
    if (!object.is_object() || !object.contains(name)) {
        malformed(role, std::string("it has no \"") + name + "\"");
    }
    return object.at(name);
}

const std::string& text(const Json& object, const char* name, const std::string& role) {
    const Json& value = member(object, name, role);
    if (!value.is_string()) {
        malformed(role, std::string("its \"") + name + "\" is not text");
    }
    return value.get_ref<const std::string&>();
}

uint64_t count(const Json& object, const char* name, const std::string& role) {
    const Json& value = member(object, name, role);
    // The parser stores whole numbers from 0 up as unsigned; the second test admits a non-negative
    // value stored as signed. So 7 passes, while -1, 7.0 and "7" are refused, before get could
    // convert them silently.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        malformed(role, std::string("its \"") + name + "\" is not a whole number");
    }
    return value.get<uint64_t>();
}

const Json& object_of(const Json& object, const char* name, const std::string& role) {
    const Json& value = member(object, name, role);
    if (!value.is_object()) {
        malformed(role, std::string("its \"") + name + "\" is not an object");
    }
    return value;
}

// Algorithms this program cannot compute are kept as well; hashes_match passes over them later. An
// empty list is refused because nothing could then be compared.
std::map<std::string, std::string> hashes_of(const Json& object, const std::string& role) {
    std::map<std::string, std::string> hashes;
    for (const auto& [algorithm, value] : object_of(object, "hashes", role).items()) {
        if (!value.is_string()) {
            malformed(role, "a hash is not text");
        }
        hashes[algorithm] = value.get<std::string>();
    }
    if (hashes.empty()) {
        malformed(role, "a file is listed without a hash");
    }
    return hashes;
}

// Length and hashes may be absent and then stay unset, but when present they must be well formed.
// Reading the version first also proves that entry is an object.
MetaFile meta_file(const Json& entry, const std::string& role) {
    MetaFile file;
    file.version = count(entry, "version", role);
    if (entry.contains("length")) {
        file.length = count(entry, "length", role);
    }
    if (entry.contains("hashes")) {
        file.hashes = hashes_of(entry, role);
    }
    return file;
}

// The parts every role has; `type` is the role's own name.
void read_signed(std::string_view bytes, const std::string& type, Signed& out) {
    // The document is stored before anything is read from it, because body and the texts below are
    // references into it.
    out.document = parse(bytes, type);
    const Json& body = object_of(out.document, "signed", type);
    if (!member(out.document, "signatures", type).is_array()) {
        malformed(type, "its \"signatures\" is not a list");
    }
    out.type = text(body, "_type", type);
    // Without this, correctly signed metadata of one role could be read as another's, for instance
    // a snapshot as a timestamp.
    if (out.type != type) {
        malformed(type, "it is " + out.type + " metadata, not " + type);
    }
    const std::string& spec = text(body, "spec_version", type);
    // The dot matters: "1.0.31" passes, while "10.0" and a bare "1" do not.
    if (!spec.starts_with("1.")) {
        malformed(type, "it follows version " + spec + " of the framework, not 1");
    }
    out.version = count(body, "version", type);
    if (out.version == 0) {
        malformed(type, "its version is 0");
    }
    out.expires = text(body, "expires", type);
    const auto expires_at = parse_time(out.expires);
    if (!expires_at) {
        malformed(type, "its expiry \"" + out.expires + "\" is no UTC time");
    }
    out.expires_at = *expires_at;
}

// Reads size decimal digits starting at at, or gives -1 if one is not a digit; signs and spaces
// count as such. It does not check bounds, so the caller must have checked the text's length. For
// "2030-01-01", at 5 and size 2 give 1.
int digits(std::string_view text, size_t at, size_t size) {
    int value = 0;
    for (size_t i = at; i < at + size; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// The base class is built before failure_, so role and detail are read for the message before
// failure is moved from. The message reads like "root: its version is 0".
Refused::Refused(Failure failure)
    : std::runtime_error(failure.role + ": " + failure.detail), failure_(std::move(failure)) {}

std::optional<Time> parse_time(std::string_view text) {
    // 2030-01-01T00:00:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2),
              second = digits(text, 17, 2);
    // A second of 60 is let through for leap seconds, and the sum below carries it over: 23:59:60
    // becomes 00:00:00 of the next day. Month and day are only checked for being digits here.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Catches what the digits alone allow, such as month 00 or 13, or 2030-02-30; 2028-02-29
    // passes because that is a leap year.
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

std::string time_text(Time time) {
    // Rounding down rather than towards zero keeps the clock part from going negative for times
    // before 1970. For 90061 seconds after the epoch, the day is 1970-01-02 and the remaining 3661
    // seconds print as 01:01:01.
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss clock(time - days);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return out;
}

Json key_json(const std::string& public_hex) {
    // The double braces around "public" make an object; with single ones the JSON library would
    // build a list of two texts.
    return {{"keytype", "ed25519"}, {"scheme", "ed25519"}, {"keyval", {{"public", public_hex}}}};
}

std::string key_id(const std::string& public_hex) {
    // The id is a hash of the canonical text, so changing any member or value in key_json changes
    // the id of every key.
    return sha256_hex(canonical_json(key_json(public_hex)));
}

Root read_root(std::string_view bytes) {
    const std::string role = "root";
    Root root;
    read_signed(bytes, role, root);
    const Json& body = root.document.at("signed");
    const Json& consistent = member(body, "consistent_snapshot", role);
    if (!consistent.is_boolean()) {
        malformed(role, "its \"consistent_snapshot\" is not true or false");
    }
    root.consistent_snapshot = consistent.get<bool>();
    // Every listed key must have these three members as text, whatever its type, or the whole root
    // is refused. The public key's own form is not checked here: one that is not 32 bytes of
    // hexadecimal simply never verifies a signature.
    for (const auto& [id, key] : object_of(body, "keys", role).items()) {
        const std::string& type = text(key, "keytype", role);
        const std::string& scheme = text(key, "scheme", role);
        const std::string& public_hex = text(object_of(key, "keyval", role), "public", role);
        // Keys of other types may be listed; they never count towards a threshold here.
        if (type == "ed25519" && scheme == "ed25519") {
            root.ed25519_keys[id] = public_hex;
        }
    }
    // All four roles must be present, which is what lets check_signatures look any of them up with
    // at. Other names under "roles" are ignored.
    for (const char* name : {"root", "timestamp", "snapshot", "targets"}) {
        const Json& entry = object_of(object_of(body, "roles", role), name, role);
        RoleKeys keys;
        keys.threshold = count(entry, "threshold", role);
        // With a threshold of 0, check_signatures would accept metadata that nobody signed, as 0
        // counted signatures are not fewer than 0.
        if (keys.threshold == 0) {
            malformed(role, std::string("the threshold of ") + name + " is 0");
        }
        const Json& ids = member(entry, "keyids", role);
        if (!ids.is_array()) {
            malformed(role, std::string("the key ids of ") + name + " are not a list");
        }
        for (const Json& id : ids) {
            if (!id.is_string()) {
                malformed(role, "a key id is not text");
            }
            keys.keyids.push_back(id.get<std::string>());
        }
        root.roles[name] = std::move(keys);
    }
    return root;
}

Timestamp read_timestamp(std::string_view bytes) {
    const std::string role = "timestamp";
    Timestamp timestamp;
    read_signed(bytes, role, timestamp);
    const Json& meta = object_of(timestamp.document.at("signed"), "meta", role);
    // Only the entry for snapshot.json is read; others in "meta" are ignored.
    timestamp.snapshot = meta_file(object_of(meta, "snapshot.json", role), role);
    return timestamp;
}

Snapshot read_snapshot(std::string_view bytes) {
    const std::string role = "snapshot";
    Snapshot snapshot;
    read_signed(bytes, role, snapshot);
    // Every entry is read, not just targets.json, so a single malformed one refuses the whole
    // snapshot.
    for (const auto& [name, entry] :
         object_of(snapshot.document.at("signed"), "meta", role).items()) {
        snapshot.meta[name] = meta_file(entry, role);
    }
    if (!snapshot.meta.contains("targets.json")) {
        malformed(role, "it lists no targets.json");
    }
    return snapshot;
}

Targets read_targets(std::string_view bytes) {
    const std::string role = "targets";
    Targets targets;
    read_signed(bytes, role, targets);
    const Json& body = targets.document.at("signed");
    for (const auto& [path, entry] : object_of(body, "targets", role).items()) {
        TargetFile file;
        file.length = count(entry, "length", role);
        // Unlike in meta_file, length and hashes are both required, so each target can be checked
        // by its bytes. A length of 0 is accepted.
        file.hashes = hashes_of(entry, role);
        targets.targets[path] = std::move(file);
    }
    if (body.contains("delegations")) {
        const Json& delegations = body.at("delegations");
        // A "delegations" object with no roles, or an empty list of them, delegates nothing and is
        // accepted. The mere presence of "succinct_roles" refuses, whatever it holds.
        if (!delegations.is_object() ||
            (delegations.contains("roles") && !delegations.at("roles").empty()) ||
            delegations.contains("succinct_roles")) {
            throw Refused({.problem = Problem::delegations,
                           .role = role,
                           .detail = "it delegates to other roles",
                           .expired_on = {}});
        }
    }
    return targets;
}

// The role picks whose keys in by count, while a refusal is reported under the metadata's own
// type. Since by is a separate argument, a root can be checked against another root's keys. The
// metadata must come from one of the readers, which make sure that "signed" and "signatures"
// exist.
void check_signatures(const Signed& metadata, const Root& by, const std::string& role) {
    const RoleKeys& keys = by.roles.at(role);
    // Signatures cover the canonical form of "signed", not the bytes as they arrived, so spacing
    // and member order in the file make no difference.
    const std::string message = canonical_json(metadata.document.at("signed"));
    std::set<std::string> counted_ids;
    std::set<std::string> counted_keys;
    for (const Json& signature : metadata.document.at("signatures")) {
        if (!signature.is_object() || !signature.contains("keyid") || !signature.contains("sig") ||
            !signature.at("keyid").is_string() || !signature.at("sig").is_string()) {
            // An unusable entry is skipped rather than refused, so it cannot spoil the valid
            // signatures beside it.
            continue;
        }
        const std::string id = signature.at("keyid").get<std::string>();
        const auto key = by.ed25519_keys.find(id);
        // A signature is considered only if its key is a known ed25519 key, the role lists its id,
        // and neither the id nor the same public key text has been counted. With a threshold of 2,
        // two ids that list the same text count as one, and the metadata is refused.
        if (key == by.ed25519_keys.end() || counted_ids.contains(id) ||
            counted_keys.contains(key->second) ||
            std::find(keys.keyids.begin(), keys.keyids.end(), id) == keys.keyids.end()) {
            continue;
        }
        // An id is marked as counted only after its signature verifies, so a bad signature does
        // not block a later good one under the same id.
        if (ed25519_verify(key->second, signature.at("sig").get<std::string>(), message)) {
            counted_ids.insert(id);
            counted_keys.insert(key->second);
        }
    }
    if (counted_ids.size() < keys.threshold) {
        throw Refused({.problem = Problem::bad_signature,
                       .role = metadata.type,
                       .detail = "signed by " + std::to_string(counted_ids.size()) + " of the " +
                                 std::to_string(keys.threshold) + " keys of " + role +
                                 " that version " + std::to_string(by.version) +
                                 " of the root requires",
                       .expired_on = {}});
    }
}

// One known hash that differs is enough to fail, even if another matches. An empty map, or one
// with only unknown algorithms, also gives false, because checked is never set. The length is not
// compared here.
bool hashes_match(std::string_view bytes, const std::map<std::string, std::string>& hashes) {
    bool checked = false;
    for (const auto& [algorithm, expected] : hashes) {
        std::string actual;
        if (algorithm == "sha256") {
            actual = sha256_hex(bytes);
        } else if (algorithm == "sha512") {
            actual = sha512_hex(bytes);
        } else {
            continue;
        }
        // The computed digests are lowercase, so the listed one is brought to lowercase first: 'C'
        // becomes 'c', and characters outside A to F stay as they are.
        std::string lower = expected;
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        }
        if (actual != lower) {
            return false;
        }
        checked = true;
    }
    return checked;
}

}  // namespace tuf
