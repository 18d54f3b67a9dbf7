// The client's workflow on repositories written in memory by the publishing code: a repository
// that is as signed is trusted, and each attack of the framework's list is refused with its
// problem, the store kept as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tuf/canonical_json.h"
#include "tuf/client.h"
#include "tuf/crypto.h"
#include "tuf/publish.h"

namespace {

using namespace std::chrono_literals;
using tuf::Problem;

// The tests count time from this fixed moment, never from the machine's clock, so no case starts
// to fail as the years pass; `later` is 2027-02-04T12:00:00Z.
const tuf::Time now = *tuf::parse_time("2027-01-05T12:00:00Z");
const tuf::Time later = now + std::chrono::days(30);

// A repository of one publisher, written as kelvora-publish writes one, and served from memory.
struct Repository {
    std::vector<tuf::KeyPair> root_keys{tuf::ed25519_generate(), tuf::ed25519_generate(),
                                        tuf::ed25519_generate()};
    tuf::KeyPair timestamp_key = tuf::ed25519_generate();
    tuf::KeyPair snapshot_key = tuf::ed25519_generate();
    tuf::KeyPair targets_key = tuf::ed25519_generate();
    uint64_t root_threshold = 2;
    bool consistent = false;
    std::map<std::string, std::string> files;  // the metadata folder
    std::map<std::string, std::string> targets{{"kelvora-tools-list.json", R"({"tools":[]})"},
                                               {"tools/stairs.rbz", "PK stairs"}};
    // Raised before it is used, so the first publish() writes version 1. The root is numbered
    // apart, by the argument of root().
    uint64_t version = 0;  // of targets, snapshot and timestamp together

    // Reads the key fields as they stand at the call. A root made earlier goes on listing the old
    // keys when a field is replaced afterwards, which is how the tests get files signed by a key
    // that the client's root does not know.
    std::map<std::string, tuf::RoleSpec> roles() const {
        std::vector<std::string> root_public;
        for (const auto& key : root_keys) {
            root_public.push_back(key.public_hex);
        }
        return {{"root", {root_public, root_threshold}},
                {"timestamp", {{timestamp_key.public_hex}, 1}},
                {"snapshot", {{snapshot_key.public_hex}, 1}},
                {"targets", {{targets_key.public_hex}, 1}}};
    }
    static std::vector<std::string> seeds(const std::vector<tuf::KeyPair>& keys, size_t count) {
        std::vector<std::string> out;
        for (size_t i = 0; i < count && i < keys.size(); ++i) {
            out.push_back(keys[i].seed_hex);
        }
        return out;
    }
    // Returns the signed root without adding it to `files`: a caller passes it to the client as
    // the anchor, or stores it under a name such as 2.root.json. It is signed for its own
    // threshold, which the root before it may find too low.
    std::string root(uint64_t root_version, tuf::Time expires = later) const {
        return tuf::signed_file(tuf::root_signed(root_version, expires, consistent, roles()),
                                seeds(root_keys, root_threshold));
    }
    // Writes targets, snapshot and timestamp of the next version.
    void publish(tuf::Time targets_expires = later, tuf::Time snapshot_expires = later,
                 tuf::Time timestamp_expires = later) {
        ++version;
        std::map<std::string, tuf::TargetFile> signed_targets;
        for (const auto& [path, bytes] : targets) {
            signed_targets[path] = tuf::target_file(bytes);
        }
        // Made from the inside out: the snapshot describes the finished bytes of targets, and the
        // timestamp those of the snapshot. Whoever changes one file must make again those that
        // describe it, or the client reports a mismatch.
        const std::string targets_file = tuf::signed_file(
            tuf::targets_signed(version, targets_expires, signed_targets), {targets_key.seed_hex});
        const std::string snapshot_file =
            tuf::signed_file(tuf::snapshot_signed(version, snapshot_expires, version, targets_file),
                             {snapshot_key.seed_hex});
        // With `consistent` the version goes in front, so 2.targets.json lies beside
        // 1.targets.json; without it each publish() overwrites the last. The timestamp has one
        // name in both layouts, since the client learns the snapshot's version from it.
        files[consistent ? std::to_string(version) + ".targets.json" : "targets.json"] =
            targets_file;
        files[consistent ? std::to_string(version) + ".snapshot.json" : "snapshot.json"] =
            snapshot_file;
        files["timestamp.json"] = tuf::signed_file(
            tuf::timestamp_signed(version, timestamp_expires, version, snapshot_file),
            {timestamp_key.seed_hex});
    }

