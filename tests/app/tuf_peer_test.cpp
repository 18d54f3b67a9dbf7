// The independent peer: what kelvora-publish writes, tuf-js's Updater accepts (every target
// downloaded and checked over HTTPS), and what @tufjs/models writes, this program accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelvora/build_info.h"
#include "tests/app/signed_repository.h"

namespace {

using ::testing::HasSubstr;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::Signed;
using testing_support::TempDir;

// Runs the peer's script under Node with the command as the first of the arguments. Node gets the
// test server's certificate authority through a variable of its own, which adds to the authorities
// it already knows; without it the HTTPS connections would fail.
testing_support::ProcessResult peer(std::vector<std::string> args) {
    args.insert(args.begin(), {KELVORA_NODE, KELVORA_TUF_PEER});
    return run_process(
        args, {{"NODE_EXTRA_CA_CERTS", testing_support::TestServer::instance().ca_file()}});
}

// tuf-js from the repository's first root, every target downloaded and checked.
testing_support::ProcessResult tuf_js_reads(const Signed& repo) {
    // A new folder for each call, so a second reading starts again from root 1 and not from what
    // the first one stored.
    TempDir work;
    const std::string base = repo.origin() + KELVORA_TOOLS_PATH;
    // The root is handed over as a local file, as the program gets its own beside it; the metadata
    // and the targets come from the server.
    return peer({"verify", base + "metadata/", base, (repo.metadata() / "1.root.json").string(),
                 work.path().string(), "kelvora-tools-list.json", "tools/stairs.rbz"});
}

TEST(TufPeer, TufJsAcceptsWhatKelvoraPublishWrites) {
    for (const bool consistent : {false, true}) {
        Signed repo(consistent ? "peer_reads_consistent" : "peer_reads_plain", consistent);
        const auto read = tuf_js_reads(repo);
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_THAT(read.out, HasSubstr("verified tools/stairs.rbz"));
        // A new version, a renewed timestamp and a rotated root: still accepted from root 1.
        repo.serve_version("2");
        repo.sign();
        repo.renew_timestamp();
        // tuf_js_reads still starts from 1.root.json, so the peer has to follow the rotation to
        // root 2 by itself.
        repo.rotate();
        const auto again = tuf_js_reads(repo);
        EXPECT_EQ(again.status, 0) << again.err;
    }
}

TEST(TufPeer, TheProgramAcceptsWhatTufjsModelsWrites) {
    for (const bool consistent : {false, true}) {
        // With Signer::other the constructor stops after serving the list and the archive: there
        // are no keys, no metadata and no program yet.
        Signed repo(consistent ? "peer_writes_consistent" : "peer_writes_plain", consistent,
                    Signed::Signer::other);
        std::vector<std::string> make = {"make", repo.served().string()};
        if (consistent) {
            make.emplace_back("--consistent");
        }
        const auto made = peer(make);
        ASSERT_EQ(made.status, 0) << made.err;
        // Only possible after the peer's make, since it copies the 1.root.json that make writes.
        // The tools calls below need the program it puts in place.
        repo.ship_root();
        const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
        EXPECT_EQ(install.status, 0) << install.out << install.err;
        EXPECT_EQ(read_file(repo.plugins() / "kelvora_stairs.rb"), "stairs 1");
        EXPECT_EQ(nlohmann::json::parse(repo.tools({"repository", "--json"}).out)["state"],
                  "verified");
    }
}

TEST(TufPeer, AnExpiredTimestampOfThePeerIsRefused) {
    Signed repo("peer_writes_expired", false, Signed::Signer::other);
    ASSERT_EQ(peer({"make", repo.served().string(), "--expired-timestamp"}).status, 0);
    repo.ship_root();
    // The program's first contact with this repository, so the refusal rests on the expiry alone
    // and not on a version seen earlier.
    const auto install = repo.tools({"install", "--years", "2024", "--tools", "stairs"});
    EXPECT_EQ(install.status, 1);
    EXPECT_THAT(install.err,
                HasSubstr("\u274c The tool list could not be verified: its signature has expired "
                          "(17 December 2026). Nothing was changed."));
    // The constructor made the Plugins folder, so this is about the tool's file and not a missing
    // folder.
    EXPECT_FALSE(std::filesystem::exists(repo.plugins() / "kelvora_stairs.rb"));
}

}  // namespace
