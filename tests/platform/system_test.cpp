/*
 * Exercises the system layer against the real operating system: file locks, process ids, local
 * time, free space and the interrupt handler. The tests share no state but one flag, which the
 * interrupt handler sets. Where the platform cannot provide a link or a console, the test is
 * skipped from that point.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <system_error>

#include "platform/system.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileLock, OneHolderAtATimeUntilItLetsGo) {
    testing_support::TempDir folder;
    const fs::path path = folder / ".batch.lock";
    std::string error;
    auto first = platform::FileLock::open(path, error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(first->try_lock(error)) << error;
    {
        auto second = platform::FileLock::open(path, error);
        ASSERT_TRUE(second) << error;
        // Opening a lock file that is in use works; only taking the lock is refused, and with no
        // error text.
        EXPECT_FALSE(second->try_lock(error));
        EXPECT_EQ(error, "") << "held by another is no failure";
        // Destroying the first holder releases the lock, so the second can take it without opening
        // again.
        first.reset();
        EXPECT_TRUE(second->try_lock(error)) << error;
    }
    // A folder where the lock goes is refused, and so is a link.
    fs::create_directory(folder / "folder.lock");
    EXPECT_FALSE(platform::FileLock::open(folder / "folder.lock", error));
    EXPECT_NE(error, "");
    std::error_code no_link;
    fs::create_symlink(folder / "elsewhere", folder / "link.lock", no_link);
    if (no_link || !fs::is_symlink(fs::symlink_status(folder / "link.lock"))) {
        GTEST_SKIP() << "a link cannot be made here (Wine makes none), so a link is not tried";
    }
    // The refusal above left its text here, which would satisfy the check below by itself.
    error.clear();
    EXPECT_FALSE(platform::FileLock::open(folder / "link.lock", error));
    EXPECT_NE(error, "");
    // The link's target does not exist, so an open that followed the link would have created it.
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

TEST(System, ProcessesTimesAndSpace) {
    EXPECT_TRUE(platform::process_alive(platform::current_process_id()));
    EXPECT_FALSE(platform::process_alive(0));
    // Far above the highest process id Linux gives out, 4194304.
    EXPECT_FALSE(platform::process_alive(0x7ffffff0));

    const std::tm epoch = platform::local_time(0);
    // Time 0 is 1 January 1970 in UTC but still 31 December 1969 west of it; tm_year counts from
    // 1900.
    EXPECT_TRUE(epoch.tm_year == 69 || epoch.tm_year == 70) << epoch.tm_year;

    testing_support::TempDir folder;
    std::string error;
    const auto space = platform::free_space(folder.path(), error);
    ASSERT_TRUE(space) << error;
    EXPECT_GT(space->bytes, 0u);
    EXPECT_GT(space->block, 0u);
    EXPECT_FALSE(platform::free_space(folder / "missing" / "deeper", error));
    EXPECT_NE(error, "");
}

std::atomic<bool> interrupted{false};

TEST(System, CtrlCReachesTheHandler) {
#ifdef _WIN32
    GTEST_SKIP() << "Ctrl-C needs a console of its own, which a test under Wine does not have";
#else
    platform::on_interrupt([] { interrupted = true; });
    std::raise(SIGINT);
    // raise returns only after the signal handler has run, so no waiting is needed.
    EXPECT_TRUE(interrupted.load());
#endif
}

}  // namespace