    // The function returned points to this repository and looks in `files` when it is called. The
    // repository must outlive it, and a file changed before the call is served as changed.
    tuf::Fetch fetch() const {
        return [this](const std::string& name, uint64_t max) -> std::optional<std::string> {
            // A missing file is an answer, not an exception: a run still succeeds when there is no
            // newer root, while a missing timestamp ends it with Problem::unavailable.
            const auto found = files.find(name);
            if (found == files.end()) {
                return std::nullopt;
            }
            // A file of exactly `max` bytes is still served. Throwing keeps "too large" apart from
            // "not there", which the client reports as different problems.
            if (found->second.size() > max) {
                throw tuf::FetchTooLarge("the response is larger than the limit");
            }
            return found->second;
        };
    }
};

// The metadata a client keeps between runs.
struct Kept {
    // The store works on this map itself, so the tests can read here what a refresh kept, or put
    // damaged files in beforehand.
    std::map<std::string, std::string> files;
    tuf::Store store() { return tuf::memory_store(files); }
};

std::variant<tuf::Trusted, tuf::Failure> refresh(const std::string& anchor, const Repository& repo,
                                                 Kept& kept, tuf::Time when = now) {
    return tuf::refresh(anchor, kept.store(), repo.fetch(), when);
}

TEST(CanonicalJson, IsWhatTheReferenceImplementationsSign) {
    // Keys come out sorted at each level and the spaces go. Quote and backslash are escaped, but
    // the \n of the JSON text becomes a raw line break, and é and ä stay as UTF-8. A signature
    // covers these exact bytes.
    const tuf::Json value = tuf::Json::parse(
        R"({"b": [1, true, null], "a": "quote \" back \\ é\n", "ä": {"z": 0, "y": -3}})");
    EXPECT_EQ(tuf::canonical_json(value),
              "{\"a\":\"quote \\\" back \\\\ é\n\",\"b\":[1,true,null],\"ä\":{\"y\":-3,\"z\":0}}");
    EXPECT_THROW(tuf::canonical_json(tuf::Json::parse("1.5")), std::invalid_argument);
}

TEST(Crypto, SignsAndVerifiesOnlyTheSameBytesWithTheSameKey) {
    const tuf::KeyPair key = tuf::ed25519_generate();
    const std::string signature = tuf::ed25519_sign(key.seed_hex, "message");
    EXPECT_TRUE(tuf::ed25519_verify(key.public_hex, signature, "message"));
    EXPECT_FALSE(tuf::ed25519_verify(key.public_hex, signature, "messagE"));
    EXPECT_FALSE(tuf::ed25519_verify(tuf::ed25519_generate().public_hex, signature, "message"));
    EXPECT_FALSE(tuf::ed25519_verify(key.public_hex, signature.substr(2), "message"));
    EXPECT_EQ(tuf::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TufClient, TrustsARepositoryAsSignedAndKeepsWhatItTrusted) {
    for (const bool consistent : {false, true}) {
        Repository repo;
        // Set before publish() and root(), since both read it: one for the file names, the other
        // for the flag signed into the root.
        repo.consistent = consistent;
        repo.publish();
        Kept kept;
        const auto result = refresh(repo.root(1), repo, kept);
        // The detail is read only when the assertion fails; on a Trusted result this std::get
        // would throw.
        ASSERT_TRUE(std::holds_alternative<tuf::Trusted>(result))
            << std::get<tuf::Failure>(result).detail;
        const auto& trusted = std::get<tuf::Trusted>(result);
        EXPECT_EQ(trusted.targets_version, 1u);
        EXPECT_EQ(trusted.expires, later);
        EXPECT_EQ(tuf::check_target(trusted, "tools/stairs.rbz", "PK stairs", now), std::nullopt);
        // No root.json among them: the run was given its root and found no newer one to keep.
        EXPECT_THAT(kept.files, ::testing::SizeIs(3));  // timestamp, snapshot, targets
        EXPECT_EQ(tuf::target_name(trusted, "tools/stairs.rbz"),
                  consistent ? "tools/" + tuf::sha256_hex("PK stairs") + ".stairs.rbz"
                             : "tools/stairs.rbz");
    }
}

TEST(TufClient, AFileIsTrustedOnlyAsSigned) {
    Repository repo;
    repo.publish();
    Kept kept;
    const auto trusted = std::get<tuf::Trusted>(refresh(repo.root(1), repo, kept));
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"tools/stairs.rbz", "PK stairz"},   // other bytes, the same length
             {"tools/stairs.rbz", "PK stairs!"},  // longer
             {"tools/other.rbz", "PK stairs"},    // not signed at all
         }) {
        // "PK stairz" has the nine bytes of the signed file, so only the hash can tell it apart;
        // the third case has the signed bytes under a path that targets does not list.
        const auto failure = tuf::check_target(trusted, path, bytes, now);
        ASSERT_TRUE(failure) << path << " " << bytes;
        EXPECT_EQ(failure->problem, Problem::target_mismatch);
    }
    // Path and bytes are right, so only the date can be at fault. At the very moment of expiry,
    // `later`, the metadata already counts as expired.
    const auto expired = tuf::check_target(trusted, "tools/stairs.rbz", "PK stairs", later);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->problem, Problem::expired);
}

