#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/output.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

engine::Progress download(const std::string& name, uint64_t received, uint64_t total) {
    return {.phase = engine::Phase::download,
            .tool = name,
            .index = 1,
            .count = 2,
            .received = received,
            .total = total};
}

// The progress line fits the terminal, so that it never wraps onto a stray line: the bar narrows
// and goes first, then the details from the least needed (the speed before the time left), and a
// name too long is cut.
TEST(ProgressLine, FitsTheTerminal) {
    struct Case {
        engine::Progress progress;
        double seconds;
        int room;
        std::string line;
    };
    const auto half = download("Kelvora Align", 1500000, 3000000);
    const std::vector<Case> cases = {
        {half, 2, 119,
         "Kelvora Align (1 of 2) [###########...........] 1.5 MB of 3.0 MB 3 s left 50 % "
         "750 KB/s"},
        {half, 2, 79,
         "Kelvora Align (1 of 2) [#######.......] 1.5 MB of 3.0 MB 3 s left 50 % 750 KB/s"},
        {half, 2, 59, "Kelvora Align (1 of 2) 1.5 MB of 3.0 MB 3 s left 50 %"},
        {half, 2, 49, "Kelvora Align (1 of 2) 1.5 MB of 3.0 MB 3 s left"},
        {half, 2, 30, "Kelvora Align (1 of 2)"},
        {half, 2, 12, "Kelvora Ali\u2026"},
        // Before half a second, no speed and no time left; without a length, no share either.
        {half, 0.2, 119, "Kelvora Align (1 of 2) [###########...........] 1.5 MB of 3.0 MB 50 %"},
        {download("Kelvora Align", 1500000, 0), 2, 119,
         "Kelvora Align (1 of 2) [......................] 1.5 MB 750 KB/s"},
        {download("Kelvora Align", 0, 3000000), 400, 119,
         "Kelvora Align (1 of 2) [......................] 0 KB of 3.0 MB 0 %"},
        {{.phase = engine::Phase::retry,
          .tool = "Kelvora Align",
          .index = 1,
          .count = 2,
          .attempt = 2,
          .attempts = 4,
          .wait_ms = 1600},
         0,
         119,
         "Kelvora Align (1 of 2) retrying in 2 s (attempt 2 of 4)"},
        {{.phase = engine::Phase::data}, 0, 119, "Shared data package"},
        {{.phase = engine::Phase::download, .received = 100000, .total = 200000},
         0,
         119,
         "Shared data package [###########...........] 100 KB of 200 KB 50 %"},
        {{.phase = engine::Phase::install, .tool = "Evil\x1b]0;x\x07", .index = 2, .count = 2},
         0,
         119,
         "Evil\\x1B]0;x\\x07 (2 of 2)"},
        {{.phase = engine::Phase::done, .tool = "Kelvora Align", .index = 1, .count = 2},
         0,
         119,
         ""},
    };
    for (const Case& c : cases) {
        const std::string line = cli::progress_line(c.progress, c.seconds, c.room);
        EXPECT_EQ(line, c.line) << c.room << " columns";
        EXPECT_LE(cli::text_width(line), static_cast<size_t>(c.room)) << line;
    }
}

// A long download: minutes left.
TEST(ProgressLine, MinutesLeft) {
    EXPECT_THAT(cli::progress_line(download("T", 1000000, 200000000), 1, 119),
                HasSubstr(" 3 min 20 s left "));
    EXPECT_THAT(cli::progress_line(download("T", 200000000, 200000000), 1, 119),
                Not(HasSubstr(" left")));
}

}  // namespace
