// Faults during an update, a removal and the data package: afterwards every version holds exactly
// its old tree or exactly its new one, byte for byte, and no staging or temporary folder is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>

#include "engine/batches/batch_guard.h"
#include "engine/change/folder_change.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "engine/tools/data_package.h"
#include "engine/tools/install_tool.h"
#include "engine/tools/uninstall_tool.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "tests/support/log_recorder.h"
#include "tests/support/sandbox.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/trees.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using catalog::Json;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::read_file;
using testing_support::Tree;
using testing_support::tree_of;
using testing_support::write_file;
using testing_support::write_tree;
using Mounted = testing_support::TmpfsMount;

const Tree old_tree = {{"other_vendor.rb", "not ours"},  {"tool_t", "<folder>"},
                       {"tool_t.rb", "loader v0"},       {"tool_t/main.rb", "main v0"},
                       {"tool_t/old_only.rb", "old"},    {"tool_t/sub", "<folder>"},
                       {"tool_t/sub/deep.rb", "deep v0"}};
const std::string blob(1 << 20, 'b');
const Tree new_tree = {{"other_vendor.rb", "not ours"}, {"tool_t", "<folder>"},
                       {"tool_t.rb", "loader v1"},      {"tool_t/blob.bin", blob},
                       {"tool_t/main.rb", "main v1"},   {"tool_t/new_only.rb", "new"},
                       {"tool_t/sub", "<folder>"},      {"tool_t/sub/deep.rb", "deep v1"}};
const Tree removed_tree = {{"other_vendor.rb", "not ours"}};

// Empties a folder, undoing what a fault left (immutable marks included), and fills it anew.
void reset_tree(const fs::path& root, const Tree& tree) {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        testing_support::set_immutable(it->path(), false);
    }
    for (const auto& entry : fs::directory_iterator(root)) {
        fs::remove_all(entry.path());
    }
    write_tree(root, tree);
}

// A hook that fails the n-th step of the given name, and counts them.
struct FailAt {
    std::string step;
    int n = 0;
    std::shared_ptr<int> seen = std::make_shared<int>(0);
    engine::StepHook hook() const {
        return [step = step, n = n, seen = seen](const char* name) {
            if (step == name && ++*seen == n) {
                throw engine::FileError("injected failure");
            }
        };
    }
};

class AllOrNothing : public ::testing::Test {
  protected:
    AllOrNothing() : box(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        for (int year : years) {
            write_tree(box.add_plugins(year), old_tree);
        }
        write_archive();
    }

    void write_archive() const {
        testing_support::ZipBuilder()
            .file("tool_t.rb", "loader v1")
            .file("tool_t/main.rb", "main v1")
            .file("tool_t/sub/deep.rb", "deep v1")
            .file("tool_t/new_only.rb", "new")
            .stored("tool_t/blob.bin", blob)
            .write(box.served() / "tool_t.rbz");
    }

    Json entry() const {
        return {{"id", "t"},
                {"name", "Tool T"},
                {"version", "1.0"},
                {"rbz_file", "tool_t.rbz"},
                {"cleanup", {{"plugins", {"tool_t.rb", "tool_t"}}}}};
    }

    bool install(engine::StepHook hook = {}) {
        log.clear();
        auto settings = box.settings();
        settings.step_hook = std::move(hook);
        return engine::install_single_tool(catalog::Tool(entry()), years, log.sink(), settings);
    }

    // No staging folder anywhere, no temporary folder left.
    void expect_clean() const {
        for (int year : years) {
            EXPECT_THAT(engine::leftover_changes(box.plugins(year)), ::testing::IsEmpty()) << year;
        }
        EXPECT_TRUE(box.temp_is_empty());
    }

    const std::vector<int> years = {2024, 2025};
    testing_support::Sandbox box;
    testing_support::LogRecorder log;
};

std::string kept(int year) {
    return "error | \u274c Nothing was changed in SketchUp " + std::to_string(year) +
           ": it keeps its previous files.";
}

