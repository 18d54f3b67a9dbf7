/*
 * Runs the kelvora-publish commands over a repository folder: it makes keys, signs metadata and
 * checks the outcome. run reads the arguments into Options and hands them to one command, which
 * loads keys from a folder, builds its documents with the tuf functions and writes them through
 * write_file. Nothing but the files is kept between commands, so the next version number comes
 * from the metadata on disk. init comes first, since sign and rotate need a root, and sign comes
 * before timestamp, which reads the snapshot that sign wrote.
 */
#include "app/publish/publisher.h"

#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "catalog/catalog.h"
#include "catalog/cleanup_names.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "tuf/client.h"
#include "tuf/crypto.h"
#include "tuf/publish.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* usage = R"(Usage: kelvora-publish COMMAND REPO [options]

Signs a repository of Kelvora tools with The Update Framework. REPO is the download base: the
tool list kelvora-tools-list.json, the files it names, and the metadata/ folder written here.

Commands:
  init REPO --keys DIR [--root-keys N] [--root-threshold N] [--consistent-snapshot]
                       [--expires DAYS]
      Makes the keys in DIR (secret files for the owner only) and the first root.
  sign REPO --keys DIR [--expires DAYS] [--timestamp-expires DAYS]
      Checks the tool list and its files, and writes targets, snapshot and timestamp.
  timestamp REPO --keys DIR [--timestamp-expires DAYS]
      Renews the timestamp only (a scheduled job).
  rotate REPO --keys DIR --new-keys DIR [--root-keys N] [--root-threshold N] [--expires DAYS]
      Writes the next root with new root keys, signed by the old and the new threshold.
  check REPO [--root FILE]
      Verifies the repository as the program does and says what expires when.
)";

constexpr const char* tools_list = "kelvora-tools-list.json";
constexpr const char* data_package = "kelvora_materials_online.zip";
constexpr const char* key_suffix = ".key";

class Failed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// A command line that cannot be carried out as typed. run catches it ahead of Failed and the other
// exceptions, so that the usage text follows the message and the exit code is 2, not 1.
class Usage : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string command;
    fs::path repo;
    std::optional<fs::path> keys, new_keys, root;
    uint64_t root_keys = 3;
    uint64_t root_threshold = 2;
    bool consistent = false;
    // Left empty when not given, because the default depends on the command: init and rotate take
    // 365 days for a root, sign takes 30 for targets and snapshot.
    std::optional<int> expires_days;
    int timestamp_days = 7;
};

Options read_options(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        throw Usage("a command and a repository are needed");
    }
    Options options;
    options.command = args[0];
    options.repo = platform::path_of(args[1]);
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Moves i on to the value it returns, so that the loop's own ++i goes to the next option
        // and does not read the value as one.
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                throw Usage(name + " needs a value");
            }
            return args[++i];
        };
        const auto number = [&]() -> uint64_t {
            const std::string text = value();
            // The order matters: std::stoull is reached only with one to six digits, so it cannot
            // throw, and the largest number let through, 999999, fits the int of the day options.
            // "0" is refused, "007" gives 7, and "-1" fails on its sign.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
                text.size() > 6 || std::stoull(text) == 0) {
                throw Usage(name + " needs a whole number from 1, not \"" + text + "\"");
            }
            return std::stoull(text);
        };
        if (name == "--keys") {
            options.keys = platform::path_of(value());
        } else if (name == "--new-keys") {
            options.new_keys = platform::path_of(value());
        } else if (name == "--root") {
            options.root = platform::path_of(value());
        } else if (name == "--root-keys") {
            options.root_keys = number();
        } else if (name == "--root-threshold") {
            options.root_threshold = number();
        } else if (name == "--consistent-snapshot") {
            options.consistent = true;
        } else if (name == "--expires") {
            options.expires_days = static_cast<int>(number());
        } else if (name == "--timestamp-expires") {
            options.timestamp_days = static_cast<int>(number());
        } else {
            throw Usage("unknown option " + name);
        }
    }
    // Checked after the loop because the two options may come in either order. The defaults take
    // part: --root-keys 1 alone is refused, since the threshold is still 2.
    if (options.root_threshold > options.root_keys) {
        throw Usage("--root-threshold cannot be more than --root-keys");
    }
    return options;
}

