#pragma once

#include <nlohmann/json.hpp>

#include "engine/words/events.h"

// The events as JSON, for the page to word in its own language: {"event": the kind's name
// ("CopyFailed"), then each field by its name}. Kinds of batch and endings are their names
// ("removal", "no_catalog"); a download's note and a signature's failure are objects of their
// own. Any thread.
namespace engine {

nlohmann::json event_json(const Event& event);
nlohmann::json event_json(const events::BatchEnded& ended);
nlohmann::json event_json(const events::FailedTool& failed);

// The name of the event's kind, as "event" holds it.
const char* event_name(const Event& event);

}  // namespace engine
