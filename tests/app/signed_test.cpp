// kelvora-tools with the maker's root beside it, against repositories that kelvora-publish
// signed on the test server: what is signed is installed, and each tampering is refused with its
// line, the Plugins folder and the record as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "tests/app/signed_repository.h"
#include "tuf/crypto.h"
#include "tuf/publish.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

using testing_support::Signed;

// Also the mark by which the tampering test knows the cases where only the archive is wrong and
// the tool list still verifies.
constexpr const char* refused_archive =
    "\u274c The download of Kelvora Stairs does not match what Kelvora signed: nothing was "
    "installed.";

// One repository and one home go through install, update and root rotation in turn, so each step
// starts from what the program kept of the step before.
TEST(SignedRepository, WhatIsSignedIsInstalledAndSaidToBeVerified) {
    for (const bool consistent : {false, true}) {
        Signed repo(consistent ? "signed_consistent" : "signed_plain", consistent);
        const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(install.status, 0) << install.out << install.err;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 1");
        const auto status = repo.tools({"status"});
        EXPECT_EQ(status.status, 0) << status.err;
        // Root version 1, because only init has written a root so far; rotate, further down,
        // brings version 2.
        EXPECT_THAT(status.err, HasSubstr("Verified: signed by Kelvora (root version 1); the "
                                          "signatures hold until "));
        const auto state = nlohmann::json::parse(repo.tools({"repository", "--json"}).out);
        EXPECT_EQ(state["state"], "verified");
        EXPECT_EQ(state["targets_version"], 1);
        // An update, signed: installed over the first.
        repo.serve_version("2");
        // serve_version only replaces the list and the archive. Until sign runs, the metadata
        // still describes the bytes of version 1, and the install would be refused.
        repo.sign();
        const auto update = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(update.status, 0) << update.out << update.err;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 2");
        // A rotated root, signed by the old key and the new: followed from the program's own.
        repo.rotate();
        // ship_root is not called again, so trusted-root.json is still root 1. The program can
        // report root version 2 only by fetching the next root from the repository and checking it
        // against its own.
        const auto rotated = nlohmann::json::parse(repo.tools({"repository", "--json"}).out);
        EXPECT_EQ(rotated["state"], "verified") << rotated.dump();
        EXPECT_EQ(rotated["root_version"], 2);
    }
}

// Each tampering after the maker signed version 2: refused with its line, exit 1, and the
// installed version 1 and the record as they were.
struct Tampering {
    // Shown when an expectation fails. The served folder is named after the case's index instead.
    std::string name;
    // Runs once version 2 is served and signed, just before the second install, and may change
    // anything in the repository or run the program itself.
    std::function<void(Signed&)> tamper;
    // Looked for within stdout and stderr joined, so a case may give just the start of the line.
    std::string line;
};

