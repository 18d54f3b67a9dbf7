/*
 * Runs batches that end at once for want of a catalog, then checks the logs folder and the
 * diagnostics they leave. Each test prepares the folder before calling run, because pruning old
 * logs and opening today's happen within the batch. A log that cannot be written gives one
 * diagnostic and an empty outcome.log_file, while the batch ends as it otherwise would.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/batches/batches.h"
#include "engine/batches/log_file.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A batch refused for want of a catalog: the quickest that writes something.
engine::BatchOutcome run(const fs::path& logs, std::vector<std::string>& diagnostics) {
    testing_support::BatchRecorder page;
    engine::BatchHost host = page.host();
    // The callback holds a reference to the caller's vector, which must outlive the batch.
    host.diagnostic = [&](const std::string& line) { diagnostics.push_back(line); };
    const catalog::Catalog none;
    engine::Settings settings;
    settings.log_folder = logs;
    return engine::run_installation_batch({}, none, settings, host);
}

// Today's file counts among the fourteen. Twenty old days and today make 21, so the seven oldest
// go and 2020-01-08 to 2020-01-20 stay, thirteen files beside today's.
TEST(LogFile, OneFileADayTheLastFourteenKept) {
    testing_support::TempDir work;
    const fs::path logs = work / "logs";
    for (int day = 1; day <= 20; ++day) {
        testing_support::write_file(
            logs / ("2020-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".log"),
            "old\n");
    }
    testing_support::write_file(logs / "notes.txt", "not a day's log");
    std::vector<std::string> diagnostics;
    const auto outcome = run(logs, diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_FALSE(outcome.log_file.empty());
    EXPECT_THAT(testing_support::read_file(outcome.log_file),
                HasSubstr(" info Closing dialog: Installation Error: Could not load tool list "
                          "from the Internet. Please check your connection.\n"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(logs)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 15u);  // 14 days, and the file that is no day's log
    EXPECT_EQ(left.front(), "2020-01-08.log");
    EXPECT_EQ(left.back(), "notes.txt");
    // After sorting, the old days fill indexes 0 to 12, today's file is at 13, and notes.txt comes
    // last because letters sort after digits.
    EXPECT_EQ(fs::path(left[13]), outcome.log_file.filename());
}

TEST(LogFile, ALogFileThatCannotBeWrittenNeverStopsABatch) {
    testing_support::TempDir work;
    // A regular file occupies the path, so the folder cannot be created.
    testing_support::write_file(work / "logs", "a file where the folder goes");
    std::vector<std::string> diagnostics;
    const auto outcome = run(work / "logs", diagnostics);
    EXPECT_EQ(outcome.ending, engine::BatchEnding::no_catalog);
    EXPECT_TRUE(outcome.log_file.empty());
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_THAT(diagnostics[0], ::testing::StartsWith("Cannot write the log file "));
}

TEST(LogFile, TodaysFileIsKeptAndNeverReachedThroughALink) {
    struct Case {
        std::string name;
        // The last argument is a bare file name, to be joined to logs by the case that needs it.
        std::function<void(const fs::path& logs, const fs::path& outside, const fs::path& today)>
            set_up;
        bool written;  // whether today's file can be written
        bool needs_link = false;
    };
    const std::vector<Case> cases = {
        {"fourteen files dated in the future",
         [](const fs::path& logs, const fs::path&, const fs::path&) {
             // These names all sort after today's, so pruning that merely kept the fourteen latest
             // would delete the file being written.
             for (int day = 1; day <= 14; ++day) {
                 testing_support::write_file(logs / ("2099-01-" + std::string(day < 10 ? "0" : "") +
                                                     std::to_string(day) + ".log"),
                                             "future\n");
             }
         },
         true},
        {"the logs folder is a link",
         [](const fs::path& logs, const fs::path& outside, const fs::path&) {
             // fs::remove takes only an empty directory, which logs still is at this point.
             fs::remove(logs);
             fs::create_symlink(outside, logs);
         },
         false, true},
        {"today's file is a link",
         [](const fs::path& logs, const fs::path& outside, const fs::path& today) {
             fs::create_symlink(outside / "victim.txt", logs / today);
         },
         false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needs_link && !testing_support::links_can_be_made()) {
            // This leaves the whole test, not just one case, so the cases that need a link must
            // stay last in the table.
            GTEST_SKIP() << "a link cannot be made here (Wine makes none), so the cases of a link "
                            "are not tried";
        }
        testing_support::TempDir work;
        const fs::path logs = work / "logs";
        const fs::path outside = work / "outside";
        fs::create_directories(logs);
        testing_support::write_file(outside / "victim.txt", "untouched");
        std::vector<std::string> diagnostics;
        // The name of today's file, whatever today is.
        test.set_up(logs, outside, engine::LogFile(work / "probe").path().filename());
        const auto outcome = run(logs, diagnostics);
        EXPECT_EQ(testing_support::read_file(outside / "victim.txt"), "untouched");
        if (test.written) {
            EXPECT_TRUE(diagnostics.empty());
            EXPECT_THAT(testing_support::read_file(outcome.log_file),
                        HasSubstr("Closing dialog: Installation Error"));
        } else {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_THAT(diagnostics[0], ::testing::StartsWith("Cannot write the log file "));
            // Catches a new log file created through the linked folder, which the unchanged
            // victim.txt alone would not reveal.
            EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        }
    }
}

}  // namespace