// Binary, because the bytes are hashed and signed: a translation of line ends would give a hash
// that does not match the file as served.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failed(platform::utf8_of(path) + " cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> read_if_there(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        return std::nullopt;
    }
    return read_file(path);
}

// Written beside and renamed over, so that a server never serves half a file.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    // In the same folder as the final file, so that the rename stays within one file system and
    // can replace the old file in one step.
    const fs::path partial = path.string() + ".new";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Tested after close, since buffered bytes may be written only then and a full disk would
        // show up no earlier. A failure throws before the rename, so the old file stays in place.
        if (!out) {
            throw Failed(platform::utf8_of(path) + " cannot be written");
        }
    }
    fs::rename(partial, path);
}

tuf::Time now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

tuf::Time in_days(int days) {
    return now() + std::chrono::days(days);
}

// A key file: the public key and, for the owner alone, the seed it comes from.
void write_key(const fs::path& folder, const std::string& name, const tuf::KeyPair& key) {
    fs::create_directories(folder);
    const fs::path path = folder / (name + key_suffix);
    if (fs::exists(path)) {
        throw Failed(platform::utf8_of(path) + " exists already: no key is replaced");
    }
    const tuf::Json file = {{"keytype", "ed25519"},
                            {"scheme", "ed25519"},
                            {"keyval", {{"public", key.public_hex}, {"private", key.seed_hex}}}};
    std::error_code error;
    // For the owner alone from its first byte: never written first and narrowed after.
    platform::write_secret_file(path, file.dump(1) + "\n", error);
    if (error) {
        throw Failed(platform::utf8_of(path) + " cannot be written: " + error.message());
    }
}

// Derives the public key from the seed to prove that the two belong together. Otherwise signatures
// made with the seed would not match the public key that roles_of puts in the root.
tuf::KeyPair read_key(const fs::path& path) {
    try {
        const tuf::Json file = tuf::Json::parse(read_file(path));
        tuf::KeyPair key{.public_hex = file.at("keyval").at("public").get<std::string>(),
                         .seed_hex = file.at("keyval").at("private").get<std::string>()};
        if (tuf::ed25519_public_of(key.seed_hex) != key.public_hex) {
            throw Failed(platform::utf8_of(path) + ": its public key is not its secret's");
        }
        return key;
    } catch (const tuf::Json::exception&) {
        throw Failed(platform::utf8_of(path) + " is not a key file of kelvora-publish");
    }
}

// The keys of a folder: root-1.key ... and timestamp.key, snapshot.key, targets.key.
struct Keys {
    std::vector<tuf::KeyPair> root;
    std::map<std::string, tuf::KeyPair> roles;
};

Keys read_keys(const fs::path& folder) {
    Keys keys;
    for (int i = 1;; ++i) {
        const fs::path path = folder / ("root-" + std::to_string(i) + key_suffix);
        if (!fs::exists(path)) {
            break;
        }
        keys.root.push_back(read_key(path));
    }
    for (const char* role : {"timestamp", "snapshot", "targets"}) {
        const fs::path path = folder / (std::string(role) + key_suffix);
        if (fs::exists(path)) {
            keys.roles[role] = read_key(path);
        }
    }
    return keys;
}

const tuf::KeyPair& role_key(const Keys& keys, const std::string& role, const fs::path& folder) {
    const auto found = keys.roles.find(role);
    if (found == keys.roles.end()) {
        throw Failed("no " + role + key_suffix + " in " + platform::utf8_of(folder));
    }
    return found->second;
}

