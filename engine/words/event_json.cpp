/*
 * Turns engine events into JSON objects by overload resolution, one small converter per type. A
 * call to event_json finds the type held in the variant, runs the to_json that the EVENT or
 * EMPTY_EVENT line generated for it, and adds the name from name_of last. Nested values (kinds,
 * reasons, notes, signature failures, optionals) go through their own converters on the way. Each
 * of those sits in the namespace of its type, because the library finds it by argument-dependent
 * lookup. No state is shared: each call fills a fresh object.
 */
#include "engine/words/event_json.h"

#include "engine/words/batch_kinds.h"

#include <optional>

// An optional value is null when it is empty.
template <typename T>
struct nlohmann::adl_serializer<std::optional<T>> {
    // A free to_json in engine would not be found for an optional, whose own namespace is std, so
    // the library's serializer is specialised instead. The key stays even when there is no value:
    // NeedsNewerSketchUp with min 2021 and no max gives "min": 2021, "max": null. Only writing is
    // defined here.
    static void to_json(json& j, const std::optional<T>& value) {
        j = value ? json(*value) : json(nullptr);
    }
};

namespace engine {

// Without this overload the library would write the enum as its bare number. The text comes from
// the batch_kinds row, so changing a name there changes what the page receives.
void to_json(nlohmann::json& j, BatchKind kind) {
    j = kind_row(kind).name;
}
// A value with no row here is not an error: the library's macro falls back to the first row, so a
// new ending left out of the table would be sent as "no_catalog". Add the row together with the
// enumerator.
NLOHMANN_JSON_SERIALIZE_ENUM(BatchEnding, {{BatchEnding::no_catalog, "no_catalog"},
                                           {BatchEnding::critical_error, "critical_error"},
                                           {BatchEnding::busy, "busy"},
                                           {BatchEnding::cancelled, "cancelled"},
                                           {BatchEnding::complete, "complete"},
                                           {BatchEnding::warning, "warning"}})

}  // namespace engine

namespace http {

// The same fallback applies here: an unlisted kind would go out as "retrying".
NLOHMANN_JSON_SERIALIZE_ENUM(DownloadNote::Kind,
                             {{DownloadNote::Kind::retrying, "retrying"},
                              {DownloadNote::Kind::restarted, "restarted"},
                              {DownloadNote::Kind::started_over, "started_over"}})

void to_json(nlohmann::json& j, const DownloadNote& note) {
    // The keys are written by hand, so renaming a field of the note leaves the JSON as it was,
    // unlike the EVENT lists, where the field's name is the key. count() gives the bare number of
    // ticks without converting, so "wait_ms" holds true only while wait counts in milliseconds.
    j = {{"kind", note.kind},
         {"attempt", note.attempt},
         {"attempts", note.attempts},
         {"received", note.received},
         {"total", note.total},
         {"resuming", note.resuming},
         {"wait_ms", note.wait.count()},
         {"reason", note.reason}};
}

}  // namespace http

namespace tuf {

// An unlisted problem would be written as "unavailable", the first row.
NLOHMANN_JSON_SERIALIZE_ENUM(Problem, {{Problem::unavailable, "unavailable"},
                                       {Problem::malformed, "malformed"},
                                       {Problem::bad_signature, "bad_signature"},
                                       {Problem::rollback, "rollback"},
                                       {Problem::expired, "expired"},
                                       {Problem::mix_and_match, "mix_and_match"},
                                       {Problem::too_large, "too_large"},
                                       {Problem::delegations, "delegations"},
                                       {Problem::target_mismatch, "target_mismatch"}})

void to_json(nlohmann::json& j, const Failure& failure) {
    // This object ends up nested under "failure" in a DownloadNotAsSigned event, with the problem
    // as its name from the table above.
    j = {{"problem", failure.problem},
         {"role", failure.role},
         {"detail", failure.detail},
         {"expired_on", failure.expired_on}};
}

}  // namespace tuf

namespace engine::events {

// An unlisted reason would be written as "failed", the first row.
NLOHMANN_JSON_SERIALIZE_ENUM(FailedTool::Reason,
                             {{FailedTool::Reason::failed, "failed"},
                              {FailedTool::Reason::not_as_signed, "not_as_signed"},
                              {FailedTool::Reason::refused, "refused"},
                              {FailedTool::Reason::broke_off, "broke_off"},
                              {FailedTool::Reason::not_downloaded, "not_downloaded"}})

// Each kind's fields by name, and its name. (The field lists use nlohmann-json's own helpers, as
// its NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE does, for the writing half alone.)
#define EVENT(Type, ...)                                                         \
    void to_json(nlohmann::json& nlohmann_json_j, const Type& nlohmann_json_t) { \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__)) \
    }                                                                            \
    constexpr const char* name_of(const Type&) {                                 \
        return #Type;                                                            \
    }
#define EMPTY_EVENT(Type)                          \
    void to_json(nlohmann::json& j, const Type&) { \
        j = nlohmann::json::object();              \
    }                                              \
    constexpr const char* name_of(const Type&) {   \
        return #Type;                              \
    }

