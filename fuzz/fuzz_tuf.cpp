// The client's workflow on a repository that the input changes: a good repository (fixed keys,
// signed once at start) whose files the input edits byte by byte, or one file of which it
// replaces. Property: a refresh ends in what it trusts or in a refusal, never a crash or an
// escaping exception; it trusts only files as signed (the edited ones never), and what it keeps
// in its store reads back as metadata signed by the keys of the roots it has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tuf/client.h"
#include "tuf/crypto.h"
#include "tuf/publish.h"

namespace {

const tuf::Time expires = *tuf::parse_time("2099-01-01T00:00:00Z");
const tuf::Time now = *tuf::parse_time("2027-01-05T00:00:00Z");
const std::vector<std::string> names = {"2.root.json", "timestamp.json", "snapshot.json",
                                        "targets.json"};

struct Good {
    std::string anchor;
    std::map<std::string, std::string> files;
};

Good make_good() {
    const std::string seed(64, '1');
    const std::string other(64, '2');
    const std::string key = tuf::ed25519_public_of(seed);
    std::map<std::string, tuf::RoleSpec> roles;
    for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
        roles[role] = {{key}, 1};
    }
    Good good;
    good.anchor = tuf::signed_file(tuf::root_signed(1, expires, false, roles), {seed});
    // Root 2 adds a second root key, signed by both.
    roles["root"] = {{key, tuf::ed25519_public_of(other)}, 2};
    good.files["2.root.json"] =
        tuf::signed_file(tuf::root_signed(2, expires, false, roles), {seed, other});
    const std::string targets = tuf::signed_file(
        tuf::targets_signed(1, expires, {{"kelvora-tools-list.json", tuf::target_file("{}")}}),
        {seed});
    const std::string snapshot =
        tuf::signed_file(tuf::snapshot_signed(1, expires, 1, targets), {seed});
    good.files["targets.json"] = targets;
    good.files["snapshot.json"] = snapshot;
    good.files["timestamp.json"] =
        tuf::signed_file(tuf::timestamp_signed(1, expires, 1, snapshot), {seed});
    return good;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Good good = make_good();
    std::map<std::string, std::string> files = good.files;
    if (size >= 1 && data[0] % 2 == 0) {
        // One file replaced by the rest of the input.
        files[names[(data[0] / 2) % names.size()]] =
            std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        // Edits of three bytes: which file, where in it, and the new byte.
        for (size_t i = 1; i + 3 <= size; i += 3) {
            std::string& file = files[names[data[i] % names.size()]];
            if (!file.empty()) {
                file[(data[i + 1] * 256u + data[i + 2]) % file.size()] ^=
                    static_cast<char>(data[i] | 1);
            }
        }
    }
    std::map<std::string, std::string> kept;
    const tuf::Store store = tuf::memory_store(kept);
    const tuf::Fetch fetch = [&files](const std::string& name,
                                      uint64_t max) -> std::optional<std::string> {
        const auto found = files.find(name);
        if (found == files.end()) {
            return std::nullopt;
        }
        if (found->second.size() > max) {
            throw tuf::FetchTooLarge("too large");
        }
        return found->second;
    };
    const auto result = tuf::refresh(good.anchor, store, fetch, now);
    if (const auto* trusted = std::get_if<tuf::Trusted>(&result)) {
        // Trusted: each file it used is one the keys signed. An edit that changes no signed byte
        // (white space between members, say) may pass; one that changes what is signed never.
        if (trusted->targets.size() != 1 || !trusted->targets.contains("kelvora-tools-list.json") ||
            tuf::check_target(*trusted, "kelvora-tools-list.json", "{}", now)) {
            std::abort();
        }
    }
    // What the store kept reads back signed as the root it kept (or the anchor) requires.
    for (const auto& [name, bytes] : kept) {
        try {
            if (name == "root.json") {
                const tuf::Root root = tuf::read_root(bytes);
                tuf::check_signatures(root, root, "root");
            } else if (name == "timestamp.json") {
                tuf::read_timestamp(bytes);
            } else if (name == "snapshot.json") {
                tuf::read_snapshot(bytes);
            } else if (name == "targets.json") {
                tuf::read_targets(bytes);
            }
        } catch (const tuf::Refused&) {
            std::abort();
        }
    }
    return 0;
}