fs::path metadata(const Options& options) {
    return options.repo / "metadata";
}

// The newest root of the repository: N.root.json with the highest N.
std::pair<uint64_t, tuf::Root> newest_root(const Options& options) {
    // Tries 1, 2, 3 and so on until a number is missing, so the roots must have no gap: with 1, 2
    // and 4 present, version 2 is the result.
    uint64_t version = 0;
    std::optional<tuf::Root> root;
    while (const auto bytes =
               read_if_there(metadata(options) / (std::to_string(version + 1) + ".root.json"))) {
        root = tuf::read_root(*bytes);
        ++version;
    }
    if (!root) {
        throw Failed("the repository has no root: run kelvora-publish init first");
    }
    return {version, *root};
}

// The root role lists all the root keys with the given threshold; the other three get one key each
// and a threshold of 1. Only public keys go in, as the result becomes part of a published file.
std::map<std::string, tuf::RoleSpec> roles_of(const std::vector<tuf::KeyPair>& root_keys,
                                              uint64_t threshold, const Keys& keys,
                                              const fs::path& folder) {
    std::vector<std::string> root_public;
    for (const auto& key : root_keys) {
        root_public.push_back(key.public_hex);
    }
    std::map<std::string, tuf::RoleSpec> roles = {{"root", {root_public, threshold}}};
    for (const char* role : {"timestamp", "snapshot", "targets"}) {
        roles[role] = {{role_key(keys, role, folder).public_hex}, 1};
    }
    return roles;
}

std::vector<std::string> seeds(const std::vector<tuf::KeyPair>& keys) {
    std::vector<std::string> out;
    for (const auto& key : keys) {
        out.push_back(key.seed_hex);
    }
    return out;
}

int init(const Options& options) {
    if (!options.keys) {
        throw Usage("init needs --keys DIR");
    }
    // Checked before a key is made, so this refusal leaves the key folder untouched. Version 1 is
    // enough to look for, since newest_root counts up from it.
    if (fs::exists(metadata(options) / "1.root.json")) {
        throw Failed("the repository has a root already: kelvora-publish rotate makes the next");
    }
    Keys keys;
    for (uint64_t i = 1; i <= options.root_keys; ++i) {
        keys.root.push_back(tuf::ed25519_generate());
        write_key(*options.keys, "root-" + std::to_string(i), keys.root.back());
    }
    for (const char* role : {"timestamp", "snapshot", "targets"}) {
        keys.roles[role] = tuf::ed25519_generate();
        write_key(*options.keys, role, keys.roles[role]);
    }
    const tuf::Json root =
        tuf::root_signed(1, in_days(options.expires_days.value_or(365)), options.consistent,
                         roles_of(keys.root, options.root_threshold, keys, *options.keys));
    const std::string file = tuf::signed_file(root, seeds(keys.root));
    write_file(metadata(options) / "1.root.json", file);
    std::cout << "Made " << options.root_keys << " root keys (" << options.root_threshold
              << " of them sign a root) and the timestamp, snapshot and targets keys in "
              << platform::utf8_of(*options.keys) << ".\n"
              << "Keep the root keys offline. The program's trusted-root.json is "
              << platform::utf8_of(metadata(options) / "1.root.json") << ".\n";
    return 0;
}

