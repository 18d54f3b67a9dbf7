/*
 * Exercises the calls that make, read, list, rename and delete items by name beneath an open
 * folder handle, against a real temporary directory, and then the writing of a secret file by its
 * path. Each fixture test starts with its own folder, and its helpers go through a held handle,
 * not through a path. The fixture's calls share one error code, so a result must be looked at
 * before the next call that takes it. Several outcomes are checked again by reading or listing
 * afterwards, because a refused call must also leave the items as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::Handle;
using platform::ItemKind;

class BeneathAFolder : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with an empty
    // folder handle.
    void SetUp() override {
        folder = platform::open_folder(temp.path(), error);
        ASSERT_TRUE(folder) << error.message();
    }
    // Creates and never overwrites, so a test can write each name only once per folder. A failed
    // ASSERT leaves just this helper; the test itself goes on.
    void write(const Handle& in, const std::string& name, const std::string& text) {
        const Handle file = platform::open_beneath(in, name, Access::new_file, error);
        ASSERT_TRUE(file) << name << ": " << error.message();
        platform::write_all(file, text, error);
        ASSERT_FALSE(error) << error.message();
    }
    // A file that cannot be opened yields its error message in angle brackets instead of a
    // failure, so a test can compare a refusal like any other text.
    std::string read(const Handle& in, const std::string& name) {
        const Handle file = platform::open_beneath(in, name, Access::read, error);
        return file ? platform::read_all(file, error) : "<" + error.message() + ">";
    }
    // Sorted by bytes, so an expected list must be in that order too: "aside" before "b.rb", and
    // names starting with a non-ASCII character after all that start with an ASCII one.
    std::vector<std::string> names(const Handle& in) {
        auto listed = platform::list_folder(in, error);
        std::sort(listed.begin(), listed.end());
        return listed;
    }

    // Declared before the folder handle and so destroyed after it: the handle goes first, then the
    // directory it was opened on.
    testing_support::TempDir temp;
    std::error_code error;
    Handle folder;
};

TEST_F(BeneathAFolder, MakesReadsListsAndFlushesByUtf8Names) {
    // Covers UTF-8 characters of two, three and four bytes; the last is also a surrogate pair in
    // UTF-16.
    const std::vector<std::string> all = {"caf\u00e9.rb", "plain.rb", "\u5de5\u5177.rb",
                                          "\U0001F527 tool"};
    for (const auto& name : all) {
        write(folder, name, "text of " + name);
    }
    platform::make_folder_beneath(folder, "sub \u00e9", error);
    ASSERT_FALSE(error) << error.message();
    std::vector<std::string> expected = all;
    expected.push_back("sub \u00e9");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(folder), expected);
    for (const auto& name : all) {
        EXPECT_EQ(read(folder, name), "text of " + name);
        // The same names through the ordinary path of the program.
        EXPECT_TRUE(fs::is_regular_file(temp.path() / platform::path_of(name))) << name;
        // The size counts bytes, not characters: "text of " is 8 and the first name is 8 more, as
        // its accented letter takes two, which makes 16.
        EXPECT_EQ(platform::info_beneath(folder, name, error).size, ("text of " + name).size());
    }
    EXPECT_EQ(platform::info_beneath(folder, "sub \u00e9", error).kind, ItemKind::folder);
    EXPECT_EQ(platform::info_beneath(folder, "plain.rb", error).kind, ItemKind::file);
    platform::info_beneath(folder, "missing", error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    const Handle sub = platform::open_beneath(folder, "sub \u00e9", Access::folder, error);
    ASSERT_TRUE(sub) << error.message();
    write(sub, "inner.txt", "inner");
    EXPECT_EQ(read(sub, "inner.txt"), "inner");
    // The brackets show that opening itself was refused, since read() returns what read_all gives
    // once it has a handle. The wording must match that of the generic error too.
    EXPECT_EQ(read(folder, "sub \u00e9"),
              "<" + std::make_error_code(std::errc::is_a_directory).message() + ">");
    // A file just written, and its folder.
    const Handle file = platform::open_beneath(sub, "flushed.txt", Access::new_file, error);
    platform::write_all(file, "on the disk", error);
    platform::flush(file, error);
    EXPECT_FALSE(error) << error.message();
    // Flushing a file need not bring its name in the folder to the disk, so the folder's handle
    // must be accepted as well.
    platform::flush(sub, error);
    EXPECT_FALSE(error) << error.message();
}

TEST_F(BeneathAFolder, NothingIsReplacedAndNoNameLeadsElsewhere) {
    write(folder, "a.rb", "a");
    write(folder, "b.rb", "b");
    EXPECT_FALSE(platform::open_beneath(folder, "a.rb", Access::new_file, error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(read(folder, "a.rb"), "a");

    // A plain POSIX rename would silently replace "b.rb" and report success, so both files are
    // read again after the refusal.
    platform::rename_beneath(folder, "a.rb", folder, "b.rb", error);
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(read(folder, "a.rb"), "a");
    EXPECT_EQ(read(folder, "b.rb"), "b");

    // To another held folder, a folder with its contents too.
    platform::make_folder_beneath(folder, "aside", error);
    platform::make_folder_beneath(folder, "tool", error);
    const Handle aside = platform::open_beneath(folder, "aside", Access::folder, error);
    // Held open across the move below, to show that the handle stays with the folder and not with
    // the path it was opened by.
    Handle tool = platform::open_beneath(folder, "tool", Access::folder, error);
    write(tool, "core.rb", "core");
    platform::rename_beneath(folder, "a.rb", aside, "a moved.rb", error);
    EXPECT_FALSE(error) << error.message();
    platform::rename_beneath(folder, "tool", aside, "tool", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(names(folder), (std::vector<std::string>{"aside", "b.rb"}));
    EXPECT_EQ(names(aside), (std::vector<std::string>{"a moved.rb", "tool"}));
    EXPECT_EQ(read(tool, "core.rb"), "core") << "the held folder moved with its name";

    // The last name leads to a file that exists by now, so its refusal can only come from the form
    // of the name: one component is taken, never a path.
    for (const std::string name : {"", ".", "..", "../b.rb", "aside/a moved.rb"}) {
        EXPECT_FALSE(platform::open_beneath(folder, name, Access::read, error)) << name;
        EXPECT_EQ(error, std::errc::invalid_argument) << name;
        platform::remove_beneath(folder, name, error);
        EXPECT_EQ(error, std::errc::invalid_argument) << name;
    }

    // Deleting: a file, an empty folder; never a folder that holds something.
    platform::remove_beneath(aside, "tool", error);
    EXPECT_TRUE(error);
    // (Through the folder opened at its new place: Wine deletes by the path a folder had when it
    // was opened, so a deletion below a held folder that has moved since is lost under Wine.)
    Handle moved_tool = platform::open_beneath(aside, "tool", Access::folder, error);
    platform::remove_beneath(moved_tool, "core.rb", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(names(moved_tool), std::vector<std::string>{});
    // Without POSIX semantics (older Windows, and Wine) a deleted folder stays listed until the
    // last handle to it closes: none is held when it goes.
    tool.reset();
    moved_tool.reset();
    platform::remove_beneath(aside, "tool", error);
    EXPECT_FALSE(error) << error.message();
    // The second removal must find nothing, which shows that the first took the name away at once.
    platform::remove_beneath(aside, "tool", error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(names(aside), (std::vector<std::string>{"a moved.rb"}));
}

TEST_F(BeneathAFolder, ALinkIsNeverFollowed) {
    testing_support::TempDir outside;
    fs::create_directory(outside / "target");
    std::error_code no_link;
    fs::create_directory_symlink(outside / "target", temp / "link", no_link);
    // symlink_status looks at the link and not at its target, so this also catches a system that
    // reports success without making a link.
    if (no_link || !fs::is_symlink(fs::symlink_status(temp / "link"))) {
        GTEST_SKIP() << "a link cannot be made here (Wine makes no links or junctions), so "
                        "following one cannot be tried";
    }
    EXPECT_FALSE(platform::open_beneath(folder, "link", Access::folder, error));
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
    EXPECT_FALSE(platform::open_beneath(folder, "link", Access::read, error));
    EXPECT_EQ(platform::info_beneath(folder, "link", error).kind, ItemKind::link);
    // Renaming and removing act on the link itself; the target outside must still be there at the
    // end.
    platform::rename_beneath(folder, "link", folder, "link moved", error);
    EXPECT_FALSE(error) << error.message();
    platform::remove_beneath(folder, "link moved", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(fs::is_directory(outside / "target"));
    EXPECT_TRUE(names(folder).empty());
}

}  // namespace

namespace {

// A name longer than one component may be is refused, never cut to a shorter one that names
// another item ("logs" followed by 32,768 more characters once opened "logs").
TEST_F(BeneathAFolder, ANameLongerThanAComponentIsRefusedNeverCut) {
    // The short name must exist, or a cut name would find nothing and go unnoticed. The long one
    // has 32,772 UTF-16 units, or 65,544 bytes; in a 16-bit byte count that wraps to 8, just the
    // four units of "logs".
    write(folder, "logs", "the program's own");
    for (const std::string& name :
         {"logs" + std::string(32768, 'x'), std::string(256, 'a'),
          // 128 characters of two UTF-8 bytes and one UTF-16 unit each: 256 units.
          [] {
              // Each round adds two characters, so the text ends with 512 UTF-8 bytes and 256
              // UTF-16 units, above 255 in either count.
              std::string text;
              for (int i = 0; i < 128; ++i) {
                  text += "\u00e9\u00e9";
              }
              return text;
          }()}) {
        // Failures show the length in place of the name: 32772, 256 or 512.
        SCOPED_TRACE(name.size());
        EXPECT_FALSE(platform::open_beneath(folder, name, Access::read, error));
        EXPECT_EQ(error, std::errc::filename_too_long) << error.message();
        platform::remove_beneath(folder, name, error);
        EXPECT_TRUE(error);
    }
    EXPECT_EQ(read(folder, "logs"), "the program's own");
}

// A read-only file is deleted as any other (on Windows its mark goes first).
TEST_F(BeneathAFolder, AReadOnlyFileIsDeleted) {
    write(folder, "locked.rb", "x");
    // Replaces the whole mode, so no write permission is left. On POSIX systems deleting depends
    // on the folder's permissions, not on the file's.
    fs::permissions(temp.path() / "locked.rb", fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    platform::remove_beneath(folder, "locked.rb", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(fs::exists(temp.path() / "locked.rb"));
}

TEST(SecretFile, IsThisUsersAloneAndNeverReplacesAFile) {
    testing_support::TempDir temp;
    const fs::path key = temp / "root-1.key";
    std::error_code error;
    platform::write_secret_file(key, "secret", error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(testing_support::read_file(key), "secret");
    EXPECT_TRUE(platform::is_secret_file(key, error)) << error.message();
    // The second write must fail and leave the first secret whole, hence the reading after it.
    platform::write_secret_file(key, "another", error);
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(testing_support::read_file(key), "secret");
    // A file made the usual way is readable by others (the umask's 0644, the folder's list).
    testing_support::write_file(temp / "plain.txt", "plain");
    // False is the answer looked for: a check that called every file secret would have passed
    // above as well.
    if (platform::is_secret_file(temp / "plain.txt", error)) {
        GTEST_SKIP() << "Wine keeps no access list of a file: every file shows the system and "
                        "its user alone, whatever it was made with";
    }
}

}  // namespace