TEST(SignedRepository, EachTamperingIsRefusedAndNothingChanges) {
    // The expected lines below spell out this same day, so the two must change together.
    const tuf::Time past = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17);
    const std::vector<Tampering> cases = {
        {"an archive of other bytes",
         [](Signed& repo) {
             // One bit in the middle is flipped and the length stays as signed, so a check of the
             // size alone would let this archive through. The next case is the opposite: the
             // signed bytes are all there, with more behind them.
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
             // A space after the JSON leaves its meaning as it was. The refusal must therefore
             // come from comparing the bytes with the signed ones, not from reading the list.
             write_file(list, read_file(list) + " ");
         },
         "\u274c The tool list could not be verified: it does not match what Kelvora signed"},
        {"an expired timestamp", [past](Signed& repo) { repo.sign_timestamp(9, past); },
         "\u274c The tool list could not be verified: its signature has expired (17 December "
         "2026). Nothing was changed."},
        {"an older timestamp after a newer one was seen",
         [](Signed& repo) {
             // Kept before the renewal writes over it, to be put back once the program has seen
             // the newer one.
             const std::string older = read_file(repo.metadata() / "timestamp.json");
             repo.renew_timestamp();
             // This run is what makes the newer timestamp a seen one. Without it the program would
             // know only the timestamp of its first install, and the older one put back here would
             // still count as news.
             const auto seen = repo.tools({"status"});
             // A failed ASSERT leaves only this lambda, not the test: the loop would go on to the
             // install with the renewed timestamp still in place.
             ASSERT_EQ(seen.status, 0) << seen.err;
             write_file(repo.metadata() / "timestamp.json", older);
         },
         "\u274c The tool list could not be verified: the server offered an older version than "
         "one already seen"},
        {"targets signed by a key the root does not list",
         [](Signed& repo) {
             // Cut to whole seconds first, as a time point does not convert implicitly to a
             // coarser unit.
             const tuf::Time later = std::chrono::floor<std::chrono::seconds>(
                 std::chrono::system_clock::now() + std::chrono::days(30));
             // Everything else is in order: the expiries lie ahead, and the snapshot and timestamp
             // are signed with their proper keys and describe these very targets. Only the check
             // of the targets' signature can refuse them.
             repo.resign({later, later, later, tuf::ed25519_generate().seed_hex});
         },
         "\u274c The tool list could not be verified: it is not signed with Kelvora's keys"},
        {"a snapshot that lists another targets than the one served",
         [](Signed& repo) {
             // The targets of version 1 again, under the snapshot of version 2.
             write_file(repo.metadata() / "targets.json", repo.first_targets);
         },
         "\u274c The tool list could not be verified: its signed parts do not belong together"},
        {"an expired snapshot",
         [past](Signed& repo) {
             const tuf::Time later = std::chrono::floor<std::chrono::seconds>(
                 std::chrono::system_clock::now() + std::chrono::days(30));
             // The order is targets, snapshot, timestamp. The timestamp is still good, so the
             // program gets past it and has to check the snapshot's own expiry.
             repo.resign({later, past, later});
         },
         "\u274c The tool list could not be verified: its signature has expired (17 December "
         "2026). Nothing was changed."},
        {"expired targets",
         [past](Signed& repo) {
             const tuf::Time later = std::chrono::floor<std::chrono::seconds>(
                 std::chrono::system_clock::now() + std::chrono::days(30));
             // Here both the timestamp and the snapshot are good, so the expiry is found only at
             // the last link, the targets.
             repo.resign({past, later, later});
         },
         "\u274c The tool list could not be verified: its signature has expired (17 December "
         "2026). Nothing was changed."},
        {"a root 2 signed only by a new key",
         [](Signed& repo) {
             const tuf::Time later = std::chrono::floor<std::chrono::seconds>(
                 std::chrono::system_clock::now() + std::chrono::days(30));
             // The old root key does not sign. A new root needs signatures that satisfy the root
             // before it as well as its own, otherwise anyone could name new keys; so the program
             // must not move on from root 1.
             repo.write_root_2(later, false, true);
         },
         "\u274c The tool list could not be verified: it is not signed with Kelvora's keys (root"},
        {"an expired root 2", [past](Signed& repo) { repo.write_root_2(past, true, true); },
         "\u274c The tool list could not be verified: its signature has expired (17 December "
         "2026). Nothing was changed."},
        {"a timestamp of 100 MB",
         [](Signed& repo) {
             std::ofstream big(repo.metadata() / "timestamp.json",
                               std::ios::binary | std::ios::trunc);
             // Seeks to the last byte and writes just that one: 100 << 20 is 104857600, so the
             // byte at offset 104857599 gives the file its full size without a buffer that large.
             big.seekp((std::streamoff{100} << 20) - 1);
             big.put(' ');
         },
         "\u274c The tool list could not be verified: the server sent more than its signing "
         "information may have"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Tampering& c = cases[i];
        // Each case has its own keys, home and copy of the program, so versions seen or roots
        // stored in one case cannot decide the next.
        Signed repo("signed_tampered_" + std::to_string(i));
        // Puts version 1 in the Plugins folder and in the record, the state that the refused
        // install must leave alone.
        ASSERT_EQ(repo.tools({"install", "--years", "2024", "--tools", "stairs"}).status, 0)
            << c.name;
        const std::string record = read_file(repo.record());
        // Must be read before sign replaces targets.json; the case with the mismatched snapshot
        // puts these bytes back.
        repo.first_targets = read_file(repo.metadata() / "targets.json");
        repo.serve_version("2");
        // Version 2 is signed properly before the tampering, so without it the second install
        // would succeed and write "stairs 2". Finding "stairs 1" afterwards thus shows a refusal,
        // not a lack of anything new.
        repo.sign();
        c.tamper(repo);
        const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(install.status, 1) << c.name << ": " << install.out << install.err;
        EXPECT_THAT(install.out + install.err, HasSubstr(c.line)) << c.name;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 1") << c.name;
        EXPECT_EQ(read_file(repo.record()), record) << c.name;
        const auto state = nlohmann::json::parse(repo.tools({"repository", "--json"}).out);
        // The repository command judges the metadata and the tool list, not the archives. In the
        // two archive cases those are intact, so it still says verified although the install was
        // refused.
        EXPECT_EQ(state["state"], c.line == refused_archive ? "verified" : "refused") << c.name;
    }
}