// The tool list and the files it names, checked as the program checks them.
std::map<std::string, tuf::TargetFile> checked_targets(const Options& options) {
    const std::string list = read_file(options.repo / tools_list);
    catalog::Catalog held;
    std::ostringstream line;
    if (!held.accept_document(list, line)) {
        throw Failed(std::string(tools_list) +
                     " is refused as the program would refuse it: " + line.str());
    }
    if (!held.dropped().empty()) {
        throw Failed(std::string(tools_list) + ": " + held.dropped().front());
    }
    std::map<std::string, tuf::TargetFile> targets = {{tools_list, tuf::target_file(list)}};
    std::set<std::string> ids;
    for (const catalog::Tool& tool : held.tools().tools()) {
        // Compared as JSON text, which keeps types apart: the number 1 and the string "1", which
        // keeps its quotes, count as different ids.
        const std::string id = tool.id().json().dump();
        if (!ids.insert(id).second) {
            throw Failed("the id " + id + " is given to two tools");
        }
        if (!tool.has_archive() || !tool.archive_is_text()) {
            throw Failed("the tool " + id + " names no rbz_file");
        }
        // The program skips a name that breaks the rule, and would leave files behind.
        for (const auto* names : {&tool.plugins(), &tool.data_docs()}) {
            for (const catalog::Json& name : *names) {
                if (!catalog::is_valid_cleanup_name(name)) {
                    throw Failed("the tool " + id + " has the cleanup name " + name.dump() +
                                 ", which the program refuses");
                }
            }
        }
        const std::string path = tool.archive();
        const fs::path file = options.repo / platform::path_of(path);
        int error = 0;
        zip_t* archive =
            zip_open(platform::utf8_of(file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!archive) {
            throw Failed("the archive " + path + " of " + id + " is missing or no valid ZIP");
        }
        zip_discard(archive);
        // Keyed by path, so two tools that name the same archive share one entry, and sign counts
        // the file once.
        targets[path] = tuf::target_file(read_file(file));
    }
    if (const auto data = read_if_there(options.repo / data_package)) {
        targets[data_package] = tuf::target_file(*data);
    }
    return targets;
}

// Gives 0 when the role has no file yet, so that adding 1 makes the first one version 1. The
// unnumbered file serves with consistent snapshots too, because sign writes it in both cases.
uint64_t current_version(const Options& options, const std::string& role) {
    if (const auto bytes = read_if_there(metadata(options) / (role + ".json"))) {
        return tuf::Json::parse(*bytes).at("signed").at("version").get<uint64_t>();
    }
    return 0;
}

// snapshot_bytes must be exactly what snapshot.json holds, signatures included, since the
// timestamp describes that file, and snapshot_version must be the one inside it. sign passes the
// text it has just written, timestamp the text it reads back.
void write_timestamp(const Options& options, const Keys& keys, uint64_t snapshot_version,
                     const std::string& snapshot_bytes) {
    const uint64_t version = current_version(options, "timestamp") + 1;
    write_file(metadata(options) / "timestamp.json",
               tuf::signed_file(tuf::timestamp_signed(version, in_days(options.timestamp_days),
                                                      snapshot_version, snapshot_bytes),
                                {role_key(keys, "timestamp", *options.keys).seed_hex}));
    std::cout << "Timestamp version " << version << " expires "
              << tuf::time_text(in_days(options.timestamp_days)) << ".\n";
}

// Works from the inside out: targets describe the files, the snapshot describes targets, the
// timestamp describes the snapshot. Each step needs the finished text of the one before, so the
// order cannot change. The files are checked before anything is written.
int sign(const Options& options) {
    if (!options.keys) {
        throw Usage("sign needs --keys DIR");
    }
    const Keys keys = read_keys(*options.keys);
    const auto [root_version, root] = newest_root(options);
    const auto targets = checked_targets(options);
    const int days = options.expires_days.value_or(30);
    const uint64_t targets_version = current_version(options, "targets") + 1;
    const std::string targets_file =
        tuf::signed_file(tuf::targets_signed(targets_version, in_days(days), targets),
                         {role_key(keys, "targets", *options.keys).seed_hex});
    const uint64_t snapshot_version = current_version(options, "snapshot") + 1;
    const std::string snapshot_file = tuf::signed_file(
        tuf::snapshot_signed(snapshot_version, in_days(days), targets_version, targets_file),
        {role_key(keys, "snapshot", *options.keys).seed_hex});
    // The newest root decides this, not the command line: --consistent-snapshot counts at init,
    // and rotate carries it on.
    if (root.consistent_snapshot) {
        // Each file under its hash too, so that a client in the middle of an update finds the
        // files of the metadata it holds.
        tuf::Trusted named{.consistent_snapshot = true, .targets = targets};
        for (const auto& [path, file] : targets) {
            const fs::path copy = options.repo / platform::path_of(tuf::target_name(named, path));
            // A copy that exists is left alone, since a changed file has another hash and so
            // another name. Older copies stay for clients that hold older metadata.
            if (!fs::exists(copy)) {
                write_file(copy, read_file(options.repo / platform::path_of(path)));
            }
        }
        write_file(metadata(options) / (std::to_string(targets_version) + ".targets.json"),
                   targets_file);
        write_file(metadata(options) / (std::to_string(snapshot_version) + ".snapshot.json"),
                   snapshot_file);
    }
    // The unnumbered files are written in both modes, since current_version and the timestamp
    // command read them. The timestamp comes last, so that it does not name a snapshot that is not
    // yet there.
    write_file(metadata(options) / "targets.json", targets_file);
    write_file(metadata(options) / "snapshot.json", snapshot_file);
    write_timestamp(options, keys, snapshot_version, snapshot_file);
    std::cout << "Signed " << targets.size() << " files: targets and snapshot version "
              << targets_version << " and " << snapshot_version << " expire "
              << tuf::time_text(in_days(days)) << " (root version " << root_version << ").\n";
    return 0;
}

// Targets and snapshot stay as they are, so their own expiry does not move. With snapshot version
// 5 and timestamp version 11 it writes timestamp 12 for snapshot 5.
int timestamp(const Options& options) {
    if (!options.keys) {
        throw Usage("timestamp needs --keys DIR");
    }
    const Keys keys = read_keys(*options.keys);
    const std::string snapshot = read_file(metadata(options) / "snapshot.json");
    write_timestamp(options, keys, current_version(options, "snapshot"), snapshot);
    return 0;
}

// The next root carries signatures of both key sets: a client that knows only the old root accepts
// it by the old keys, and the new keys must sign the root that names them.
int rotate(const Options& options) {
    if (!options.keys || !options.new_keys) {
        throw Usage("rotate needs --keys DIR and --new-keys DIR");
    }
    const Keys old_keys = read_keys(*options.keys);
    const auto [version, root] = newest_root(options);
    Keys new_keys = read_keys(*options.new_keys);
    // Root keys already in the new folder are used as they are, whatever --root-keys says; new
    // ones are made only when there are none.
    if (new_keys.root.empty()) {
        for (uint64_t i = 1; i <= options.root_keys; ++i) {
            new_keys.root.push_back(tuf::ed25519_generate());
            write_key(*options.new_keys, "root-" + std::to_string(i), new_keys.root.back());
        }
    }
    // The other roles keep their keys unless the new folder has its own.
    for (const auto& [role, key] : old_keys.roles) {
        // Taken over in memory so that roles_of finds all three roles; no key file is written. If
        // the new folder holds only snapshot.key, snapshot gets the new key while timestamp and
        // targets keep the old.
        new_keys.roles.try_emplace(role, key);
    }
    // The new folder can hold fewer root keys than the threshold asks for: with 1 key and the
    // default of 2 the threshold becomes 1, as one key could never give two signatures.
    const uint64_t threshold = std::min<uint64_t>(options.root_threshold, new_keys.root.size());
    const tuf::Json next = tuf::root_signed(
        version + 1, in_days(options.expires_days.value_or(365)), root.consistent_snapshot,
        roles_of(new_keys.root, threshold, new_keys, *options.new_keys));
    std::vector<std::string> signers = seeds(old_keys.root);
    for (const std::string& seed : seeds(new_keys.root)) {
        signers.push_back(seed);
    }
    write_file(metadata(options) / (std::to_string(version + 1) + ".root.json"),
               tuf::signed_file(next, signers));
    std::cout << "Root version " << version + 1 << " is signed by the old and the new root keys ("
              << threshold << " of " << new_keys.root.size() << " sign the next).\n";
    return 0;
}

// Plays a client that starts from the anchor root with an empty store and reads the repository
// folder in place of a server. Without --root the anchor is the repository's own first root, so
// the result shows only that the repository agrees with itself.
int check(const Options& options) {
    const fs::path anchor = options.root.value_or(metadata(options) / "1.root.json");
    std::map<std::string, std::string> kept;
    const tuf::Store store = tuf::memory_store(kept);
    const tuf::Fetch fetch = [&options](const std::string& name,
                                        uint64_t max_bytes) -> std::optional<std::string> {
        auto bytes = read_if_there(metadata(options) / name);
        // A file of exactly max_bytes passes; one byte more throws. A missing file is no error
        // here but an empty result, as when the client asks for the root after the newest.
        if (bytes && bytes->size() > max_bytes) {
            throw tuf::FetchTooLarge(name + " has more than " + std::to_string(max_bytes) +
                                     " bytes");
        }
        return bytes;
    };
    const std::string anchor_bytes = read_file(anchor);
    const auto result = tuf::refresh(anchor_bytes, store, fetch, now());
    if (const auto* failure = std::get_if<tuf::Failure>(&result)) {
        std::cerr << "kelvora-publish: the repository is refused: " << failure->role << ": "
                  << failure->detail << "\n";
        return 1;
    }
    const auto& trusted = std::get<tuf::Trusted>(result);
    int wrong = 0;
    for (const auto& [path, file] : trusted.targets) {
        const auto bytes =
            read_if_there(options.repo / platform::path_of(tuf::target_name(trusted, path)));
        // check_target needs bytes, so a missing file gets a failure made here. The loop goes on
        // after a failure, so that one run reports each wrong file.
        const auto failure =
            bytes
                ? tuf::check_target(trusted, path, *bytes, now())
                : std::optional<tuf::Failure>(tuf::Failure{.problem = tuf::Problem::target_mismatch,
                                                           .role = path,
                                                           .detail = "it is missing",
                                                           .expired_on = {}});
        if (failure) {
            std::cerr << "kelvora-publish: " << path << ": " << failure->detail << "\n";
            ++wrong;
        }
    }
    for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
        const std::string name = std::string(role) + ".json";
        // The root is the anchor's, when none was newer.
        const tuf::Json body =
            tuf::Json::parse(kept.contains(name) ? kept.at(name) : anchor_bytes).at("signed");
        std::cout << role << " version " << body.at("version").get<uint64_t>() << " expires "
                  << body.at("expires").get<std::string>() << "\n";
    }
    std::cout << trusted.targets.size() << " signed files"
              << (wrong ? ", " + std::to_string(wrong) + " of them wrong" : ", all as signed")
              << "; the first expiry is " << tuf::time_text(trusted.expires) << ".\n";
    return wrong ? 1 : 0;
}

}  // namespace

// Gives the exit code: 0 for success, 1 for a command that failed or a check that found faults, 2
// for a wrong command line. No arguments print the usage and give 2; --help or help as the first
// argument prints the same and gives 0.
int run(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help") {
        std::cout << usage;
        return arguments.empty() ? 2 : 0;
    }
    try {
        const Options options = read_options(arguments);
        if (options.command == "init") {
            return init(options);
        }
        if (options.command == "sign") {
            return sign(options);
        }
        if (options.command == "timestamp") {
            return timestamp(options);
        }
        if (options.command == "rotate") {
            return rotate(options);
        }
        if (options.command == "check") {
            return check(options);
        }
        throw Usage("unknown command " + options.command);
    } catch (const Usage& error) {
        std::cerr << "kelvora-publish: " << error.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "kelvora-publish: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace publish
