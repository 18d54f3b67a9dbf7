#pragma once

// A repository of one tool on the test server, signed by kelvora-publish (or left for another
// signer), and a copy of kelvora-tools with the repository's first root beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/zip_builder.h"
#include "tuf/crypto.h"
#include "tuf/publish.h"

namespace testing_support {

namespace fs = std::filesystem;

// A repository of one tool, Kelvora Stairs, signed by kelvora-publish, and a copy of
// kelvora-tools with its root as trusted-root.json, on a home of its own.
class Signed {
  public:
    // Who signs it: kelvora-publish, here and now, or another signer that the test runs before
    // the program gets its root (ship_root).
    enum class Signer { publisher, other };

    explicit Signed(const std::string& name, bool consistent = false,
                    Signer signer = Signer::publisher)
        : name_(name) {
        auto& server = testing_support::TestServer::instance();
        served_ = server.tools_folder(name);
        fs::remove_all(served_);
        serve_version("1");
        fs::create_directories(plugins());
        if (signer == Signer::other) {
            return;
        }
        std::vector<std::string> init = {
            "init", served_.string(),   "--keys", keys_.path().string(), "--root-keys",
            "1",    "--root-threshold", "1"};
        if (consistent) {
            init.emplace_back("--consistent-snapshot");
        }
        publish(init);
        sign();
        ship_root();
    }

    // The program as it is shipped: its root, the repository's first, in the folder of its files.
    void ship_root() {
        program_ = program_folder_ / fs::path(KELVORA_TOOLS_EXE).filename().string();
        fs::copy_file(KELVORA_TOOLS_EXE, program_, fs::copy_options::overwrite_existing);
        fs::copy_file(metadata() / "1.root.json", program_folder_ / "trusted-root.json",
                      fs::copy_options::overwrite_existing);
    }

    fs::path served() const { return served_; }
    std::string first_targets;  // the targets of version 1, when a test keeps them
    std::string origin() const { return TestServer::instance().origin(name_); }

    void serve_version(const std::string& version) {
        testing_support::write_file(
            served_ / "kelvora-tools-list.json",
            nlohmann::json{{"tools",
                            {{{"id", "stairs"},
                              {"name", "Kelvora Stairs"},
                              {"version", version},
                              {"rbz_file", "tools/stairs.rbz"},
                              {"cleanup", {{"plugins", {"kelvora_stairs.rb"}}}}}}}}
                .dump());
        testing_support::ZipBuilder()
            .file("kelvora_stairs.rb", "stairs " + version)
            .write(served_ / "tools" / "stairs.rbz");
    }

    // Signs what is served now: targets, snapshot and timestamp of the next version.
    void sign() { publish({"sign", served_.string(), "--keys", keys_.path().string()}); }
    void renew_timestamp() {
        publish({"timestamp", served_.string(), "--keys", keys_.path().string()});
    }

    // The next root, with new root keys, signed by the old and the new ones.
    void rotate() {
        publish({"rotate", served_.string(), "--keys", keys_.path().string(), "--new-keys",
                 (keys_ / "next").string(), "--root-keys", "1", "--root-threshold", "1"});
    }