TEST_F(AllOrNothing, EachFaultLeavesEveryVersionOldOrNew) {
    struct Fault {
        std::string name;
        std::function<std::string()> make;  // returns why it cannot be made here, or ""
        Tree in_2024, in_2025;
        bool installed;
        std::vector<::testing::Matcher<const std::vector<std::string>&>> lines;
    };
    const fs::path p24 = box.plugins(2024), p25 = box.plugins(2025);
    std::unique_ptr<Mounted> mount;
    const std::vector<Fault> faults = {
        {"a full disk under 2024",
         [&] {
             mount = std::make_unique<Mounted>(p24, "size=512k");
             if (mount->refused()) {
                 return std::string("this machine refuses to mount a tmpfs");
             }
             write_tree(p24, old_tree);
             return std::string();
         },
         old_tree,
         new_tree,
         false,
         {Contains(AllOf(StartsWith("error | \u274c PLUGIN COPY ERROR (2024) "),
                         HasSubstr("not enough free space in " + p24.string()))),
          Contains(kept(2024)),
          Contains("error | \u274c The new files are in place in 1 of 2 chosen SketchUp "
                   "versions.")}},
        {"a file that cannot be deleted inside the old folder of 2025",
         [&] {
             return testing_support::set_immutable(p25 / "tool_t/sub/deep.rb", true)
                        ? std::string()
                        : std::string(testing_support::no_immutable_attribute());
         },
         new_tree,
         old_tree,
         false,
         {Contains("error | \u274c PLUGIN COPY ERROR (2025) tool_t: tool_t/sub/deep.rb: "
                   "Operation not permitted"),
          Contains(kept(2025))}},
        {"an old loader that cannot be moved in 2024",
         [&] {
             return testing_support::set_immutable(p24 / "tool_t.rb", true)
                        ? std::string()
                        : std::string(testing_support::no_immutable_attribute());
         },
         old_tree,
         new_tree,
         false,
         {Contains("error | \u274c PLUGIN COPY ERROR (2024) tool_t.rb: the old item cannot be "
                   "moved aside: Operation not permitted"),
          Contains(kept(2024))}},
        {"an empty archive",
         [&] {
             write_file(box.served() / "tool_t.rbz",
                        std::string("PK\x05\x06") + std::string(18, '\0'));
             return std::string();
         },
         old_tree,
         old_tree,
         false,
         {Contains(StartsWith("error | \u274c Nothing to install: ")),
          Not(Contains(StartsWith("info | - Deleted")))}},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        if (const std::string refusal = fault.make(); !refusal.empty()) {
            std::cout << "[ SKIPPED  ] " << fault.name << ": " << refusal << std::endl;
            continue;
        }
        EXPECT_EQ(install(), fault.installed);
        for (const auto& matcher : fault.lines) {
            EXPECT_THAT(log.lines(), matcher);
        }
        EXPECT_EQ(tree_of(p24), fault.in_2024);
        EXPECT_EQ(tree_of(p25), fault.in_2025);
        expect_clean();
        mount.reset();
        reset_tree(p24, old_tree);
        reset_tree(p25, old_tree);
        write_archive();
    }
}

TEST_F(AllOrNothing, AHardLinkOrAFifoWhereANewFileGoesIsReplacedNeverWrittenThrough) {
    const fs::path outside = box.home() / "outside.rb";
    write_file(outside, "loader v0");
    fs::remove(box.plugins(2024) / "tool_t.rb");
    fs::create_hard_link(outside, box.plugins(2024) / "tool_t.rb");
#ifndef _WIN32  // Windows has no FIFO: the hard link alone there
    fs::remove(box.plugins(2025) / "tool_t.rb");
    ASSERT_EQ(::mkfifo((box.plugins(2025) / "tool_t.rb").c_str(), 0600), 0);
#endif
    EXPECT_TRUE(install());
    EXPECT_EQ(tree_of(box.plugins(2024)), new_tree);
    EXPECT_EQ(tree_of(box.plugins(2025)), new_tree);
    EXPECT_EQ(read_file(outside), "loader v0");
    expect_clean();
}

