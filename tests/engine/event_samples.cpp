// Prints the table of english_rows.h as JSON, for the page's test of its English words: one
// object {"events": [{"event", "text", "type"}], "closings": [{"ended", "title", "message"}],
// "failures": [{"failed", "sentence"}]}.
#include <iostream>

#include "engine/words/event_json.h"
#include "tests/engine/english_rows.h"

int main() {
    nlohmann::json samples = {{"events", nlohmann::json::array()},
                              {"closings", nlohmann::json::array()},
                              {"failures", nlohmann::json::array()}};
    for (const english_rows::Row& row : english_rows::rows()) {
        samples["events"].push_back({{"event", engine::event_json(row.event)},
                                     {"text", row.text},
                                     {"type", engine::log_type_text(row.type)}});
    }
    for (const english_rows::ClosingRow& row : english_rows::closings()) {
        samples["closings"].push_back({{"ended", engine::event_json(row.ended)},
                                       {"title", row.title},
                                       {"message", row.message}});
    }
    for (const english_rows::FailureRow& row : english_rows::failures()) {
        samples["failures"].push_back(
            {{"failed", engine::event_json(row.failed)}, {"sentence", row.sentence}});
    }
    std::cout << samples.dump(1) << '\n';
    return 0;
}