TEST(SignedRepository, ARefusedRepositoryStillLetsWhatIsInstalledBeRemoved) {
    Signed repo("signed_then_refused");
    ASSERT_EQ(repo.tools({"install", "--years", "2024", "--tools", "stairs"}).status, 0);
    // Valid JSON, but with neither a signed part nor signatures, so the timestamp cannot be
    // verified.
    write_file(repo.metadata() / "timestamp.json", "{}");
    // From the record alone: no download, so nothing to verify.
    const auto removal = repo.tools({"uninstall", "--years", "2024", "--tools", "stairs"});
    EXPECT_EQ(removal.status, 0) << removal.out << removal.err;
    EXPECT_FALSE(fs::exists(repo.plugins() / "kelvora_stairs.rb"));
    // The failed check is still reported on stderr, though it does not stop the removal or change
    // the exit status.
    EXPECT_THAT(removal.err, HasSubstr("The tool list could not be verified"));
}

TEST(SignedRepository, TheDataPackageNotAsSignedLeavesTheDataFolderAlone) {
    Signed repo("signed_data");
    // Replaces the list written by the constructor with one whose tool also names a data folder
    // under data_docs, which brings the data package into the install.
    write_file(repo.served() / "kelvora-tools-list.json",
               nlohmann::json{{"tools",
                               {{{"id", "stairs"},
                                 {"name", "Kelvora Stairs"},
                                 {"version", "2"},
                                 {"rbz_file", "tools/stairs.rbz"},
                                 {"cleanup",
                                  {{"plugins", {"kelvora_stairs.rb"}},
                                   {"data_docs", {"kelvora_materials_online"}}}}}}}}
                   .dump());
    const fs::path data = repo.served() / "kelvora_materials_online.zip";
    testing_support::ZipBuilder()
        .file("kelvora_materials_online/materials.json", "{\"new\": true}")
        .write(data);
    // Signed only after both the new list and the package are in place, so that the metadata
    // covers them; the byte added next is then the single difference.
    repo.sign();
    write_file(data, read_file(data) + "x");
    // The data folder lies beside the record, installed.json. A file already in it shows whether a
    // refused package clears or replaces the folder.
    const fs::path kept = repo.record().parent_path() / "kelvora_materials_online" / "old.json";
    write_file(kept, "old");
    const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
    EXPECT_THAT(install.out, HasSubstr("\u274c The download of kelvora_materials_online.zip does "
                                       "not match what Kelvora signed: nothing was installed."));
    EXPECT_EQ(read_file(kept), "old");
    EXPECT_FALSE(fs::exists(kept.parent_path() / "materials.json"));
}

