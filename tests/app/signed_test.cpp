// kelvora-tools with the maker's root beside it, against repositories that kelvora-publish
// signed on the test server: what is signed is installed, and each tampering is refused with its
// line, the Plugins folder and the record as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/zip_builder.h"
#include "tuf/publish.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// A repository of one tool, Kelvora Stairs, signed by kelvora-publish, and a copy of
// kelvora-tools with its root as trusted-root.json, on a home of its own.
class Signed {
  public:
    explicit Signed(const std::string& name, bool consistent = false) : name_(name) {
        auto& server = testing_support::TestServer::instance();
        served_ = server.tools_folder(name);
        fs::remove_all(served_);
        serve_version("1");
        std::vector<std::string> init = {
            "init", served_.string(),   "--keys", keys_.path().string(), "--root-keys",
            "1",    "--root-threshold", "1"};
        if (consistent) {
            init.emplace_back("--consistent-snapshot");
        }
        publish(init);
        sign();
        // The program as it is shipped: its root in the folder of its files.
        program_ = program_folder_ / fs::path(KELVORA_TOOLS_EXE).filename().string();
        fs::copy_file(KELVORA_TOOLS_EXE, program_);
        fs::copy_file(metadata() / "1.root.json", program_folder_ / "trusted-root.json");
        fs::create_directories(plugins());
    }

    void serve_version(const std::string& version) {
        write_file(served_ / "kelvora-tools-list.json",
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

    void publish(std::vector<std::string> args) {
        args.insert(args.begin(), KELVORA_PUBLISH_EXE);
        const auto result = run_process(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    testing_support::ProcessResult tools(std::vector<std::string> args) const {
        auto& server = testing_support::TestServer::instance();
        args.insert(args.begin(), program_.string());
        return run_process(args, {{"KELVORA_TOOLS_SERVER", server.origin(name_)},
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
        const auto key = nlohmann::json::parse(read_file(keys_ / "timestamp.key"));
        const std::string snapshot = read_file(metadata() / "snapshot.json");
        const auto snapshot_version =
            nlohmann::json::parse(snapshot)["signed"]["version"].get<uint64_t>();
        write_file(
            metadata() / "timestamp.json",
            tuf::signed_file(tuf::timestamp_signed(version, expires, snapshot_version, snapshot),
                             {key["keyval"]["private"].get<std::string>()}));
    }

  private:
    std::string name_;
    fs::path served_;
    TempDir keys_{"kelvora-keys"};
    TempDir program_folder_{"kelvora-program"};
    TempDir home_{"kelvora-home"};
    fs::path program_;
};

constexpr const char* refused_archive =
    "\u274c The download of Kelvora Stairs does not match what Kelvora signed: nothing was "
    "installed.";

TEST(SignedRepository, WhatIsSignedIsInstalledAndSaidToBeVerified) {
    for (const bool consistent : {false, true}) {
        Signed repo(consistent ? "signed_consistent" : "signed_plain", consistent);
        const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(install.status, 0) << install.out << install.err;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 1");
        const auto status = repo.tools({"status"});
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_THAT(status.err, HasSubstr("Verified: signed by Kelvora (root version 1); the "
                                          "signatures hold until "));
        const auto state = nlohmann::json::parse(repo.tools({"repository", "--json"}).out);
        EXPECT_EQ(state["state"], "verified");
        EXPECT_EQ(state["targets_version"], 1);
        // An update, signed: installed over the first.
        repo.serve_version("2");
        repo.sign();
        const auto update = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(update.status, 0) << update.out << update.err;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 2");
    }
}

// Each tampering after the maker signed version 2: refused with its line, exit 1, and the
// installed version 1 and the record as they were.
struct Tampering {
    std::string name;
    std::function<void(Signed&)> tamper;
    std::string line;
};

TEST(SignedRepository, EachTamperingIsRefusedAndNothingChanges) {
    const tuf::Time past = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17);
    const std::vector<Tampering> cases = {
        {"an archive of other bytes",
         [](Signed& repo) {
             std::string bytes = read_file(repo.archive());
             bytes[bytes.size() / 2] ^= 1;
             write_file(repo.archive(), bytes);
         },
         refused_archive},
        {"an archive longer than signed",
         [](Signed& repo) { write_file(repo.archive(), read_file(repo.archive()) + "more"); },
         refused_archive},
        {"a tool list changed after signing",
         [](Signed& repo) {
             const fs::path list = repo.metadata().parent_path() / "kelvora-tools-list.json";
             write_file(list, read_file(list) + " ");
         },
         "\u274c The tool list could not be verified: it does not match what Kelvora signed"},
        {"an expired timestamp", [past](Signed& repo) { repo.sign_timestamp(9, past); },
         "\u274c The tool list could not be verified: its signature has expired (17 December "
         "2026). Nothing was changed."},
        {"an older timestamp after a newer one was seen",
         [](Signed& repo) {
             const std::string older = read_file(repo.metadata() / "timestamp.json");
             repo.renew_timestamp();
             const auto seen = repo.tools({"status"});
             ASSERT_EQ(seen.status, 0) << seen.err;
             write_file(repo.metadata() / "timestamp.json", older);
         },
         "\u274c The tool list could not be verified: the server offered an older version than "
         "one already seen"},
        {"a timestamp of 100 MB",
         [](Signed& repo) {
             std::ofstream big(repo.metadata() / "timestamp.json",
                               std::ios::binary | std::ios::trunc);
             big.seekp((std::streamoff{100} << 20) - 1);
             big.put(' ');
         },
         "\u274c The tool list could not be verified: the server sent more than its signing "
         "information may have"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Tampering& c = cases[i];
        Signed repo("signed_tampered_" + std::to_string(i));
        ASSERT_EQ(repo.tools({"install", "--years", "2024", "--tools", "stairs"}).status, 0)
            << c.name;
        const std::string record = read_file(repo.record());
        repo.serve_version("2");
        repo.sign();
        c.tamper(repo);
        const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(install.status, 1) << c.name << ": " << install.out << install.err;
        EXPECT_THAT(install.out + install.err, HasSubstr(c.line)) << c.name;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 1") << c.name;
        EXPECT_EQ(read_file(repo.record()), record) << c.name;
        const auto state = nlohmann::json::parse(repo.tools({"repository", "--json"}).out);
        EXPECT_EQ(state["state"], c.line == refused_archive ? "verified" : "refused") << c.name;
    }
}

}  // namespace