TEST_F(AllOrNothing, EveryRenameThatFailsLeavesItsVersionAsItWas) {
    FailAt counting{"rename", 0};
    ASSERT_TRUE(install(counting.hook()));
    const int renames = *counting.seen;
    ASSERT_GE(renames, 8);  // per version: two old items aside, two new in place
    for (int n = 1; n <= renames; ++n) {
        SCOPED_TRACE("rename " + std::to_string(n) + " of " + std::to_string(renames));
        reset_tree(box.plugins(2024), old_tree);
        reset_tree(box.plugins(2025), old_tree);
        EXPECT_FALSE(install(FailAt{"rename", n}.hook()));
        // The versions change one after the other: the failing one is old, the other new.
        const int failed = n <= renames / 2 ? 2024 : 2025;
        for (int year : years) {
            EXPECT_EQ(tree_of(box.plugins(year)), year == failed ? old_tree : new_tree) << year;
        }
        EXPECT_THAT(log.lines(), Contains(kept(failed)));
        EXPECT_THAT(log.lines(), Contains(AllOf(StartsWith("error | \u274c PLUGIN COPY ERROR (" +
                                                           std::to_string(failed) + ") tool_t"),
                                                HasSubstr(": injected failure"))));
        expect_clean();
    }
}

TEST_F(AllOrNothing, AnUndoThatFailsIsFinishedByTheNextBatch) {
    // The third rename fails, and so does the first move back: the journal stays.
    auto seen = std::make_shared<std::map<std::string, int>>();
    auto hook = [seen](const char* step) {
        const int count = ++(*seen)[step];
        if ((std::string(step) == "rename" && count == 3) ||
            (std::string(step) == "undo" && count == 1)) {
            throw engine::FileError("injected failure");
        }
    };
    EXPECT_FALSE(install(hook));
    EXPECT_THAT(log.lines(), Contains("error | \u274c SketchUp 2024 could not be put back as it "
                                      "was; the next run will finish undoing it."));
    EXPECT_THAT(engine::leftover_changes(box.plugins(2024)), ::testing::SizeIs(1));

    log.clear();
    engine::recover_leftovers(box.settings(), log.sink());
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(
                                 "info | \u2611\ufe0f Undid an interrupted change that an earlier "
                                 "run left in the Plugins folder of SketchUp 2024: it holds its "
                                 "previous files again."));
    EXPECT_EQ(tree_of(box.plugins(2024)), old_tree);
    EXPECT_EQ(tree_of(box.plugins(2025)), new_tree);
    expect_clean();
}

// A recovery that fails (a file held open for a moment) leaves its version to no other change: an
// installation and a removal skip it, with a line, until a later recovery puts it back.
TEST_F(AllOrNothing, AVersionWhoseRecoveryFailedIsChangedByNothingElse) {
    auto seen = std::make_shared<std::map<std::string, int>>();
    EXPECT_FALSE(install([seen](const char* step) {
        const int count = ++(*seen)[step];
        if ((std::string(step) == "rename" && count == 3) ||
            (std::string(step) == "undo" && count == 1)) {
            throw engine::FileError("injected failure");
        }
    }));
    ASSERT_THAT(engine::leftover_changes(box.plugins(2024)), ::testing::SizeIs(1));
    // The undo failed: the version is not as it was, and the log does not say it is.
    EXPECT_THAT(log.lines(), Contains("error | \u274c SketchUp 2024 could not be put back as it "
                                      "was; the next run will finish undoing it."));
    EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("Nothing was changed in SketchUp 2024"))));
    const Tree left = tree_of(box.plugins(2024));

    log.clear();
    auto failing = box.settings();
    failing.step_hook = FailAt{"undo", 1}.hook();
    engine::recover_leftovers(failing, log.sink());
    EXPECT_THAT(log.lines(),
                Contains(StartsWith("error | \u274c Could not clean up after an earlier run in "
                                    "the Plugins folder of SketchUp 2024: ")));

    EXPECT_FALSE(install());
    EXPECT_THAT(log.lines(), Contains(AllOf(StartsWith("error | \u274c Skipped SketchUp 2024: an "
                                                       "earlier run's change in "),
                                            HasSubstr("Nothing was changed there"))));
    EXPECT_THAT(log.lines(), Not(Contains(kept(2024))));
    EXPECT_EQ(tree_of(box.plugins(2024)), left);
    EXPECT_EQ(tree_of(box.plugins(2025)), new_tree);

    // A removal skips it too, whatever of the tool is there, and the record keeps its line.
    const fs::path record = box.data_dir() / "installed.json";
    const std::string recorded = read_file(record);
    ASSERT_THAT(recorded, HasSubstr("2025"));
    for (const Json& names : {Json{"tool_t.rb", "tool_t"}, Json{"not_there.rb"}}) {
        Json removed = entry();
        removed["cleanup"]["plugins"] = names;
        log.clear();
        EXPECT_FALSE(engine::_uninstall_plugin_and_data_logic(catalog::Tool(removed), {2024},
                                                              log.sink(), box.settings()));
        EXPECT_THAT(log.lines(),
                    Contains(AllOf(StartsWith("error | \u274c Skipped SketchUp 2024: an earlier "
                                              "run's change in "),
                                   HasSubstr("Nothing was changed there"))));
        EXPECT_EQ(tree_of(box.plugins(2024)), left);
        EXPECT_EQ(read_file(record), recorded);
    }

    log.clear();
    engine::recover_leftovers(box.settings(), log.sink());
    EXPECT_EQ(tree_of(box.plugins(2024)), old_tree);
    expect_clean();
}