    void publish(std::vector<std::string> args) {
        args.insert(args.begin(), KELVORA_PUBLISH_EXE);
        const auto result = testing_support::run_process(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    testing_support::ProcessResult tools(std::vector<std::string> args) const {
        auto& server = testing_support::TestServer::instance();
        args.insert(args.begin(), program_.string());
        return testing_support::run_process(args,
                                            {{"KELVORA_TOOLS_SERVER", server.origin(name_)},
                                             {"SSL_CERT_FILE", server.ca_file()},
                                             {"USERPROFILE", home_.path().string()},
                                             {"APPDATA", (home_ / "AppData" / "Roaming").string()},
                                             {"PROGRAMFILES", (home_ / "Program Files").string()}});
    }

    fs::path metadata() const { return served_ / "metadata"; }
    fs::path archive() const { return served_ / "tools" / "stairs.rbz"; }
    fs::path plugins() const {
        return home_.path() / "AppData" / "Roaming" / "SketchUp" / "SketchUp 2024" / "SketchUp" /
               "Plugins";
    }
    fs::path record() const {
        return home_.path() / "AppData" / "Roaming" / "Kelvora Tools" / "installed.json";
    }

    // The timestamp signed again by its key, with the given version and expiry.
    // A key's seed, from its file: "timestamp", "snapshot", "targets", "root-1".
    std::string seed(const std::string& key) const {
        return nlohmann::json::parse(
                   testing_support::read_file(keys_ / (key + ".key")))["keyval"]["private"]
            .get<std::string>();
    }

    // The timestamp signed again by its key, with the given version and expiry.
    void sign_timestamp(uint64_t version, tuf::Time expires) {
        const std::string snapshot = testing_support::read_file(metadata() / "snapshot.json");
        const auto snapshot_version =
            nlohmann::json::parse(snapshot)["signed"]["version"].get<uint64_t>();
        testing_support::write_file(
            metadata() / "timestamp.json",
            tuf::signed_file(tuf::timestamp_signed(version, expires, snapshot_version, snapshot),
                             {seed("timestamp")}));
    }

    // The targets, snapshot and timestamp signed again, each at a higher version, as the maker
    // would but with the expiries and the targets key given: an attacker's forgeries, or a
    // maker's mistakes.
    struct Resigning {
        tuf::Time targets_expire;
        tuf::Time snapshot_expires;
        tuf::Time timestamp_expires;
        std::optional<std::string> targets_seed{};  // another key than the maker's
    };
    void resign(const Resigning& how) {
        auto version_of = [this](const std::string& role) {
            return nlohmann::json::parse(testing_support::read_file(
                       metadata() / (role + ".json")))["signed"]["version"]
                       .get<uint64_t>() +
                   1;
        };
        tuf::Json targets_body =
            tuf::Json::parse(testing_support::read_file(metadata() / "targets.json"))["signed"];
        const uint64_t targets_version = version_of("targets");
        targets_body["version"] = targets_version;
        targets_body["expires"] = tuf::time_text(how.targets_expire);
        const std::string targets =
            tuf::signed_file(targets_body, {how.targets_seed.value_or(seed("targets"))});
        const uint64_t snapshot_version = version_of("snapshot");
        const std::string snapshot = tuf::signed_file(
            tuf::snapshot_signed(snapshot_version, how.snapshot_expires, targets_version, targets),
            {seed("snapshot")});
        const uint64_t timestamp_version = version_of("timestamp");
        testing_support::write_file(metadata() / "targets.json", targets);
        testing_support::write_file(metadata() / "snapshot.json", snapshot);
        testing_support::write_file(
            metadata() / "timestamp.json",
            tuf::signed_file(tuf::timestamp_signed(timestamp_version, how.timestamp_expires,
                                                   snapshot_version, snapshot),
                             {seed("timestamp")}));
    }

    // Root 2, with a new root key, signed by the keys given (the old root key, the new, or both).
    void write_root_2(tuf::Time expires, bool old_signs, bool new_signs) {
        const tuf::KeyPair fresh = tuf::ed25519_generate();
        const auto public_of = [this](const std::string& key) {
            return nlohmann::json::parse(
                       testing_support::read_file(keys_ / (key + ".key")))["keyval"]["public"]
                .get<std::string>();
        };
        const std::map<std::string, tuf::RoleSpec> roles = {
            {"root", {{fresh.public_hex}, 1}},
            {"timestamp", {{public_of("timestamp")}, 1}},
            {"snapshot", {{public_of("snapshot")}, 1}},
            {"targets", {{public_of("targets")}, 1}}};
        std::vector<std::string> signers;
        if (old_signs) {
            signers.push_back(seed("root-1"));
        }
        if (new_signs) {
            signers.push_back(fresh.seed_hex);
        }
        testing_support::write_file(
            metadata() / "2.root.json",
            tuf::signed_file(tuf::root_signed(2, expires, false, roles), signers));
    }

  private:
    std::string name_;
    fs::path served_;
    testing_support::TempDir keys_{"kelvora-keys"};
    testing_support::TempDir program_folder_{"kelvora-program"};
    testing_support::TempDir home_{"kelvora-home"};
    fs::path program_;
};

}  // namespace testing_support