// Each attack: what it does to a repository that a client has trusted once (version 1), and what
// the client must say of it.
struct Attack {
    std::string name;
    // `client_runs` refreshes the client in the middle of the attack, so that it has kept version
    // 2 before something older is served: a rollback shows only against what was seen.
    std::function<void(Repository&, const std::function<void()>& client_runs)> attack;
    Problem problem;
    std::string role;
    std::string expired_on = {};
};

TEST(TufClient, EachAttackIsRefusedAndTheKeptMetadataStays) {
    const tuf::Time past = now - std::chrono::days(19);  // 2026-12-17
    const std::vector<Attack> attacks = {
        {"targets signed by a key the root does not list",
         [](Repository& repo, const std::function<void()>&) {
             repo.targets_key = tuf::ed25519_generate();  // a key the root never listed
             repo.publish();
         },
         Problem::bad_signature, "targets"},
        {"a new root with too few signatures",
         [](Repository& repo, const std::function<void()>&) {
             repo.root_threshold = 1;  // signed by one key, the old root asks for two
             repo.files["2.root.json"] = repo.root(2);
         },
         Problem::bad_signature, "root"},
        {"a new root signed only by new keys",
         [](Repository& repo, const std::function<void()>&) {
             // Two signatures satisfy root 2's own threshold. None is by a key of root 1, whose
             // threshold must be met as well before it is replaced.
             repo.root_keys = {tuf::ed25519_generate(), tuf::ed25519_generate()};
             repo.files["2.root.json"] = repo.root(2);
         },
         Problem::bad_signature, "root"},
        {"an older timestamp",
         [](Repository& repo, const std::function<void()>& client_runs) {
             const std::string first = repo.files["timestamp.json"];
             repo.publish();
             client_runs();  // it has seen version 2
             repo.files["timestamp.json"] = first;
         },
         Problem::rollback, "timestamp"},
        {"an older snapshot, under a newer timestamp",
         [](Repository& repo, const std::function<void()>& client_runs) {
             // The attacker holds the timestamp key, not the snapshot's: version 3 of the
             // timestamp lists the snapshot of version 1.
             const std::string first_snapshot = repo.files["snapshot.json"];
             repo.publish();
             client_runs();
             repo.files["snapshot.json"] = first_snapshot;
             repo.version = 2;
             // Timestamp 3 is newer than the one kept and lists the true bytes of snapshot 1, so
             // signature and hash agree. What gives it away is the snapshot's version, 1 after 2.
             repo.files["timestamp.json"] = tuf::signed_file(
                 tuf::timestamp_signed(3, later, 1, first_snapshot), {repo.timestamp_key.seed_hex});
         },
         Problem::rollback, "snapshot"},
        {"a snapshot that lists an older targets",
         [](Repository& repo, const std::function<void()>& client_runs) {
             // Holding the timestamp and snapshot keys, not the targets'.
             const std::string first_targets = repo.files["targets.json"];
             repo.publish();
             client_runs();
             // The same one level down: snapshot and timestamp are new and correctly signed, but
             // they lead to targets 1 where the client has kept targets 2.
             const std::string snapshot = tuf::signed_file(
                 tuf::snapshot_signed(3, later, 1, first_targets), {repo.snapshot_key.seed_hex});
             repo.files["snapshot.json"] = snapshot;
             repo.files["targets.json"] = first_targets;
             repo.files["timestamp.json"] = tuf::signed_file(
                 tuf::timestamp_signed(3, later, 3, snapshot), {repo.timestamp_key.seed_hex});
         },
         Problem::rollback, "targets"},
        {"an expired timestamp",
         [past](Repository& repo, const std::function<void()>&) {
             // The rest of version 2 is in order, so the date is the sole reason to refuse. The
             // arguments go targets, snapshot, timestamp.
             repo.publish(later, later, past);
         },
         Problem::expired, "timestamp", "2026-12-17"},
        {"an expired snapshot",
         [past](Repository& repo, const std::function<void()>&) {
             repo.publish(later, past, later);
         },
         Problem::expired, "snapshot", "2026-12-17"},
        {"expired targets",
         [past](Repository& repo, const std::function<void()>&) {
             repo.publish(past, later, later);
         },
         Problem::expired, "targets", "2026-12-17"},
        {"an expired root",
         [past](Repository& repo, const std::function<void()>&) {
             repo.files["2.root.json"] = repo.root(2, past);
         },
         Problem::expired, "root", "2026-12-17"},
        {"a snapshot that lists another targets than the one served",
         [](Repository& repo, const std::function<void()>&) {
             const std::string first_targets = repo.files["targets.json"];
             repo.publish();
             repo.files["targets.json"] = first_targets;  // the snapshot lists version 2
         },
         Problem::mix_and_match, "targets"},
        {"a snapshot whose bytes are not those the timestamp lists",
         [](Repository& repo, const std::function<void()>&) {
             repo.publish();
             repo.files["snapshot.json"].back() = ' ';  // the same length, another hash
         },
         Problem::mix_and_match, "snapshot"},
        {"a timestamp of 100 MB",
         [](Repository& repo, const std::function<void()>&) {
             repo.files["timestamp.json"] = std::string(100 << 20, ' ');
         },
         Problem::too_large, "timestamp"},
        {"targets that delegate",
         [](Repository& repo, const std::function<void()>&) {
             // Put together by hand because publish() writes no delegations. Versions, hashes and
             // signatures agree, so the delegations are what is refused.
             repo.version += 1;
             tuf::Json body = tuf::targets_signed(repo.version, later, {});
             body["delegations"] = {{"keys", tuf::Json::object()},
                                    {"roles", {{{"name", "other"}}}}};
             const std::string targets = tuf::signed_file(body, {repo.targets_key.seed_hex});
             const std::string snapshot =
                 tuf::signed_file(tuf::snapshot_signed(repo.version, later, repo.version, targets),
                                  {repo.snapshot_key.seed_hex});
             repo.files["targets.json"] = targets;
             repo.files["snapshot.json"] = snapshot;
             repo.files["timestamp.json"] = tuf::signed_file(
                 tuf::timestamp_signed(repo.version, later, repo.version, snapshot),
                 {repo.timestamp_key.seed_hex});
         },
         Problem::delegations, "targets"},
        {"no timestamp at all",
         [](Repository& repo, const std::function<void()>&) { repo.files.erase("timestamp.json"); },
         Problem::unavailable, "timestamp"},
        {"a damaged timestamp",
         [](Repository& repo, const std::function<void()>&) {
             repo.files["timestamp.json"] = "{\"signed\": 1";
         },
         Problem::malformed, "timestamp"},
    };
    for (const Attack& attack : attacks) {
        Repository repo;
        repo.publish();
        // Made before the attack touches the keys, so the client goes on trusting the original
        // ones.
        const std::string anchor = repo.root(1);
        Kept kept;
        ASSERT_TRUE(std::holds_alternative<tuf::Trusted>(refresh(anchor, repo, kept)));
        // A failed ASSERT in here leaves the lambda only: the test is marked as failed, but the
        // attack carries on.
        attack.attack(repo, [&] {
            ASSERT_TRUE(std::holds_alternative<tuf::Trusted>(refresh(anchor, repo, kept)));
        });
        // Copied after the attack, whose own client runs may have moved the kept files to version
        // 2, so that the comparison shows the effect of the last run alone.
        const auto before = kept.files;
        const auto result = refresh(anchor, repo, kept);
        ASSERT_TRUE(std::holds_alternative<tuf::Failure>(result)) << attack.name;
        const auto& failure = std::get<tuf::Failure>(result);
        EXPECT_EQ(failure.problem, attack.problem) << attack.name << ": " << failure.detail;
        EXPECT_EQ(failure.role, attack.role) << attack.name << ": " << failure.detail;
        EXPECT_EQ(failure.expired_on, attack.expired_on) << attack.name;
        // The refused role's file is never kept: what was trusted of it before stays (the
        // roles before it, checked and found sound, are kept as they come).
        // A newer root is kept as soon as it is signed, expired or not: only a newer one can
        // mend its expiry.
        const std::string file = attack.role + ".json";
        // Root 2 has just been written as root.json where there was none, so the comparison below
        // would not hold.
        if (file == "root.json" && attack.problem == Problem::expired) {
            continue;
        }
        EXPECT_EQ(kept.files.contains(file), before.contains(file)) << attack.name;
        if (before.contains(file)) {
            EXPECT_EQ(kept.files.at(file), before.at(file)) << attack.name;
        }
    }
}