// The identity of an item as the platform gives it: its file system and its number there.
std::pair<uint64_t, uint64_t> identity(const fs::path& path) {
    std::error_code error;
    const platform::Handle folder = platform::open_folder(path.parent_path(), error);
    const platform::ItemInfo info =
        platform::info_beneath(folder, platform::utf8_of(path.filename()), error);
    EXPECT_FALSE(error) << path;
    return {info.device, info.id};
}

// A staging folder as a run killed after its renames leaves it: the item was moved aside into
// trash/0 and the new one put in place; the journal names both by identity.
void leave_change(const fs::path& base, const std::string& name, const std::string& item,
                  const std::pair<uint64_t, uint64_t>& old_id,
                  const std::pair<uint64_t, uint64_t>& new_id) {
    const fs::path staging = base / name;
    fs::create_directories(staging / "new");
    fs::permissions(staging, fs::perms::owner_all);
    const Json journal = {{"moves",
                           {{{"from", {{"area", "base"}, {"path", {item}}}},
                             {"to", {{"area", "trash"}, {"path", {"0"}}}},
                             {"item", {old_id.first, old_id.second}}},
                            {{"from", {{"area", "new"}, {"path", {item}}}},
                             {"to", {{"area", "base"}, {"path", {item}}}},
                             {"item", {new_id.first, new_id.second}}}}}};
    write_file(staging / "journal.json", journal.dump());
}

// Recovery moves back only what its change moved: an item put in place since stays, and of
// several changes of one folder the newest is undone first.
TEST_F(AllOrNothing, RecoveryMovesBackOnlyTheItemsItsChangeMoved) {
    const fs::path base = box.plugins(2024);
    reset_tree(base, {{"tool_t.rb", "v1"}});
    const fs::path keep = box.temp() / "kept";  // holds replaced items, so no number is reused
    fs::create_directories(keep);

    // One change: v1 → v2; since then another program put v3 in its place.
    fs::create_directories(base / ".kelvora-staging-one001/trash");
    const auto v1 = identity(base / "tool_t.rb");
    fs::rename(base / "tool_t.rb", base / ".kelvora-staging-one001/trash/0");
    write_file(base / "tool_t.rb", "v2");
    const auto v2 = identity(base / "tool_t.rb");
    leave_change(base, ".kelvora-staging-one001", "tool_t.rb", v1, v2);
    fs::rename(base / "tool_t.rb", keep / "v2");
    write_file(base / "tool_t.rb", "v3");
    engine::recover_leftovers(box.settings(), log.sink());
    EXPECT_EQ(read_file(base / "tool_t.rb"), "v3");
    EXPECT_THAT(log.lines(),
                Contains("info | \u2611\ufe0f Left tool_t.rb in the Plugins folder of SketchUp "
                         "2024 as it is: it was put there after an earlier run's interrupted "
                         "change, which is not undone over it."));
    EXPECT_THAT(engine::leftover_changes(base), ::testing::IsEmpty());

    // Two changes: v1 → v2, then v2 → v3, both killed after their renames. Undone newest first,
    // the folder holds v1 again; the other way round, v3's change could not find its item.
    reset_tree(base, {{"tool_t.rb", "v1"}});
    for (const auto& [name, from, to] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {".kelvora-staging-zolder", "v1", "v2"}, {".kelvora-staging-anewer", "v2", "v3"}}) {
        fs::create_directories(base / name / "trash");
        const auto old_id = identity(base / "tool_t.rb");
        fs::rename(base / "tool_t.rb", base / name / "trash/0");
        write_file(base / "tool_t.rb", to);
        leave_change(base, name, "tool_t.rb", old_id, identity(base / "tool_t.rb"));
    }
    // Names sort the other way round from their times.
    fs::last_write_time(base / ".kelvora-staging-zolder/journal.json",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_THAT(engine::leftover_changes(base),
                ::testing::ElementsAre(".kelvora-staging-anewer", ".kelvora-staging-zolder"));
    log.clear();
    engine::recover_leftovers(box.settings(), log.sink());
    EXPECT_EQ(tree_of(base), (Tree{{"tool_t.rb", "v1"}}));
    EXPECT_THAT(engine::leftover_changes(base), ::testing::IsEmpty());
}

