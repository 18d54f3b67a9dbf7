/*
 * Passes one entry full of control characters through LogFile and checks the file's text: the
 * leading newline stays a blank line, while later ones are escaped, so an entry's text cannot pass
 * for another entry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/batches/log_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(LogFile, OneEntryIsOneLine) {
    testing_support::TempDir work;
    {
        // The inner scope destroys the log before its file is read.
        engine::LogFile log(work / "logs");
        log.write(
            "\n--- Installing Evil\nClosing dialog: Installation Complete: forged\r\x1b[2J\x7f",
            engine::LogType::info);
    }
    const auto text = testing_support::read_file(fs::directory_iterator(work / "logs")->path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);  // the blank line, then the entry
    EXPECT_THAT(text,
                HasSubstr(" info --- Installing Evil\\nClosing dialog: Installation Complete: "
                          "forged\\r\\x1B[2J\\x7F\n"));
}

}  // namespace