TEST(TufClient, ARotatedRootIsFollowedAndKeptAndTheOldOneIsNotTakenBack) {
    Repository repo;
    repo.publish();
    const std::string anchor = repo.root(1);
    // Root 2 is signed by two of the old keys and two of the new ones.
    const std::vector<tuf::KeyPair> old_keys = repo.root_keys;
    // The threshold is still 2, so root 2 needs both new keys besides two of the old. repo.root(2)
    // would sign with the new ones alone, which is refused; hence the file is built by hand with
    // four signatures.
    repo.root_keys = {tuf::ed25519_generate(), tuf::ed25519_generate()};
    // With this key changed too, the next timestamp verifies under root 2 and not under root 1, so
    // a trusted result proves that the new root was followed.
    repo.timestamp_key = tuf::ed25519_generate();
    tuf::Json body = tuf::root_signed(2, later, false, repo.roles());
    std::vector<std::string> both = Repository::seeds(old_keys, 2);
    for (const auto& key : repo.root_keys) {
        both.push_back(key.seed_hex);
    }
    repo.files["2.root.json"] = tuf::signed_file(body, both);
    repo.publish();  // a timestamp by the new key
    Kept kept;
    const auto result = refresh(anchor, repo, kept);
    ASSERT_TRUE(std::holds_alternative<tuf::Trusted>(result))
        << std::get<tuf::Failure>(result).detail;
    EXPECT_EQ(std::get<tuf::Trusted>(result).root_version, 2u);
    EXPECT_EQ(kept.files.at("root.json"), repo.files["2.root.json"]);
    // The next run starts from root 2: the program's own root 1 no longer holds it back.
    repo.files.erase("2.root.json");
    // The anchor is still root 1 and the server no longer has root 2, so the new timestamp key can
    // be known only from the kept root.json.
    const auto again = refresh(anchor, repo, kept);
    ASSERT_TRUE(std::holds_alternative<tuf::Trusted>(again));
    EXPECT_EQ(std::get<tuf::Trusted>(again).root_version, 2u);
}

TEST(TufClient, AKeptFileThatIsDamagedIsAsNoneKept) {
    Repository repo;
    repo.publish();
    Kept kept;
    // Text that is not JSON, JSON with nothing signed in it, and an empty file: the client has to
    // fall back on the anchor and on fetched files.
    kept.files = {{"root.json", "not json"}, {"timestamp.json", "{}"}, {"targets.json", ""}};
    EXPECT_TRUE(std::holds_alternative<tuf::Trusted>(refresh(repo.root(1), repo, kept)));
}

}  // namespace
