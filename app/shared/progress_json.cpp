/*
 * Turns the engine's progress reports into the JSON objects the page's script is called with. A
 * report starts from the same five members, and a switch on its phase then adds what belongs to
 * that phase. The words come from two enum-to-text functions, one of them open to other callers.
 * Nothing here keeps state or takes a lock.
 */
#include "app/shared/progress_json.h"

#include <algorithm>

namespace bridge {

namespace {

// Without a default label, a compiler that warns about unhandled enumerators points here when a
// phase is added. Phase::end breaks out to the last return, so a value outside the enum gets a
// text too.
const char* phase_text(engine::Phase phase) {
    using engine::Phase;
    switch (phase) {
        case Phase::install:
            return "install";
        case Phase::remove:
            return "remove";
        case Phase::rollback:
            return "rollback";
        case Phase::data:
            return "data";
        case Phase::download:
            return "download";
        case Phase::retry:
            return "retry";
        case Phase::done:
            return "done";
        case Phase::end:
            break;
    }
    return "end";
}

}  // namespace

// Built like phase_text, with "warning" as the text after the switch. The result is a literal, so
// the pointer never dangles.
const char* ending_text(engine::BatchEnding ending) {
    using engine::BatchEnding;
    switch (ending) {
        case BatchEnding::no_catalog:
            return "no_catalog";
        case BatchEnding::critical_error:
            return "critical_error";
        case BatchEnding::busy:
            return "busy";
        case BatchEnding::cancelled:
            return "cancelled";
        case BatchEnding::complete:
            return "complete";
        case BatchEnding::warning:
            break;
    }
    return "warning";
}

catalog::Json progress_json(const engine::Progress& progress) {
    using engine::Phase;
    catalog::Json json = {{"phase", phase_text(progress.phase)},
                          {"tool", progress.tool},
                          {"id", progress.id.json()},
                          {"index", progress.index},
                          {"count", progress.count}};
    switch (progress.phase) {
        case Phase::download:
            json["received"] = progress.received;
            json["total"] = progress.total;
            break;
        case Phase::retry:
            json["received"] = progress.received;
            json["total"] = progress.total;
            json["attempt"] = progress.attempt;
            json["attempts"] = progress.attempts;
            json["wait_ms"] = progress.wait_ms;
            break;
        case Phase::done:
            json["ok"] = progress.ok;
            json["error"] = progress.error;
            // Without a failure the member is absent, not null.
            if (const auto& failure = progress.failure) {
                json["failure"] = {{"stage", failure->not_as_signed ? "signature" : "download"},
                                   {"received", failure->received},
                                   {"total", failure->total}};
                // 0 stands for no HTTP status: 404 is written as "http_status": 404, 0 leaves the
                // member out.
                if (failure->http_status != 0) {
                    json["failure"]["http_status"] = failure->http_status;
                }
            }
            break;
        case Phase::end:
            json["ending"] = ending_text(progress.ending);
            json["succeeded"] = progress.succeeded;
            json["nothing"] = progress.nothing;
            break;
        // The common members are enough for these; naming them keeps the switch complete.
        case Phase::install:
        case Phase::remove:
        case Phase::rollback:
        case Phase::data:
            break;
    }
    return json;
}

}  // namespace bridge
