#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "tuf/metadata.h"

// The client's side of The Update Framework: from a trusted root to the maker's list of signed
// files, step by step as the framework's client workflow goes. One publisher: delegated targets
// roles are refused. Any thread; each call is independent of the others.
namespace tuf {

// Where the metadata trusted so far is kept between runs ("root.json", "timestamp.json",
// "snapshot.json", "targets.json"). read never throws (nothing: none kept, or unreadable); write
// replaces a file whole and may throw, which costs only what it would have kept.
struct Store {
    std::function<std::optional<std::string>(const std::string& name)> read;
    std::function<void(const std::string& name, std::string_view bytes)> write;
    std::function<void(const std::string& name)> remove;
};

// A store in memory, over files that the caller holds for as long as the store is used.
Store memory_store(std::map<std::string, std::string>& files);

// A fetch of the metadata folder or the download base that failed: the server's or the
// transfer's words.
class FetchFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// It brought, or announced, more than the most allowed.
class FetchTooLarge : public FetchFailed {
  public:
    using FetchFailed::FetchFailed;
};

// Fetches a file of the metadata folder ("2.root.json", "timestamp.json", ...) bringing no more
// than max_bytes. Nothing when the server has no such file; throws FetchFailed otherwise.
using Fetch =
    std::function<std::optional<std::string>(const std::string& name, uint64_t max_bytes)>;

// The most each role's file may have when no other role gives its length, and how many newer
// roots one refresh follows.
struct Limits {
    uint64_t root_bytes = uint64_t{512} << 10;
    uint64_t timestamp_bytes = uint64_t{16} << 10;
    uint64_t snapshot_bytes = uint64_t{4} << 20;
    uint64_t targets_bytes = uint64_t{16} << 20;
    uint64_t max_root_rotations = 256;
};

// What a refresh established: the versions trusted, when the first of them expires, and the
// signed files.
struct Trusted {
    uint64_t root_version = 0;
    uint64_t timestamp_version = 0;
    uint64_t snapshot_version = 0;
    uint64_t targets_version = 0;
    Time expires{};  // the earliest expiry of the four
    bool consistent_snapshot = false;
    std::map<std::string, TargetFile> targets;
};

// Updates the trusted metadata from the repository as of `now`: the root through each newer
// version, then timestamp, snapshot and targets, each checked against the ones before it and
// against what the store kept. trusted_root is the program's own root, the anchor; a newer root
// the store kept is taken in its place. Accepted metadata is kept in the store. Returns what
// it trusts now, or why the repository was refused.
std::variant<Trusted, Failure> refresh(std::string_view trusted_root, const Store& store,
                                       const Fetch& fetch, Time now, const Limits& limits = {});

// Nothing when bytes are the file `path` as the maker signed it; why not otherwise
// (target_mismatch, or expired when the metadata has expired since the refresh).
std::optional<Failure> check_target(const Trusted& trusted, const std::string& path,
                                    std::string_view bytes, Time now);

// The most a download of the file at path may bring: its signed length, or a single byte (enough
// to tell) for a file that is not signed at all.
uint64_t download_bound(const Trusted& trusted, const std::string& path);

// The refusal of the file at path whose download went past its signed length (why: the
// transfer's words).
Failure longer_than_signed(const std::string& path, std::string_view why);

// The signed file at path, if the targets list it.
const TargetFile* find_target(const Trusted& trusted, const std::string& path);

// The name under which the server keeps the file at path: the path itself, or with consistent
// snapshots the path with its SHA-256 before its name ("tools/<hash>.align.rbz").
std::string target_name(const Trusted& trusted, const std::string& path);

}  // namespace tuf
