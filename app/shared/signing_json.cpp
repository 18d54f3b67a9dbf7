/*
 * Describes the signature state of a held catalog as one JSON object, chosen by a switch on its
 * trust. Each state has its own members, and all of them carry "state" and "line", so a reader can
 * show the sentence without knowing the state.
 */
#include "app/shared/signing_json.h"

#include "engine/words/signing_lines.h"

namespace bridge {

catalog::Json signing_json(const catalog::Catalog& held) {
    switch (held.trust()) {
        case catalog::Trust::verified: {
            // Dereferenced without a test, so this relies on a verified catalog having its signed
            // files; the refused case relies on refusal() alike.
            const tuf::Trusted& trusted = *held.signed_files();
            return {{"state", "verified"},
                    {"root_version", trusted.root_version},
                    {"timestamp_version", trusted.timestamp_version},
                    {"snapshot_version", trusted.snapshot_version},
                    {"targets_version", trusted.targets_version},
                    {"expires", tuf::time_text(trusted.expires)},
                    {"line", engine::verified_line(trusted)}};
        }
        case catalog::Trust::refused: {
            const tuf::Failure& failure = *held.refusal();
            catalog::Json json = {{"state", "refused"},
                                  {"problem", engine::problem_name(failure.problem)},
                                  {"role", failure.role},
                                  {"detail", failure.detail},
                                  {"line", engine::tool_list_refused_line(failure)}};
            // An empty date is left out, not sent as "".
            if (!failure.expired_on.empty()) {
                json["expired_on"] = failure.expired_on;
            }
            return json;
        }
        case catalog::Trust::unsigned_build:
            break;
    }
    return {{"state", "not_verified"}, {"line", engine::UNSIGNED_BUILD_LINE}};
}

}  // namespace bridge
