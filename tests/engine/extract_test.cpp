/*
 * Builds ZIP archives in memory, unpacks them into temporary folders and compares the resulting
 * trees, and tries the engine's file copies and deletions on small trees of their own. files_below
 * and tree_of turn a folder into a set or a map, so one comparison shows missing, extra and
 * misplaced files alike. Archives with false headers are made by changing bytes of a good one.
 * Tests that need a mount, links, another user or a special file skip themselves where the machine
 * refuses. Process limits are either restored or set in a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>

#include <map>
#include <set>

#include "engine/files/file_ops.h"
#include "engine/unpack/zip_extract.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::ZipBuilder;

// Every regular file below root, as paths relative to root; fails on any link or special file.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> found;
    // The iterator does not enter folders through links by default, so a link out of the tree is
    // reported and not walked.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Checked by itself because is_regular_file follows links: a link to a file would pass
        // there as a file.
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        if (entry.is_regular_file()) {
            // The generic form has forward slashes on each platform and the u8 form is UTF-8, so
            // expected names are written one way.
            const std::u8string name = fs::relative(entry.path(), root).generic_u8string();
            found.insert(std::string(name.begin(), name.end()));
        } else {
            EXPECT_TRUE(entry.is_directory()) << entry.path();
        }
    }
    return found;
}

// Each part of a name is treated by itself. ".." and "." are dropped, not resolved, so
// dir/./x/../y.txt lands at dir/x/y.txt. A drive, or a server with its share, goes away;
// characters such as ? and * become _; dots and blanks at the end of a part are cut. A file name
// with no part left makes the extraction fail.
TEST(Extraction, EntryNamesLandInsideTheFolder) {
    struct Case {
        std::string name;
        ZipBuilder::Name encoding;
        std::string lands_at;  // empty: the extraction fails
    };
    const std::vector<Case> cases = {
        {"a.txt", ZipBuilder::Name::utf8, "a.txt"},
        {"../../evil.txt", ZipBuilder::Name::utf8, "evil.txt"},
        {"dir/./x/../y.txt", ZipBuilder::Name::utf8, "dir/x/y.txt"},
        {"/rooted/x.txt", ZipBuilder::Name::utf8, "rooted/x.txt"},
        {"C:/win/x.txt", ZipBuilder::Name::utf8, "win/x.txt"},
        {"C:x.txt", ZipBuilder::Name::utf8, "x.txt"},
        {"\\\\server\\share\\dir\\x.txt", ZipBuilder::Name::utf8, "dir/x.txt"},
        {"//server/share/x.txt", ZipBuilder::Name::utf8, "x.txt"},
        {"dir\\sub\\x.txt", ZipBuilder::Name::utf8, "dir/sub/x.txt"},
        {"..\\..\\up.txt", ZipBuilder::Name::utf8, "up.txt"},
        {"ab:c?d*.txt", ZipBuilder::Name::utf8, "ab_c_d_.txt"},
        {"a:b.txt", ZipBuilder::Name::utf8, "b.txt"},  // a letter and a colon: a drive
        {"<x>|\"y\".txt", ZipBuilder::Name::utf8, "_x___y_.txt"},
        {"trail. /name. .txt. ", ZipBuilder::Name::utf8, "trail/name. .txt"},
        {"a/.../ /b.txt", ZipBuilder::Name::utf8, "a/b.txt"},
        {"\u00c6r\u00f8/\u00fc.txt", ZipBuilder::Name::utf8, "\u00c6r\u00f8/\u00fc.txt"},
        {"\x81"
         "ber.txt",
         ZipBuilder::Name::cp437,
         "\u00fc"
         "ber.txt"},
        {"../..", ZipBuilder::Name::utf8, ""},
        {"/./.", ZipBuilder::Name::utf8, ""},
        {"C:", ZipBuilder::Name::utf8, ""},
        {". . .", ZipBuilder::Name::utf8, ""},
    };
    for (const Case& c : cases) {
        TempDir work;
        // The archive is unpacked into a subfolder while the search covers its parent, so a file
        // that climbs out by one level is seen.
        const fs::path out = work / "out";
        fs::create_directory(out);
        const std::string archive = ZipBuilder().file(c.name, "content", c.encoding).bytes();
        if (c.lands_at.empty()) {
            EXPECT_THROW(engine::extract_zip(archive, out), engine::ExtractError) << c.name;
            EXPECT_TRUE(files_below(work.path()).empty()) << c.name;
        } else {
            engine::extract_zip(archive, out);
            EXPECT_EQ(files_below(work.path()), std::set<std::string>{"out/" + c.lands_at})
                << c.name;
            EXPECT_EQ(read_file(out / platform::path_of(c.lands_at)), "content") << c.name;
        }
    }
}

TEST(Extraction, LinksBecomeFilesAndLaterEntriesWin) {
    TempDir work;
    // Both link targets lead out of the folder and must end up as the text of plain files. The
    // folder entry "../" has no part left and is passed over without an error, unlike a file entry
    // of that kind. "./dup.txt" lands on the path of "dup.txt".
    const std::string archive = ZipBuilder()
                                    .symlink("link", "/etc/passwd")
                                    .symlink("dir/up", "../../..")
                                    .folder("../")
                                    .folder("empty/")
                                    .file("dup.txt", "first")
                                    .file("./dup.txt", "second")
                                    .bytes();
    engine::extract_zip(archive, work.path());
    EXPECT_EQ(files_below(work.path()), (std::set<std::string>{"link", "dir/up", "dup.txt"}));
    EXPECT_EQ(read_file(work / "link"), "/etc/passwd");
    EXPECT_EQ(read_file(work / "dir/up"), "../../..");
    EXPECT_EQ(read_file(work / "dup.txt"), "second");
    EXPECT_TRUE(fs::is_directory(work / "empty"));
#ifndef _WIN32  // Windows keeps no execute bit
    // Stored Unix modes are not applied: a link entry's 0777 does not make an executable.
    EXPECT_EQ(fs::status(work / "link").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
}

TEST(Extraction, BrokenArchivesFailWithLibzipsWords) {
    auto failure = [](const std::string& archive) -> std::string {
        TempDir work;
        try {
            engine::extract_zip(archive, work.path());
        } catch (const engine::ExtractError& error) {
            return error.what();
        }
        return "no failure";
    };
    EXPECT_EQ(failure(""), "Not a zip archive: the body is empty");
    EXPECT_EQ(failure("<html><body>Not here</body></html>"), "Not a zip archive");

    // A stored entry is not compressed, so its text can be found in the archive's bytes. One
    // letter changes and no length does, so the checksum alone is wrong.
    std::string damaged = ZipBuilder().stored("a.txt", "precious content").bytes();
    damaged[damaged.find("precious")] = 'P';
    EXPECT_EQ(failure(damaged), "a.txt: CRC error");

    std::string secret;
    try {
        secret = ZipBuilder().encrypted("secret.txt", "hidden").bytes();
    } catch (const std::runtime_error&) {
        // A skip ends the test, so this part comes last, after the other checks have run.
        GTEST_SKIP() << "this libzip cannot write encrypted entries";
    }
    EXPECT_EQ(failure(secret), "secret.txt: No password provided");
}

// Every file below root with its content.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const std::string& file : files_below(root)) {
        tree[file] = read_file(root / file);
    }
    return tree;
}

TEST(Extraction, ParallelWritersGiveTheSameTreeAndTheFirstFailure) {
    ZipBuilder builder;
    for (int i = 0; i < 300; ++i) {
        builder.file("tool/part" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".rb",
                     std::string(1000 + i, static_cast<char>('a' + i % 26)));
        if (i % 60 == 0) {
            // The same file again and again, under names that land on one path.
            static const char* names[] = {"tool/dup.txt", "./tool/dup.txt", "tool\\dup.txt",
                                          "tool//dup.txt", "tool/./dup.txt"};
            // Reached at i = 0, 60, 120, 180 and 240, with one spelling each. "version 240" comes
            // last in the archive and must win whichever writer finishes first.
            builder.file(names[i / 60], "version " + std::to_string(i));
        }
    }
    const std::string archive = builder.bytes();
    TempDir one, many;
    // The last argument is the number of writers; the tree made by one is the measure for the tree
    // made by four.
    engine::extract_zip(archive, one.path(), {}, 1);
    engine::extract_zip(archive, many.path(), {}, 4);
    const auto tree = tree_of(one.path());
    EXPECT_EQ(tree.size(), 301u);
    EXPECT_EQ(tree.at("tool/dup.txt"), "version 240");
    EXPECT_EQ(tree_of(many.path()), tree);

    ZipBuilder damaged_builder;
    for (int i = 0; i < 200; ++i) {
        damaged_builder.stored("e" + std::to_string(i), "precious " + std::to_string(i) + "!");
    }
    std::string damaged = damaged_builder.bytes();
    for (const char* victim : {"precious 50!", "precious 150!"}) {
        damaged[damaged.find(victim)] = 'P';
    }
    // Which damaged entry is met first can differ from run to run, hence the 20 rounds. The error
    // must name e50, the earlier one in the archive, even if e150 fails sooner.
    for (int round = 0; round < 20; ++round) {
        TempDir work;
        try {
            engine::extract_zip(damaged, work.path(), {}, 4);
            FAIL() << "the damaged entries were not noticed";
        } catch (const engine::ExtractError& error) {
            EXPECT_STREQ(error.what(), "e50: CRC error");
        }
    }
}

// A ZIP archive patched by hand: little-endian fields at byte offsets.
uint32_t read32(const std::string& bytes, size_t at) {
    // Each char goes through uint8_t, since a negative char would spread its sign over the higher
    // bytes. The top byte is widened to unsigned before its shift, which could otherwise reach the
    // sign bit of an int. The bytes 10 27 00 00 in hex give 10000. at + 3 must lie inside the
    // string.
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}
// Overwrites four bytes in place, lowest first, so nothing behind them moves: 100 becomes 64 00 00
// 00 in hex.
void write32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// One entry of 10,000 bytes that claims to hold 100.
std::string lying_archive() {
    std::string bytes = ZipBuilder().file("x.bin", std::string(10000, 'a')).bytes();
    // Both headers are given the same false size. They then agree with each other, and just the
    // unpacked data shows the difference.
    const size_t central = bytes.rfind("PK\x01\x02");
    write32(bytes, 22, 100);            // the local header's size
    write32(bytes, central + 24, 100);  // the central directory's
    return bytes;
}

// Two entries that share the data of one, as the overlapping entries of a ZIP bomb do.
std::string overlapping_archive() {
    std::string bytes = ZipBuilder().file("a.txt", std::string(100000, 'x')).bytes();
    const size_t end = bytes.rfind("PK\x05\x06");
    // Offset 16 of the end record says where the central directory begins.
    const size_t central = read32(bytes, end + 16);
    std::string record = bytes.substr(central, end - central);
    std::string twin = record;
    // The name follows the 46 fixed bytes of a directory record. b.txt is as long as a.txt, so no
    // length field changes, and the twin keeps its offset to the local header, so both records
    // point to the same data.
    twin.replace(46, 5, "b.txt");
    std::string footer = bytes.substr(end);
    // The count on this disk and the count in all: two-byte fields whose high bytes are already 0.
    footer[8] = footer[10] = 2;  // two entries
    // The directory is twice as long but starts where it did, so its offset stays as it is.
    write32(footer, 12, static_cast<uint32_t>(record.size() * 2));
    return bytes.substr(0, central) + record + twin + footer;
}

TEST(Extraction, WhatAServerCanMakeItWriteIsBounded) {
    ZipBuilder many;
    for (int i = 0; i < 11; ++i) {
        many.file("f" + std::to_string(i), "x");
    }
    struct Case {
        std::string name;
        std::string archive;
        engine::ArchiveLimits limits;
        std::string failure;
    };
    // The first two cases set small limits: 11 entries against 10, and 600 + 600 = 1200 declared
    // bytes against 1000. The other two pass none of their own, as those archives fail by their
    // structure or content.
    const std::vector<Case> cases = {
        {"too many entries",
         many.bytes(),
         {.max_unpacked_bytes = 1000, .max_entries = 10},
         "the archive has 11 entries, more than the limit of 10"},
        {"too many bytes declared",
         ZipBuilder().file("a", std::string(600, 'a')).file("b", std::string(600, 'b')).bytes(),
         {.max_unpacked_bytes = 1000, .max_entries = 10},
         "the archive unpacks to more than the limit of 1 KB"},
        {"overlapping entries", overlapping_archive(), {}, "Zip archive inconsistent"},
        {"an entry that holds more than it declares",
         lying_archive(),
         {},
         "x.bin: it holds more than the 100 bytes it declares"},
    };
    for (const Case& c : cases) {
        TempDir work;
        try {
            engine::extract_zip(c.archive, work.path(), c.limits);
            ADD_FAILURE() << c.name << ": extracted";
        } catch (const engine::ExtractError& error) {
            EXPECT_EQ(error.what(), c.failure) << c.name;
        }
        // Refused before anything was written, or stopped at the lying entry before its end.
        for (const auto& [file, content] : tree_of(work.path())) {
            EXPECT_LE(content.size(), 256u * 1024) << c.name << ": " << file;
        }
    }
}

TEST(Extraction, AnArchiveThatCannotFitIsRefusedBeforeAnythingIsWritten) {
    TempDir work;
    fs::create_directory(work / "small");
    testing_support::TmpfsMount small(work / "small", "size=64k");
    if (small.refused()) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs: " << small.refusal();
    }
    fs::create_directory(work / "small/out");
    // 11 KB of archive, 10 MB unpacked.
    const std::string archive = ZipBuilder().file("zeros.bin", std::string(10 << 20, '\0')).bytes();
    try {
        engine::extract_zip(archive, work / "small/out");
        ADD_FAILURE() << "extracted";
    } catch (const engine::FileError& error) {
        // 10 << 20 is 10,485,760 bytes, shown as 10.5 MB. What follows in the message is left
        // open. The type is FileError and not ExtractError, since the archive itself is in order.
        EXPECT_THAT(error.what(),
                    ::testing::StartsWith("not enough free space in " + (work / "small").string() +
                                          ": 10.5 MB needed, "));
    }
    EXPECT_TRUE(fs::is_empty(work / "small/out"));
}

// The end record has 22 bytes: a four-byte signature and 18 zeros, which declare no entries and no
// comment.
TEST(Extraction, EmptyArchiveExtractsNothing) {
    TempDir work;
    // libzip writes no file for an archive without entries: the end record alone is one.
    engine::extract_zip(std::string("PK\x05\x06") + std::string(18, '\0'), work.path());
    EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST(FileOps, CopiesKeepTimesAndPermissions) {
    TempDir work;
    testing_support::write_file(work / "src/a.txt", "a");
    testing_support::write_file(work / "src/sub/b.txt", "b");
    fs::permissions(work / "src/a.txt", fs::perms(0750));
    // A year back, so a copy that just got the current time cannot pass.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(work / "src/a.txt", old_time);
#ifndef _WIN32  // the C++ library sets no folder's times on Windows
    // Set after b.txt was written, since a new file changes its folder's time. The copy is bound
    // to the same order: fill the folder first, then set its time.
    fs::last_write_time(work / "src/sub", old_time);
#endif
    engine::copy_tree(work / "src", work / "dst");
    EXPECT_EQ(read_file(work / "dst/sub/b.txt"), "b");
    // As the file system holds the source's time (Windows keeps it in steps of 100 ns).
    EXPECT_EQ(fs::last_write_time(work / "dst/a.txt"), fs::last_write_time(work / "src/a.txt"));
    EXPECT_LT(fs::last_write_time(work / "dst/a.txt"), old_time + std::chrono::seconds(1));
#ifndef _WIN32
    EXPECT_EQ(fs::last_write_time(work / "dst/sub"), old_time);
#endif
#ifndef _WIN32  // Windows keeps no permission bits that a copy carries
    EXPECT_EQ(fs::status(work / "dst/a.txt").permissions(), fs::perms(0750));
#endif
    // The tree copy needs an empty destination.
    EXPECT_THROW(engine::copy_tree(work / "src", work / "dst"), engine::FileError);
}

TEST(FileOps, LinksAreNeverFollowed) {
    if (!testing_support::links_can_be_made()) {
        GTEST_SKIP() << "a link cannot be made here (Wine makes no links or junctions)";
    }
    TempDir work;
    testing_support::write_file(work / "outside/keep.txt", "keep");
    fs::create_directory(work / "inside");
    fs::create_directory_symlink(work / "outside", work / "inside/link");
    // Subfolders enough for the deletion to share them out, each with a link out of the tree.
    for (int i = 0; i < 10; ++i) {
        const fs::path sub = work / "inside" / ("sub" + std::to_string(i));
        testing_support::write_file(sub / "file.txt", "x");
        fs::create_directory_symlink(work / "outside", sub / "link");
    }
    fs::create_symlink(work / "outside/keep.txt", work / "inside/file_link");
    testing_support::write_file(work / "new.txt", "new");

    // The path given is itself a link; a deletion that followed it would empty the folder outside.
    EXPECT_THROW(engine::delete_tree(work / "inside/link"), engine::FileError);
    // Writing through file_link would replace the content of keep.txt, so a link as the
    // destination is an error.
    EXPECT_THROW(engine::copy_file_with_times(work / "new.txt", work / "inside/file_link"),
                 engine::FileError);
    testing_support::write_file(work / "a_file", "x");
    EXPECT_THROW(engine::delete_tree(work / "a_file"), engine::FileError);
    // A tree holding links loses the links, never what they point at.
    engine::delete_tree(work / "inside");
    EXPECT_EQ(read_file(work / "outside/keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(work / "a_file"));
}

TEST(FileOps, ADeletionFailureNamesTheItemInsideTheTree) {
    TempDir work;
    testing_support::write_file(work / "tool_t/a.rb", "a");
    testing_support::write_file(work / "tool_t/lib/core.rb", "core");
    // An immutable file resists even root, for whom permission bits would be no obstacle.
    if (!testing_support::set_immutable(work / "tool_t/lib/core.rb", true)) {
        GTEST_SKIP() << testing_support::no_immutable_attribute();
    }
    try {
        engine::delete_tree(work / "tool_t");
        FAIL() << "an immutable file was deleted";
    } catch (const engine::FileError& error) {
        // The path in the message starts at the tree's own name, not at the temporary folder above
        // it.
        EXPECT_STREQ(error.what(), "tool_t/lib/core.rb: Operation not permitted");
    }
    EXPECT_TRUE(fs::exists(work / "tool_t/lib/core.rb"));
}

TEST(FileOps, DeletesTreesDeeperThanTheDescriptorLimit) {
    TempDir work;
    fs::path deep = work / "top";
    // 150 levels against the 100 descriptors allowed below: a deletion that kept one open for each
    // level would run out on its way down.
    for (int i = 0; i < 150; ++i) {
        deep /= "d";
    }
    testing_support::write_file(deep / "leaf.txt", "x");
#ifndef _WIN32  // Windows sets no such limit: the deletion holds each folder on its way there
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // Just the soft limit is lowered. With the hard limit untouched, the old value can be set
    // again without privileges.
    low.rlim_cur = 100;
    setrlimit(RLIMIT_NOFILE, &low);
#endif
    // The failure is kept as text and checked after the limit is restored, so an exception cannot
    // leave later tests with 100 descriptors.
    std::string failure;
    try {
        engine::delete_tree(work / "top");
    } catch (const std::exception& error) {
        failure = error.what();
    }
#ifndef _WIN32
    setrlimit(RLIMIT_NOFILE, &saved);
#endif
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(fs::exists(work / "top"));
}

TEST(FileOps, ACopyThatEndsEarlyIsAnErrorNotAShortFile) {
    // A sysfs file claims a page and holds a line: the copy calls stop short of its size.
    const fs::path source = "/sys/kernel/mm/transparent_hugepage/enabled";
    if (!fs::exists(source) || fs::file_size(source) <= read_file(source).size()) {
        GTEST_SKIP() << "no file here claims more than it holds";
    }
    TempDir work;
    try {
        engine::copy_file_with_times(source, work / "copy");
        FAIL() << "a short copy was taken for a whole one";
    } catch (const engine::FileError& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("the source ended early: "));
    }
}

// Runs body in a child process of another user allowed no more threads than it has, and gives
// its exit status (what body returned), or -1 where this process cannot change its user.
int with_no_threads_to_spare(const std::function<int()>& body) {
#ifdef _WIN32
    (void)body;
    return -1;  // no fork, and no limit on a user's threads
#else
    const pid_t child = fork();
    if (child == 0) {
        // The limit counts the threads of a user, so the child's single thread already uses it up.
        const rlimit none{1, 1};
        // The group changes first, because the process may no longer do so once it has given up
        // root. The user must change too, since Linux does not hold root to this limit.
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) {
            // This status is kept for a failed setup, so body must not return 200, and its values
            // must fit into 0 to 255.
            _exit(200);
        }
        // _exit leaves at once; exit would run the parent's exit handlers in the child and flush
        // output buffers copied from it.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        // A child killed by a signal gives a positive number, 134 for signal 6, so the test fails
        // instead of being skipped.
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status) == 200 ? -1 : WEXITSTATUS(status);
#endif
}

TEST(FileOps, WithoutHelperThreadsTheWorkIsDoneAllTheSame) {
    ZipBuilder builder;
    for (int i = 0; i < 400; ++i) {
        builder.file("tool/d" + std::to_string(i % 20) + "/f" + std::to_string(i), "content");
    }
    const std::string archive = builder.bytes();
    // A failed expectation in the child would not reach the parent's result, so the child reports
    // by status: 1 for a wrong number of files, 2 for a folder left behind, 3 for an exception. An
    // exception must not leave the lambda, or the child would go on running the parent's tests.
    const int status = with_no_threads_to_spare([&] {
        try {
            // The child's own folder: it may not write in the parent's.
            const fs::path out = engine::make_temp_dir("/tmp", "kelvora-threads");
            engine::extract_zip(archive, out, {}, 4);
            if (tree_of(out).size() != 400) {
                return 1;
            }
            engine::delete_tree(out);
            return fs::exists(out) ? 2 : 0;
        } catch (const std::exception&) {
            return 3;
        }
    });
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no fork and no limit on a user's threads to set for a child";
#endif
    if (status < 0) {
        GTEST_SKIP() << "this process cannot start a child of another user without threads to "
                        "spare (it is not root, or the system has no such limit)";
    }
    EXPECT_EQ(status, 0);
}

TEST(FileOps, TreeCopyGoesOnPastFailuresAndReportsThemTogether) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFO to make an item of the copy fail";
#endif
    // FIFOs fail for root too, where unreadable files would not.
    TempDir work;
    testing_support::write_file(work / "src/good1.txt", "1");
    testing_support::write_file(work / "src/z/good2.txt", "2");
#ifndef _WIN32
    // One FIFO at the top and one in a subfolder, so a copy that stopped at its first failure, or
    // lost those of a subfolder, would be noticed.
    mkfifo((work / "src/pipe1").c_str(), 0600);
    mkfifo((work / "src/z/pipe2").c_str(), 0600);
#endif
    try {
        engine::copy_tree(work / "src", work / "dst");
        FAIL() << "the copy reported no failure";
    } catch (const engine::FileError& error) {
        EXPECT_THAT(
            error.what(),
            ::testing::AllOf(::testing::StartsWith("2 item(s) could not be copied: "),
                             ::testing::HasSubstr("pipe1"), ::testing::HasSubstr("z/pipe2")));
    }
    EXPECT_EQ(read_file(work / "dst/good1.txt"), "1");
    EXPECT_EQ(read_file(work / "dst/z/good2.txt"), "2");
}

}  // namespace

namespace {

// An archive whose end record declares a comment of `declared` bytes, followed by `actual` bytes.
std::string with_comment(size_t declared, size_t actual) {
    std::string bytes = ZipBuilder().file("a.txt", "alpha").file("dir/b.txt", "beta").bytes();
    const size_t end = bytes.rfind("PK\x05\x06");
    // Cuts the archive after the 22 fixed bytes of the end record, so what follows it is exactly
    // what is added below.
    bytes.resize(end + 22);
    // The comment's length takes two bytes, lowest first: 1125 is 0465 in hex, so 65 goes here and
    // 04 after it. declared must stay below 65536.
    bytes[end + 20] = static_cast<char>(declared & 0xFF);
    bytes[end + 21] = static_cast<char>(declared >> 8);
    return bytes + std::string(actual, 'c');
}

// The common archivers read these; so does the program. Overlapping entries stay refused above.
TEST(Extraction, ACommentLengthThatDisagreesWithTheBytesAfterTheEndRecordIsAccepted) {
    // One byte more than declared, 125 fewer, and three where none is declared; both files must
    // still come out whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a 1,125-byte comment and one byte more", with_comment(1125, 1126)},
        {"a comment cut short", with_comment(1125, 1000)},
        {"trailing bytes and no comment declared", with_comment(0, 3)},
    };
    for (const auto& [name, archive] : cases) {
        TempDir work;
        EXPECT_NO_THROW(engine::extract_zip(archive, work.path(), {})) << name;
        EXPECT_EQ(tree_of(work.path()),
                  (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"dir/b.txt", "beta"}}))
            << name;
    }
}

}  // namespace