TEST_F(AllOrNothing, ARemovalIsWholeInEachVersion) {
    for (int year : years) {
        reset_tree(box.plugins(year), new_tree);
    }
    auto remove = [&](engine::StepHook hook) {
        log.clear();
        auto settings = box.settings();
        settings.step_hook = std::move(hook);
        return engine::_uninstall_plugin_and_data_logic(catalog::Tool(entry()), years, log.sink(),
                                                        settings);
    };
    FailAt counting{"rename", 0};
    ASSERT_TRUE(remove(counting.hook()));
    const int renames = *counting.seen;
    ASSERT_EQ(renames, 4);
    for (int n = 1; n <= renames; ++n) {
        SCOPED_TRACE("rename " + std::to_string(n));
        for (int year : years) {
            reset_tree(box.plugins(year), new_tree);
        }
        EXPECT_FALSE(remove(FailAt{"rename", n}.hook()));
        const int failed = n <= 2 ? 2024 : 2025;
        for (int year : years) {
            EXPECT_EQ(tree_of(box.plugins(year)), year == failed ? new_tree : removed_tree);
        }
        EXPECT_THAT(log.lines(),
                    Contains("error | \u274c Nothing was removed from SketchUp " +
                             std::to_string(failed) + ": Tool T stays installed there."));
        expect_clean();
    }

    // A file that cannot be deleted inside the tool's folder: the version keeps the whole tool.
    for (int year : years) {
        reset_tree(box.plugins(year), new_tree);
    }
    if (!testing_support::set_immutable(box.plugins(2025) / "tool_t/sub/deep.rb", true)) {
        GTEST_SKIP() << testing_support::no_immutable_attribute();
    }
    EXPECT_FALSE(remove({}));
    EXPECT_THAT(log.lines(), Contains("error | \u274c DELETE ERROR (2025) tool_t: "
                                      "tool_t/sub/deep.rb: Operation not permitted"));
    EXPECT_EQ(tree_of(box.plugins(2024)), removed_tree);
    EXPECT_EQ(tree_of(box.plugins(2025)), new_tree);
    expect_clean();

    // When that folder is all of the tool that is left, the version still holds the tool: the
    // record keeps its line there, and drops it where nothing of the tool is.
    fs::remove(box.plugins(2025) / "tool_t.rb");
    engine::record_installed(box.settings(), catalog::Tool(entry()), years);
    EXPECT_FALSE(remove({}));
    EXPECT_THAT(log.lines(), Contains("error | \u274c Nothing was removed from SketchUp 2025: "
                                      "Tool T stays installed there."));
    const std::string record = read_file(box.data_dir() / "installed.json");
    EXPECT_THAT(record, HasSubstr("\"year\": 2025"));
    EXPECT_THAT(record, Not(HasSubstr("\"year\": 2024")));
}

