// The program's English words for each kind of event, character for character: the lines the
// log, the log file and kelvora-tools show. Every kind has its row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/engine/english_rows.h"

namespace {

using english_rows::Row;

TEST(English, EachEventHasItsLine) {
    std::set<size_t> kinds;
    for (const Row& row : english_rows::rows()) {
        const engine::Line line = engine::english(row.event);
        EXPECT_EQ(line.text, row.text);
        EXPECT_EQ(line.type, row.type) << row.text;
        kinds.insert(row.event.index());
    }
    // A kind added without its row here fails.
    EXPECT_EQ(kinds.size(), std::variant_size_v<engine::Event>);
}

TEST(English, EachEndingHasItsClosingWords) {
    for (const english_rows::ClosingRow& row : english_rows::closings()) {
        const engine::Closing closing = engine::english_closing(row.ended);
        EXPECT_EQ(closing.title, row.title);
        EXPECT_EQ(closing.message, row.message);
    }
}

TEST(English, EachFailedToolHasItsSentence) {
    for (const english_rows::FailureRow& row : english_rows::failures()) {
        EXPECT_EQ(engine::english_failure(row.failed), row.sentence);
    }
}

}  // namespace
