#pragma once

#include <string>

#include "engine/basics/log.h"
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

// The English nouns and verbs of a kind of batch.
struct KindWords {
    const char* noun;              // "Installation"
    const char* thread;            // "installation"
    const char* verb;              // "installed"
    const char* verb_capitalized;  // "Installed"
    const char* all_done;          // "✅ ALL INSTALLATIONS COMPLETE!"
};
const KindWords& kind_words(BatchKind kind);

}  // namespace engine