EVENT(DownloadNoted, file, note)
EVENT(DownloadNotAsSigned, name, failure)
EVENT(NameRefused, where, item, folder)
EVENT(NameIsOwnItem, where, item)
EVENT(NameThroughLink, where, item)
EVENT(HeldOpen, year, item)
EVENT(UnfinishedChange, year, staging)
EVENT(DeleteFailed, where, item, why)
EVENT(RemovalStarted, tool)
EVENT(FromRecord, tool)
EMPTY_EVENT(DeletingPlugins)
EMPTY_EVENT(NoPluginsNamed)
EVENT(PluginsFolderMissing, year)
EVENT(PluginDeleted, year, item, folder)
EVENT(PluginNotFound, year, item)
EVENT(KeptVersionDeleted, version, year)
EVENT(NotInstalledThere, tool, year)
EVENT(NothingRemoved, tool, year)
EMPTY_EVENT(DeletingData)
EVENT(DataInUse, tool, years)
EVENT(DataFolderDeleted, item)
EVENT(DataFolderNotFound, item)
EVENT(DataFolderDeleteFailed, item, why)
EVENT(NotPutBack, year)
EVENT(StagingLeft, folder)
EVENT(NoArchiveNamed, tool)
EVENT(InstallStarted, tool, version)
EVENT(DownloadingPlugin, file)
EMPTY_EVENT(PluginDownloaded)
EMPTY_EVENT(DeletingOldPlugins)
EVENT(ReservedNameSkipped, item, prefix)
EVENT(KeptFolderNameSkipped, item, name)
EVENT(EmptyArchive, tool)
EMPTY_EVENT(NoOldPlugins)
EVENT(OldPluginDeleted, year, item, folder)
EMPTY_EVENT(CopyingPlugins)
EVENT(CopyFailed, year, item, why)
EVENT(KeepsPreviousFiles, year)
EMPTY_EVENT(NothingCopied)
EMPTY_EVENT(PluginsCopied)
EVENT(PartlyInPlace, made, of)
EVENT(NotAsSignedDetail, file, detail)
EVENT(DownloadRefused, file, status)
EVENT(InstallFailed, tool, why)
EVENT(TempCleaned, data)
EVENT(TempCleanFailed, data, why)
EVENT(BatchStarted, kind)
EVENT(VersionsChosen, years)
EVENT(WaitingForOther, minutes)
EMPTY_EVENT(GaveUpWaiting)
EVENT(ToolNotFound, id)
EMPTY_EVENT(PluginsStarted)
EVENT(NeedsNewerSketchUp, tool, year, min, max)
EVENT(NeedsDataPackage, tool)
EVENT(ToolFailed, kind, tool)
EVENT(CriticalFailure, kind, why)
EMPTY_EVENT(FinishedDespiteCancel)
EVENT(Separator, opening)
EVENT(CancelledSummary, kind, success, total)
EVENT(NothingToRemove, count)
EVENT(AllDone, kind)
EVENT(FinishedWithErrors, kind, success, total)
EVENT(LeftAlone, item, year)
EVENT(ChangeDiscarded, year)
EVENT(ChangeUndone, year)
EVENT(ChangeFinished, year)
EVENT(CleanUpFailed, year, why)
EVENT(TempFoldersRemoved, count)
EMPTY_EVENT(RepairStarted)
EMPTY_EVENT(RepairWaiting)
EVENT(StillNeedsAttention, year, staging)
EVENT(RepairDone, anything)
EVENT(RepairFailed, why)
EVENT(RollbackStarted, tool, from, to)
EVENT(KeptUnusable, tool, year, why)
EVENT(NothingKept, tool, year)
EVENT(KeptNotAsKept, tool, year, version)
EVENT(RollbackFailed, year, item, why)
EVENT(KeepsVersion, year, version)
EVENT(RolledBack, tool, year, version)
EVENT(KeptForRollback, version, year)
EVENT(KeepFailed, version, year, why)
EMPTY_EVENT(DataStarted)
EVENT(DataDownloading, file)
EMPTY_EVENT(DataDownloaded)
EVENT(DataRefused, file, status)
EVENT(DataFailed, file, why)
EMPTY_EVENT(DataSkipped)
EVENT(DataFolderMissing, folder)
EVENT(DataDeleting, folder)
EVENT(DataDeleteFailed, why)
EMPTY_EVENT(DataCopying)
EVENT(DataCopyFailed, why)
EMPTY_EVENT(DataKept)
EMPTY_EVENT(DataOldDeleted)
EMPTY_EVENT(DataOldMissing)
EVENT(DataCopied, folder)
EVENT(CancelledAt, kind, tool, had_files, left)
EVENT(FailedTool::Held, years, version, current)
EVENT(FailedTool, kind, tool, reason, http_status, received, held, partial)
EVENT(BatchEnded, kind, ending, succeeded, total, nothing)

#undef EVENT
#undef EMPTY_EVENT

}  // namespace engine::events

namespace engine {

// The lambda is compiled for every alternative of Event, so a type added to the variant without an
// EVENT or EMPTY_EVENT line above stops the build instead of going out unnamed.
nlohmann::json event_json(const Event& event) {
    return std::visit(
        [](const auto& e) {
            nlohmann::json j;
            // The fields go in before the name, because an EMPTY_EVENT converter assigns a whole
            // new object and would wipe an "event" key set earlier. For the same reason no event
            // may have a field called event: the next line would overwrite it.
            to_json(j, e);
            j["event"] = events::name_of(e);
            return j;
        },
        event);
}

// BatchEnded is no alternative of Event, so it needs its own overload. The counts go out as they
// stand, and the wording is left to the page.
nlohmann::json event_json(const events::BatchEnded& ended) {
    nlohmann::json j;
    to_json(j, ended);
    j["event"] = events::name_of(ended);
    return j;
}

// Also outside the variant. Each Held becomes an object in an array, such as {"years": [2023,
// 2024], "version": null, "current": false} when the record does not know the version. http_status
// and received are written for every reason, 0 when not set, so a reader must look at "reason"
// before using them.
nlohmann::json event_json(const events::FailedTool& failed) {
    nlohmann::json j;
    to_json(j, failed);
    j["event"] = "FailedTool";
    return j;
}

// The pointer is to a string literal made from the type's name, so it outlives the event and must
// not be freed.
const char* event_name(const Event& event) {
    return std::visit([](const auto& e) { return events::name_of(e); }, event);
}

}  // namespace engine