// kelvora-publish signs only what the program would take: each fault of a tool list, and what
// sign says of it (exit 1, nothing written).
TEST(Publisher, RefusesToSignWhatTheProgramWouldRefuse) {
    // Faultless by itself; the case that lists it twice is therefore refused for the repeated id
    // alone.
    const std::string good_tool =
        R"({"id": "stairs", "name": "Kelvora Stairs", "version": "1", "rbz_file": "stairs.rbz",
            "cleanup": {"plugins": ["kelvora_stairs.rb"]}})";
    struct Case {
        std::string list;
        std::string says;
    };
    const std::vector<Case> cases = {
        {R"({"tools": [{"id": "x", "name": "X", "version": "1", "rbz_file": "missing.rbz",
                         "cleanup": {"plugins": ["x.rb"]}}]})",
         "the archive missing.rbz of \"x\" is missing or no valid ZIP"},
        {R"({"tools": [{"id": "x", "name": "X", "version": "1", "rbz_file": "not-a-zip.rbz",
                         "cleanup": {"plugins": ["x.rb"]}}]})",
         "the archive not-a-zip.rbz of \"x\" is missing or no valid ZIP"},
        {"{\"tools\": [" + good_tool + ", " + good_tool + "]}",
         "the id \"stairs\" is given to two tools"},
        {R"({"tools": [{"id": "x", "name": "X", "version": "1", "rbz_file": "stairs.rbz",
                         "cleanup": {"plugins": ["../x.rb"]}}]})",
         "the cleanup name \"../x.rb\", which the program refuses"},
        {R"({"tools": [{"id": "x", "name": "X", "version": "1", "rbz_file": "stairs.rbz",
                         "homepage": "http://insecure.example", "cleanup": {"plugins": ["x"]}}]})",
         "is left out"},
        {R"({"tool": []})", "is refused as the program would refuse it"},
    };
    for (const Case& c : cases) {
        TempDir repo;
        TempDir keys;
        // A real ZIP, so the cases that name stairs.rbz fail for their own fault and not for the
        // archive.
        testing_support::ZipBuilder().file("kelvora_stairs.rb", "x").write(repo / "stairs.rbz");
        // Begins with the two letters that open a ZIP file, so looking at those alone is not
        // enough to refuse it.
        write_file(repo / "not-a-zip.rbz", "PK but not a zip");
        write_file(repo / "kelvora-tools-list.json", c.list);
        // init has to succeed even with a faulty list beside it, so that the refusal checked below
        // is that of sign.
        ASSERT_EQ(run_process({KELVORA_PUBLISH_EXE, "init", repo.path().string(), "--keys",
                               keys.path().string()})
                      .status,
                  0);
        const auto sign = run_process(
            {KELVORA_PUBLISH_EXE, "sign", repo.path().string(), "--keys", keys.path().string()});
        EXPECT_EQ(sign.status, 1) << c.list;
        EXPECT_THAT(sign.err, HasSubstr(c.says)) << c.list;
        // This tells something only because init, which ran before, writes no timestamp either.
        EXPECT_FALSE(fs::exists(repo / "metadata" / "timestamp.json")) << c.list;
    }
}

TEST(Publisher, SecretKeysAreForTheirOwnerAloneAndNeverPrinted) {
    TempDir repo;
    TempDir keys;
    const auto init = run_process(
        {KELVORA_PUBLISH_EXE, "init", repo.path().string(), "--keys", keys.path().string()});
    ASSERT_EQ(init.status, 0) << init.err;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(keys.path())) {
        ++files;
        std::error_code error;
        EXPECT_TRUE(platform::is_secret_file(entry.path(), error)) << entry.path();
        const auto key = nlohmann::json::parse(read_file(entry.path()));
        const std::string secret = key["keyval"]["private"];
        EXPECT_THAT(init.out + init.err, ::testing::Not(HasSubstr(secret)));
    }
    // The count also keeps the loop from passing on an empty folder. init runs here without
    // --root-keys; the Signed fixture asks for one root key instead.
    EXPECT_EQ(files, 6);  // three root keys, and one each for timestamp, snapshot and targets
}

}  // namespace
