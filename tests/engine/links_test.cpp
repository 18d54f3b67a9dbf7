// Cleanup names that lead through a symbolic link, and trees with a file system mounted inside:
// nothing outside the folders the program owns is ever deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/files/beneath.h"
#include "engine/files/file_ops.h"
#include "engine/tools/install_tool.h"
#include "engine/tools/uninstall_tool.h"
#include "tests/support/log_recorder.h"
#include "tests/support/sandbox.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/trees.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using catalog::Json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char* no_links = "a link cannot be made here (Wine makes no links or junctions)";

// The same table goes through both ways of resolving, so the two have to agree on every name. A
// link counts as found when it is the last component, but stops the lookup when a component
// follows it: "devlink" is present, while "devlink/victim" splits into two components and ends as
// through_link at the first.
TEST(Beneath, NamesAreLookedUpWithoutFollowingAnyLink) {
    if (!testing_support::links_can_be_made()) {
        GTEST_SKIP() << no_links;
    }
    testing_support::TempDir work;
    const fs::path base = work / "Plugins";
    write_file(base / "tool/lib/core.rb", "core");
    write_file(base / "top.rb", "top");
    // The victim really exists, so a lookup that followed the links would answer present instead
    // of through_link.
    write_file(work / "outside/victim", "keep");
    fs::create_directory_symlink(work / "outside", base / "devlink");
    fs::create_directory_symlink(work / "outside", base / "tool/innerlink");
    fs::create_symlink(work / "outside/victim", base / "filelink");
    struct Case {
        std::string name;
        engine::Found::State state;
    };
    // Backslashes separate components just as slashes do, on every platform, and doubled or
    // trailing separators add no component. A regular file in the middle of a name, as in
    // "top.rb/x", counts as missing, not as a link.
    const std::vector<Case> cases = {
        {"tool/lib/core.rb", engine::Found::present},
        {"tool\\lib\\core.rb", engine::Found::present},
        {"tool//lib/", engine::Found::present},
        {"top.rb", engine::Found::present},
        {"devlink", engine::Found::present},   // the link itself, never what it points at
        {"filelink", engine::Found::present},  // likewise
        {"devlink/victim", engine::Found::through_link},
        {"devlink\\victim", engine::Found::through_link},
        {"tool/innerlink/victim", engine::Found::through_link},
        {"filelink/x", engine::Found::through_link},
        {"top.rb/x", engine::Found::missing},
        {"nothing/here", engine::Found::missing},
    };
    const platform::Handle folder = engine::open_folder(base);
    for (auto how :
         {engine::Resolution::openat2_where_available, engine::Resolution::per_component}) {
        for (const Case& c : cases) {
            const engine::Found found =
                engine::look_up_beneath(folder, engine::name_components(c.name), how);
            EXPECT_EQ(found.state, c.state)
                << c.name
                << (how == engine::Resolution::per_component ? " (one component at a time)"
                                                             : " (openat2)");
        }
    }
}