TEST_F(AllOrNothing, TheDataFolderIsReplacedWholeOrNotAtAll) {
    const fs::path data = box.data_dir() / "kelvora_materials_online";
    const Tree old_data = {
        {"materials.json", "old"}, {"textures", "<folder>"}, {"textures/oak.txt", "old oak"}};
    const Tree new_data = {{"materials.json", "new"},
                           {"textures", "<folder>"},
                           {"textures/oak.txt", "oak"},
                           {"textures/walnut.txt", "walnut"}};
    testing_support::ZipBuilder()
        .file("kelvora_materials_online/materials.json", "new")
        .file("kelvora_materials_online/textures/oak.txt", "oak")
        .file("kelvora_materials_online/textures/walnut.txt", "walnut")
        .write(box.served() / "kelvora_materials_online.zip");
    auto run = [&](engine::StepHook hook) {
        log.clear();
        auto settings = box.settings();
        settings.step_hook = std::move(hook);
        fs::path temp_data_dir;
        const bool placed = engine::_install_data_package(log.sink(), temp_data_dir, settings);
        engine::_remove_data_temp_dir(log.sink(), temp_data_dir);
        return placed;
    };
    write_tree(data, old_data);
    FailAt counting{"rename", 0};
    ASSERT_TRUE(run(counting.hook()));
    EXPECT_EQ(tree_of(data), new_data);
    ASSERT_EQ(*counting.seen, 2);
    for (int n = 1; n <= 2; ++n) {
        fs::remove_all(data);
        write_tree(data, old_data);
        EXPECT_FALSE(run(FailAt{"rename", n}.hook()));
        EXPECT_EQ(tree_of(data), old_data);
        EXPECT_THAT(log.lines(), Contains("error | \u274c The previous data folder is kept as it "
                                          "was: nothing was changed."));
        EXPECT_THAT(engine::leftover_changes(box.data_dir()), ::testing::IsEmpty());
    }
    // A full disk under the data folder.
    fs::remove_all(box.data_dir());
    fs::create_directories(box.data_dir());
    Mounted mount(box.data_dir(), "size=64k");
    if (mount.refused()) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs: " << mount.refusal();
    }
    write_tree(data, old_data);
    write_file(box.served() / "kelvora_materials_online.zip",
               testing_support::ZipBuilder()
                   .file("kelvora_materials_online/materials.json", "new")
                   .stored("kelvora_materials_online/big.bin", blob)
                   .bytes());
    EXPECT_FALSE(run({}));
    EXPECT_THAT(log.lines(), Contains(AllOf(StartsWith("error | \u274c DATA COPY ERROR for data "
                                                       "folder: not enough free space in "),
                                            HasSubstr("needed"))));
    EXPECT_EQ(tree_of(data), old_data);
    EXPECT_THAT(engine::leftover_changes(box.data_dir()), ::testing::IsEmpty());
}

TEST_F(AllOrNothing, OneBatchAtATime) {
    auto settings = box.settings();
    auto held = engine::BatchLock::acquire(box.data_dir(), std::chrono::seconds(1), [] {});
    ASSERT_TRUE(held);
    bool waited = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine::BatchLock::acquire(box.data_dir(), std::chrono::milliseconds(300),
                                            [&] { waited = true; }));
    EXPECT_TRUE(waited);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    held.reset();
    EXPECT_TRUE(engine::BatchLock::acquire(box.data_dir(), std::chrono::milliseconds(300), [] {}));
}

}  // namespace

