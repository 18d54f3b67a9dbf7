#pragma once

// A repository of one tool on the test server, signed by kelvora-publish (or left for another
// signer), and a copy of kelvora-tools with the repository's first root beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/zip_builder.h"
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
    void sign_timestamp(uint64_t version, tuf::Time expires) {
        const auto key = nlohmann::json::parse(testing_support::read_file(keys_ / "timestamp.key"));
        const std::string snapshot = testing_support::read_file(metadata() / "snapshot.json");
        const auto snapshot_version =
            nlohmann::json::parse(snapshot)["signed"]["version"].get<uint64_t>();
        testing_support::write_file(
            metadata() / "timestamp.json",
            tuf::signed_file(tuf::timestamp_signed(version, expires, snapshot_version, snapshot),
                             {key["keyval"]["private"].get<std::string>()}));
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
