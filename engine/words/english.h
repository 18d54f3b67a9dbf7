#pragma once

#include <string>

#include "engine/basics/log.h"
#include "engine/words/batch_kinds.h"
#include "engine/words/events.h"

// The program's English words for what the engine tells: one function for every kind of event,
// and nowhere else. The log, the log file and kelvora-tools take their lines from here. Any
// thread.
namespace engine {

struct Line {
    std::string text;
    LogType type = LogType::info;
};

Line english(const Event& event);

// A batch's closing dialog in English.
struct Closing {
    std::string title;    // "Installation Complete", ...
    std::string message;  // "Successfully installed 2 tool(s).", ...
};
Closing english_closing(const events::BatchEnded& ended);

// A failed tool in plain words: what happened, then what each version of the batch holds now
// ("The download of T broke off after 1.2 MB; SketchUp 2024 keeps version 1.").
std::string english_failure(const events::FailedTool& failed);

// The English nouns and verbs of a kind of batch (its row of batch_kinds).
const KindWords& kind_words(BatchKind kind);

}  // namespace engine