// A staging folder that this program did not make, or whose journal it did not write, is
// followed nowhere: nothing outside the Plugins folder changes, no item of the user's moves,
// nothing waits, and one line says so.
TEST_F(AllOrNothing, APlantedStagingFolderIsNeverFollowed) {
    const fs::path documents = box.home() / "Documents";
    const fs::path plugins = box.plugins(2024);
    // From the Plugins folder, six levels up is the home folder.
    const std::string up = R"("..", "..", "..", "..", "..", "..")";
    auto move = [](const std::string& from_area, const std::string& from,
                   const std::string& to_area, const std::string& to) {
        return R"({"moves": [{"from": {"area": ")" + from_area + R"(", "path": [)" + from +
               R"(]}, "to": {"area": ")" + to_area + R"(", "path": [)" + to + "]}}]}";
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path& staging)> plant;
        std::string why;
    };
    auto journal = [](const std::string& text) {
        return [text](const fs::path& staging) { write_file(staging / "journal.json", text); };
    };
    const std::vector<Case> cases = {
        {"a parent component", journal(move("base", up + R"(, "Documents")", "trash", R"("0")")),
         "not a plain name: .."},
        {"a separator inside a component",
         journal(move("base", R"("tool_t/main.rb")", "trash", R"("0")")), "not a plain name"},
        {"an absolute component", journal(move("base", R"("/etc")", "trash", R"("0")")),
         "not a plain name"},
        {"an escaped separator", journal(move("base", R"("%2Fetc")", "trash", R"("0")")),
         "not a plain name"},
        {"a move back out of the folder", journal(move("new", R"("x")", "base", up + R"(, "x")")),
         "not a plain name: .."},
        {"a move this program never makes",
         journal(move("base", R"("tool_t.rb")", "new", R"("x")")), "never makes"},
        {"an empty component", journal(move("base", R"("")", "trash", R"("0")")),
         "not a plain name"},
#ifndef _WIN32  // no FIFO, no link and no permission bits to tell the folder by on Windows
        {"a journal that is a FIFO",
         [](const fs::path& staging) {
             ASSERT_EQ(::mkfifo((staging / "journal.json").c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"a journal that is a link",
         [](const fs::path& staging) { fs::create_symlink("/dev/zero", staging / "journal.json"); },
         "cannot be read: Too many levels of symbolic links"},
        {"a folder of another's making (as an archive leaves it)",
         [&](const fs::path& staging) {
             fs::permissions(staging, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
             write_file(staging / "journal.json",
                        move("base", R"("tool_t.rb")", "trash", R"("0")"));
             fs::create_directories(staging / "trash");
         },
         "is not a staging folder of this program"},
#endif
        {"a journal that is not JSON", journal("{\"moves\": [{"), "not one this program wrote"},
        // As earlier builds wrote them, before the items were staged: a later run could not tell
        // the items the change moved from those that took their names since.
        {"a journal without the moved items' identities",
         journal(R"({"moves": [{"from": {"area": "base", "path": ["tool_t"]},
                                "to": {"area": "trash", "path": ["0"]}},
                               {"from": {"area": "new", "path": ["tool_t"]},
                                "to": {"area": "base", "path": ["tool_t"]}}]})"),
         "a move that does not say which item it moved"},
    };
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.name);
        reset_tree(plugins, old_tree);
        fs::remove_all(documents);
        write_tree(documents, {{"thesis.txt", "years of work"}});
        const fs::path staging = plugins / ".kelvora-staging-evil01";
        fs::create_directories(staging / "new");
        fs::permissions(staging, fs::perms::owner_all);
        planted.plant(staging);
        const Tree before = tree_of(plugins);

        log.clear();
        engine::recover_leftovers(box.settings(), log.sink());
        EXPECT_THAT(log.lines(),
                    ::testing::ElementsAre(AllOf(
                        StartsWith("error | \u274c Could not clean up after an earlier run in the "
                                   "Plugins folder of SketchUp 2024: "),
                        HasSubstr(planted.why))));
        EXPECT_EQ(tree_of(plugins), before);
        EXPECT_EQ(tree_of(documents), (Tree{{"thesis.txt", "years of work"}}));
        fs::remove_all(staging);
    }
#ifdef _WIN32
    GTEST_SKIP() << "not tried here: a journal that is a FIFO or a link (Windows has no FIFO, "
                    "Wine makes no links), and a folder of another's making (Windows keeps no "
                    "permission bits that tell it)";
#endif
}

// An archive cannot plant one either: an item named like a staging folder is not installed, and
// no cleanup name can reach one.
TEST_F(AllOrNothing, NoArchiveItemOrCleanupNameReachesAStagingFolder) {
    testing_support::ZipBuilder()
        .file("tool_t.rb", "loader v1")
        .file(".kelvora-staging-evil01/journal.json", "{}")
        .folder(".kelvora-staging-evil01/new/")
        .write(box.served() / "tool_t.rbz");
    ASSERT_TRUE(install());
    EXPECT_THAT(log.lines(),
                Contains("error | \u274c Skipped .kelvora-staging-evil01 from the archive: names "
                         "beginning with .kelvora-staging- are this program's own; it is not "
                         "installed."));
    expect_clean();

    // A removal whose names reach a staging folder deletes nothing for them.
    const fs::path left = box.plugins(2024) / ".kelvora-staging-keep01";
    write_tree(left, {{"new", "<folder>"}});
    Json entry = this->entry();
    entry["cleanup"]["plugins"] = {".kelvora-staging-keep01", ".KELVORA-STAGING-keep01/new"};
    log.clear();
    engine::_uninstall_plugin_and_data_logic(catalog::Tool(entry), {2024}, log.sink(),
                                             box.settings());
    EXPECT_THAT(log.lines(),
                Contains("error | \u274c ERROR: Refusing cleanup name (2024) "
                         ".kelvora-staging-keep01: it names one of this program's own files; "
                         "nothing is deleted for it."));
    EXPECT_TRUE(fs::exists(left / "new"));
}

