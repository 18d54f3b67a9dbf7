#include "tuf/client.h"

#include <algorithm>

namespace tuf {

namespace {

[[noreturn]] void refuse(Problem problem, const std::string& role, const std::string& detail,
                         const std::string& expired_on = {}) {
    throw Refused({.problem = problem, .role = role, .detail = detail, .expired_on = expired_on});
}

void check_fresh(const Signed& metadata, Time now) {
    if (metadata.expires_at <= now) {
        refuse(Problem::expired, metadata.type,
               "version " + std::to_string(metadata.version) + " expired at " + metadata.expires,
               metadata.expires.substr(0, 10));
    }
}

// A file of the metadata, no longer than max_bytes; nothing when the server has none.
std::optional<std::string> fetch_if_there(const Fetch& fetch, const std::string& name,
                                          uint64_t max_bytes, const std::string& role) {
    std::optional<std::string> bytes;
    try {
        bytes = fetch(name, max_bytes);
    } catch (const FetchTooLarge& error) {
        refuse(Problem::too_large, role, name + ": " + error.what());
    } catch (const FetchFailed& error) {
        refuse(Problem::unavailable, role, name + ": " + error.what());
    }
    if (bytes && bytes->size() > max_bytes) {
        refuse(Problem::too_large, role,
               name + " has more than the " + std::to_string(max_bytes) + " bytes allowed");
    }
    return bytes;
}

std::string fetch_file(const Fetch& fetch, const std::string& name, uint64_t max_bytes,
                       const std::string& role) {
    std::optional<std::string> bytes = fetch_if_there(fetch, name, max_bytes, role);
    if (!bytes) {
        refuse(Problem::unavailable, role, "the server has no " + name);
    }
    return std::move(*bytes);
}

// A kept file that still reads as its role's metadata and is signed as the root trusted now
// requires; nothing otherwise (a root whose keys for that role have changed, a damaged file).
template <typename Role>
std::optional<Role> kept(const Store& store, const std::string& role, const Root& root,
                         Role (*read)(std::string_view), std::string* bytes_out = nullptr) {
    const std::optional<std::string> bytes = store.read(role + ".json");
    if (!bytes) {
        return std::nullopt;
    }
    try {
        Role metadata = read(*bytes);
        check_signatures(metadata, root, role);
        if (bytes_out) {
            *bytes_out = *bytes;
        }
        return metadata;
    } catch (const Refused&) {
        return std::nullopt;
    }
}

void keep(const Store& store, const std::string& role, std::string_view bytes) {
    try {
        store.write(role + ".json", bytes);
    } catch (const std::exception&) {
        // What is trusted now stays trusted; the next run compares with the older file.
    }
}

// The bytes another role gives for a file: its length and hashes, when it gives them.
void check_listed(const std::string& bytes, const MetaFile& listed, const std::string& role,
                  const std::string& by) {
    if (listed.length && bytes.size() != *listed.length) {
        refuse(Problem::mix_and_match, role,
               "it has " + std::to_string(bytes.size()) + " bytes, and " + by + " lists " +
                   std::to_string(*listed.length));
    }
    if (!listed.hashes.empty() && !hashes_match(bytes, listed.hashes)) {
        refuse(Problem::mix_and_match, role, "its hash is not the one " + by + " lists");
    }
}

bool listed_as(const std::string& bytes, const MetaFile& listed) {
    return (!listed.length || bytes.size() == *listed.length) &&
           (listed.hashes.empty() || hashes_match(bytes, listed.hashes));
}

struct Roots {
    Root root;
    std::string bytes;
};

Roots trusted_root_of(std::string_view anchor, const Store& store) {
    Roots trusted{.root = read_root(anchor), .bytes = std::string(anchor)};
    check_signatures(trusted.root, trusted.root, "root");
    if (const auto bytes = store.read("root.json")) {
        try {
            Root newer = read_root(*bytes);
            check_signatures(newer, newer, "root");
            if (newer.version > trusted.root.version) {
                trusted = {.root = std::move(newer), .bytes = *bytes};
            }
        } catch (const Refused&) {
            // A damaged copy: the anchor serves, and the chain is followed from it again.
        }
    }
    return trusted;
}

void update_root(Roots& trusted, const Store& store, const Fetch& fetch, const Limits& limits) {
    for (uint64_t step = 0; step < limits.max_root_rotations; ++step) {
        const uint64_t wanted = trusted.root.version + 1;
        const std::string name = std::to_string(wanted) + ".root.json";
        std::optional<std::string> bytes = fetch_if_there(fetch, name, limits.root_bytes, "root");
        if (!bytes) {
            return;  // no newer root
        }
        Root next = read_root(*bytes);
        // Signed by the keys trusted so far, and by its own: a lost key is replaced only by
        // those who still hold enough of the old ones.
        check_signatures(next, trusted.root, "root");
        check_signatures(next, next, "root");
        if (next.version != wanted) {
            refuse(next.version < wanted ? Problem::rollback : Problem::mix_and_match, "root",
                   name + " holds version " + std::to_string(next.version));
        }
        trusted = {.root = std::move(next), .bytes = std::move(*bytes)};
        keep(store, "root", trusted.bytes);
    }
}

bool same_keys(const Root& a, const Root& b, const std::string& role) {
    const RoleKeys& x = a.roles.at(role);
    const RoleKeys& y = b.roles.at(role);
    if (x.threshold != y.threshold || x.keyids.size() != y.keyids.size()) {
        return false;
    }
    for (const std::string& id : x.keyids) {
        if (std::find(y.keyids.begin(), y.keyids.end(), id) == y.keyids.end() ||
            !a.ed25519_keys.contains(id) || !b.ed25519_keys.contains(id) ||
            a.ed25519_keys.at(id) != b.ed25519_keys.at(id)) {
            return false;
        }
    }
    return true;
}

Trusted run(std::string_view anchor, const Store& store, const Fetch& fetch, Time now,
            const Limits& limits) {
    Roots roots = trusted_root_of(anchor, store);
    const Root before = roots.root;
    update_root(roots, store, fetch, limits);
    const Root& root = roots.root;
    check_fresh(root, now);
    if (!same_keys(before, root, "timestamp") || !same_keys(before, root, "snapshot")) {
        // New keys for them: what the old keys signed cannot hold the new versions back.
        store.remove("timestamp.json");
        store.remove("snapshot.json");
    }

    // Timestamp.
    const std::string timestamp_bytes =
        fetch_file(fetch, "timestamp.json", limits.timestamp_bytes, "timestamp");
    const Timestamp timestamp = read_timestamp(timestamp_bytes);
    check_signatures(timestamp, root, "timestamp");
    if (const auto earlier = kept(store, "timestamp", root, read_timestamp)) {
        if (timestamp.version < earlier->version) {
            refuse(Problem::rollback, "timestamp",
                   "version " + std::to_string(timestamp.version) + " is older than version " +
                       std::to_string(earlier->version) + ", seen before");
        }
        if (timestamp.snapshot.version < earlier->snapshot.version) {
            refuse(Problem::rollback, "snapshot",
                   "the timestamp lists version " + std::to_string(timestamp.snapshot.version) +
                       ", older than version " + std::to_string(earlier->snapshot.version) +
                       ", seen before");
        }
    }
    check_fresh(timestamp, now);
    keep(store, "timestamp", timestamp_bytes);

    // Snapshot: the kept one serves when it is the one the timestamp lists.
    std::string earlier_snapshot_bytes;
    const auto earlier_snapshot =
        kept(store, "snapshot", root, read_snapshot, &earlier_snapshot_bytes);
    std::string snapshot_bytes;
    if (earlier_snapshot && earlier_snapshot->version == timestamp.snapshot.version &&
        listed_as(earlier_snapshot_bytes, timestamp.snapshot)) {
        snapshot_bytes = earlier_snapshot_bytes;
    } else {
        const std::string name = root.consistent_snapshot
                                     ? std::to_string(timestamp.snapshot.version) + ".snapshot.json"
                                     : "snapshot.json";
        snapshot_bytes = fetch_file(
            fetch, name, timestamp.snapshot.length.value_or(limits.snapshot_bytes), "snapshot");
    }
    check_listed(snapshot_bytes, timestamp.snapshot, "snapshot", "the timestamp");
    const Snapshot snapshot = read_snapshot(snapshot_bytes);
    check_signatures(snapshot, root, "snapshot");
    if (snapshot.version != timestamp.snapshot.version) {
        refuse(Problem::mix_and_match, "snapshot",
               "the timestamp lists version " + std::to_string(timestamp.snapshot.version) +
                   ", and the server sent version " + std::to_string(snapshot.version));
    }
    if (earlier_snapshot) {
        for (const auto& [name, file] : earlier_snapshot->meta) {
            const auto now_listed = snapshot.meta.find(name);
            if (now_listed == snapshot.meta.end()) {
                refuse(Problem::rollback, "snapshot", "it no longer lists " + name);
            }
            if (now_listed->second.version < file.version) {
                refuse(Problem::rollback, "targets",
                       "the snapshot lists version " + std::to_string(now_listed->second.version) +
                           " of " + name + ", older than version " + std::to_string(file.version) +
                           ", seen before");
            }
        }
    }
    check_fresh(snapshot, now);
    keep(store, "snapshot", snapshot_bytes);

    // Targets.
    const MetaFile& listed = snapshot.meta.at("targets.json");
    std::string earlier_targets_bytes;
    const auto earlier_targets = kept(store, "targets", root, read_targets, &earlier_targets_bytes);
    std::string targets_bytes;
    if (earlier_targets && earlier_targets->version == listed.version &&
        listed_as(earlier_targets_bytes, listed)) {
        targets_bytes = earlier_targets_bytes;
    } else {
        const std::string name = root.consistent_snapshot
                                     ? std::to_string(listed.version) + ".targets.json"
                                     : "targets.json";
        targets_bytes =
            fetch_file(fetch, name, listed.length.value_or(limits.targets_bytes), "targets");
    }
    check_listed(targets_bytes, listed, "targets", "the snapshot");
    Targets targets = read_targets(targets_bytes);
    check_signatures(targets, root, "targets");
    if (targets.version != listed.version) {
        refuse(Problem::mix_and_match, "targets",
               "the snapshot lists version " + std::to_string(listed.version) +
                   ", and the server sent version " + std::to_string(targets.version));
    }
    if (earlier_targets && targets.version < earlier_targets->version) {
        refuse(Problem::rollback, "targets",
               "version " + std::to_string(targets.version) + " is older than version " +
                   std::to_string(earlier_targets->version) + ", seen before");
    }
    check_fresh(targets, now);
    keep(store, "targets", targets_bytes);

    return Trusted{
        .root_version = root.version,
        .timestamp_version = timestamp.version,
        .snapshot_version = snapshot.version,
        .targets_version = targets.version,
        .expires = std::min(
            {root.expires_at, timestamp.expires_at, snapshot.expires_at, targets.expires_at}),
        .consistent_snapshot = root.consistent_snapshot,
        .targets = std::move(targets.targets),
    };
}

}  // namespace

std::variant<Trusted, Failure> refresh(std::string_view trusted_root, const Store& store,
                                       const Fetch& fetch, Time now, const Limits& limits) {
    try {
        return run(trusted_root, store, fetch, now, limits);
    } catch (const Refused& refused) {
        return refused.failure();
    } catch (const std::exception& error) {
        return Failure{.problem = Problem::unavailable,
                       .role = "root",
                       .detail = error.what(),
                       .expired_on = {}};
    }
}

Store memory_store(std::map<std::string, std::string>& files) {
    return {
        .read = [&files](const std::string& name) -> std::optional<std::string> {
            const auto found = files.find(name);
            return found == files.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        .write = [&files](const std::string& name, std::string_view bytes) { files[name] = bytes; },
        .remove = [&files](const std::string& name) { files.erase(name); }};
}

const TargetFile* find_target(const Trusted& trusted, const std::string& path) {
    const auto found = trusted.targets.find(path);
    return found == trusted.targets.end() ? nullptr : &found->second;
}

std::optional<Failure> check_target(const Trusted& trusted, const std::string& path,
                                    std::string_view bytes, Time now) {
    const TargetFile* file = find_target(trusted, path);
    Failure failure{
        .problem = Problem::target_mismatch, .role = path, .detail = {}, .expired_on = {}};
    if (!file) {
        failure.detail = "it is not among the files the maker signed";
    } else if (bytes.size() != file->length) {
        failure.detail = "it has " + std::to_string(bytes.size()) + " bytes, and " +
                         std::to_string(file->length) + " were signed";
    } else if (!hashes_match(bytes, file->hashes)) {
        failure.detail = "its hash is not the one signed";
    } else if (trusted.expires <= now) {
        failure.problem = Problem::expired;
        failure.detail = "the metadata expired at " + time_text(trusted.expires);
        failure.expired_on = failure.detail.substr(failure.detail.size() - 20, 10);
    } else {
        return std::nullopt;
    }
    return failure;
}

uint64_t download_bound(const Trusted& trusted, const std::string& path) {
    const TargetFile* file = find_target(trusted, path);
    return file ? std::max<uint64_t>(file->length, 1) : 1;
}

Failure longer_than_signed(const std::string& path, std::string_view why) {
    return {.problem = Problem::target_mismatch,
            .role = path,
            .detail = "it is longer than signed: " + std::string(why),
            .expired_on = {}};
}

std::string target_name(const Trusted& trusted, const std::string& path) {
    const TargetFile* file = find_target(trusted, path);
    if (!trusted.consistent_snapshot || !file || file->hashes.empty()) {
        return path;
    }
    const auto sha256 = file->hashes.find("sha256");
    const std::string& hash =
        sha256 != file->hashes.end() ? sha256->second : file->hashes.begin()->second;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos
               ? hash + "." + path
               : path.substr(0, slash + 1) + hash + "." + path.substr(slash + 1);
}

}  // namespace tuf