// Fixture for installs and removals in a sandbox whose plugin and data folders each contain a link
// to a folder outside them. The outside files hold "keep", so a deletion that went through a link
// shows up as a changed or absent file.
class Links : public ::testing::Test {
  protected:
    // The running test's name sets its sandbox apart. GoogleTest builds the fixture anew for each
    // test while that test is current, so current_test_info() is not null here.
    Links() : box(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    void SetUp() override {
        if (!testing_support::links_can_be_made()) {
            GTEST_SKIP() << no_links;
        }
        // One folder and one file, matching the two linked plugin names in entry(): a recursive
        // deletion and a single-file deletion are both put to the test.
        write_file(outside / "victim/precious.txt", "keep");
        write_file(outside / "victim.rb", "keep");
        for (int year : {2024, 2025}) {
            const fs::path plugins = box.add_plugins(year);
            fs::create_directory_symlink(outside, plugins / "devlink");
            // The installed loader says v0 and the archive's says v1, so its content tells whether
            // an install took effect.
            write_file(plugins / "tool_t.rb", "loader v0");
        }
        fs::create_directories(box.data_dir());
        fs::create_directory_symlink(outside, box.data_dir() / "datalink");
        testing_support::ZipBuilder()
            .file("tool_t.rb", "loader v1")
            .write(box.served() / "tool_t.rbz");
    }

    // A catalog entry that mixes an ordinary cleanup name with names through the links, one of
    // them spelled with a backslash. The ordinary name shows that a refusal covers only the name
    // concerned and the rest of the work goes on.
    Json entry() const {
        return {{"id", "t"},
                {"name", "Tool T"},
                {"version", "1.0"},
                {"rbz_file", "tool_t.rbz"},
                {"cleanup",
                 {{"plugins", {"tool_t.rb", "devlink/victim", "devlink\\victim.rb"}},
                  {"data_docs", {"datalink/victim"}}}}};
    }

    void expect_outside_untouched() const {
        EXPECT_EQ(read_file(outside / "victim/precious.txt"), "keep");
        EXPECT_EQ(read_file(outside / "victim.rb"), "keep");
    }

    // Must stay declared before outside, whose initializer calls box.home(): members are
    // initialized in the order of their declaration.
    testing_support::Sandbox box;
    const fs::path outside = box.home() / "developer's working copy";
    testing_support::LogRecorder log;
};

TEST_F(Links, ANameThroughALinkIsRefusedOnInstallAndRemoval) {
    // The result is still true: a refused name is logged as an error but does not fail the
    // install.
    EXPECT_TRUE(engine::install_single_tool(catalog::Tool(entry()), {2024, 2025}, log.sink(),
                                            box.settings()));
    // Two years with two names each make four refusals, and each repeats the name as the catalog
    // spells it, backslash included.
    for (const char* year : {"2024", "2025"}) {
        for (const char* name : {"devlink/victim", "devlink\\victim.rb"}) {
            EXPECT_THAT(log.lines(), Contains("error | \u274c ERROR: Refusing cleanup name (" +
                                              std::string(year) + ") " + name +
                                              ": it leads through a symbolic link; nothing is "
                                              "deleted for it."));
        }
    }
    EXPECT_EQ(read_file(box.plugins(2024) / "tool_t.rb"), "loader v1");
    expect_outside_untouched();

    // The removal logs the same line for 2025 and devlink/victim as the install did. Without
    // clearing, the earlier line would satisfy the expectation below.
    log.clear();
    EXPECT_TRUE(engine::_uninstall_plugin_and_data_logic(catalog::Tool(entry()), {2024, 2025},
                                                         log.sink(), box.settings()));
    EXPECT_THAT(log.lines(), Contains("error | \u274c ERROR: Refusing cleanup name (2025) "
                                      "devlink/victim: it leads through a symbolic link; "
                                      "nothing is deleted for it."));
    EXPECT_THAT(log.lines(), Contains("error | \u274c ERROR: Refusing cleanup name (AppData) "
                                      "datalink/victim: it leads through a symbolic link; "
                                      "nothing is deleted for it."));
    EXPECT_FALSE(fs::exists(box.plugins(2025) / "tool_t.rb"));
    // The link itself survives, since the cleanup list names only things behind it.
    EXPECT_TRUE(fs::is_symlink(box.plugins(2025) / "devlink"));
    expect_outside_untouched();
}

// A mounted file system is a boundary for deletion just as a link is, first for delete_tree called
// directly, then for an install whose cleanup list names the same folder.
TEST_F(Links, ADeletionStopsAtAMountPoint) {
    const fs::path tool = box.plugins(2024) / "tool_t";
    write_file(tool / "main.rb", "main v0");
    std::filesystem::create_directories(tool / "cache");
    testing_support::TmpfsMount mounted(tool / "cache", "size=1m");
    // Mounting usually needs privileges, so a refusal skips the test instead of failing it.
    if (mounted.refused()) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs: " << mounted.refusal();
    }
    // Written after the mount, so the file lies in the tmpfs and not in the directory hidden
    // beneath it.
    write_file(tool / "cache/other_file_system.txt", "keep");
    try {
        engine::delete_tree(tool);
        FAIL() << "the deletion went into the mounted file system";
    } catch (const engine::FileError& error) {
        // The path in the message starts at the name of the deleted folder, not at the root of the
        // file system.
        EXPECT_STREQ(error.what(),
                     "tool_t/cache: is a mount point; the file system mounted there is not "
                     "emptied");
    }
    EXPECT_EQ(read_file(tool / "cache/other_file_system.txt"), "keep");

    // An update that would delete it leaves the version as it was.
    Json with_folder = entry();
    // The loader comes first and the folder with the mount second. If names were deleted for good
    // one by one, the loader would be gone before the mount is met; finding "loader v0" afterwards
    // shows that a failed install leaves it in place.
    with_folder["cleanup"]["plugins"] = {"tool_t.rb", "tool_t"};
    EXPECT_FALSE(engine::install_single_tool(catalog::Tool(with_folder), {2024}, log.sink(),
                                             box.settings()));
    EXPECT_THAT(log.lines(), Contains("error | \u274c PLUGIN COPY ERROR (2024) tool_t: "
                                      "tool_t/cache: is a mount point; the file system mounted "
                                      "there is not emptied"));
    EXPECT_EQ(read_file(box.plugins(2024) / "tool_t.rb"), "loader v0");
    EXPECT_EQ(read_file(tool / "cache/other_file_system.txt"), "keep");
}

}  // namespace