namespace {

// The temporary folders of a run that was killed are swept by the next batch; those of a running
// process, and anything not named as the program names them, stay. A folder named with the
// batch's own process number was left by an earlier process that had the number before it.
TEST_F(AllOrNothing, OnlyTheTemporaryFoldersOfEndedRunsAreSwept) {
    // Which processes run is the test's to say: a real number could be handed out again.
    const int64_t ended = 999999001;
    const int64_t running = 999999002;
    auto settings = box.settings();
    settings.process_alive = [&](int64_t process) { return process == running; };
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(running);
    const std::string own = std::to_string(platform::current_process_id());
    const std::vector<std::pair<std::string, bool>> cases = {
        {"kelvora-plugin-" + dead + "-Ab12Cd", true},
        {"kelvora-data-" + dead + "-Ab12Cd", true},
        {"kelvora-plugin-" + own + "-Ab12Cd", true},
        {"kelvora-plugin-" + alive + "-Ab12Cd", false},
        {"kelvora-plugin-" + dead + "x-Ab12Cd", false},
        {"kelvora-pluginx-" + dead + "-Ab12Cd", false},
        {"kelvora-plugin--Ab12Cd", false},
        {"kelvora-plugin-1234567890-Ab12Cd", false},
        {"someone-" + dead + "-Ab12Cd", false},
    };
    for (const auto& [name, swept] : cases) {
        write_file(box.temp() / name / "x.rb", "x");
        fs::permissions(box.temp() / name, fs::perms::owner_all);  // as the program makes them
    }
    // The program's own files half written by a run that ended between writing and renaming.
    const std::vector<std::pair<std::string, bool>> own_files = {
        {"installed.json." + dead + ".new", true},   {"window.json." + dead + ".new", true},
        {"installed.json." + alive + ".new", false}, {"installed.json." + dead + "x.new", false},
        {"notes.json." + dead + ".new", false},
    };
    for (const auto& [name, swept] : own_files) {
        write_file(box.data_dir() / name, "{");
    }
    engine::recover_leftovers(settings, log.sink());
    for (const auto& [name, swept] : cases) {
        EXPECT_EQ(fs::exists(box.temp() / name), !swept) << name;
    }
    for (const auto& [name, swept] : own_files) {
        EXPECT_EQ(fs::exists(box.data_dir() / name), !swept) << name;
    }
}

}  // namespace

namespace {

// A name that opens one of the program's own items under another name (Windows's short names,
// "KELVOR~1"; here a second name of the same file) is refused by the item's identity.
TEST_F(AllOrNothing, AnOwnItemIsNotReachedUnderAnotherName) {
    const fs::path own = box.data_dir() / "window.json";
    write_file(own, "{\"zoom\": 1.25}\n");
    std::error_code made;
    fs::create_hard_link(own, box.data_dir() / "WINDOW~1.JSO", made);
    if (made) {
        GTEST_SKIP() << "no second name can be made here: " << made.message();
    }
    Json data_tool = entry();
    data_tool["cleanup"] = {{"plugins", Json::array()}, {"data_docs", {"WINDOW~1.JSO"}}};
    engine::_uninstall_plugin_and_data_logic(catalog::Tool(data_tool), years, log.sink(),
                                             box.settings());
    EXPECT_THAT(log.lines(),
                Contains("error | \u274c DELETE ERROR APPDATA WINDOW~1.JSO: is one of this "
                         "program's own items under another name; nothing is deleted for it"));
    EXPECT_EQ(read_file(own), "{\"zoom\": 1.25}\n");
}

#ifdef _WIN32
// A file that another program holds open (a running SketchUp keeps a tool's native extension
// open) cannot be moved aside: that version is left as it was at once, the line says which
// SketchUp to close, and nothing is left for the next run.
TEST_F(AllOrNothing, AFileHeldOpenLeavesItsVersionAsItWasAndSaysWhy) {
    const fs::path held_path = box.plugins(2024) / "tool_t.rb";
    HANDLE held = CreateFileW(held_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(install());
    CloseHandle(held);
    EXPECT_EQ(tree_of(box.plugins(2024)), old_tree);
    EXPECT_EQ(tree_of(box.plugins(2025)), new_tree);
    EXPECT_THAT(log.lines(), Contains("error | \u274c A program holds tool_t.rb in SketchUp 2024 "
                                      "open, most often SketchUp 2024 itself while it runs: close "
                                      "SketchUp 2024 and try again."));
    EXPECT_THAT(log.lines(), Contains(kept(2024)));
    expect_clean();
}
#endif

}  // namespace
