/*
 * Turns the events of a batch into the English a user reads: a log line with its level for each
 * event, a single sentence for a tool that failed, and a title with a message for the end of a
 * batch. english hands an event to Wording, whose overload for that event's type builds the text
 * from the event's own fields. FailedTool and BatchEnded have no overload there; english_failure
 * and english_closing word them. The nouns and verbs that differ between kinds of batch come from
 * the batch_kinds table through kind_words, so one template serves installation, removal, rollback
 * and repair. The code holds no changing state, and the functions can be called in any order.
 */
#include "engine/words/english.h"

#include <array>
#include <cstdio>

#include "engine/words/signing_lines.h"
#include "text/plain_text.h"

namespace engine {

namespace {

using events::BatchStarted, events::VersionsChosen, events::WaitingForOther, events::GaveUpWaiting,
    events::ToolNotFound, events::PluginsStarted, events::NeedsNewerSketchUp,
    events::NeedsDataPackage, events::ToolFailed, events::CriticalFailure,
    events::FinishedDespiteCancel, events::CancelledAt, events::Separator, events::CancelledSummary,
    events::NothingToRemove, events::AllDone, events::FinishedWithErrors;
using events::DataCopied, events::DataCopyFailed, events::DataCopying, events::DataDeleteFailed,
    events::DataDeleting, events::DataDownloaded, events::DataDownloading, events::DataFailed,
    events::DataFolderMissing, events::DataKept, events::DataOldDeleted, events::DataOldMissing,
    events::DataRefused, events::DataSkipped, events::DataStarted, events::DownloadNotAsSigned,
    events::DownloadNoted, events::NameRefused, events::NameIsOwnItem, events::NameThroughLink,
    events::HeldOpen, events::UnfinishedChange, events::DeleteFailed, events::RemovalStarted,
    events::FromRecord, events::DeletingPlugins, events::NoPluginsNamed,
    events::PluginsFolderMissing, events::PluginDeleted, events::PluginNotFound,
    events::KeptVersionDeleted, events::NotInstalledThere, events::NothingRemoved,
    events::DeletingData, events::DataInUse, events::DataFolderDeleted, events::DataFolderNotFound,
    events::DataFolderDeleteFailed;
using events::LeftAlone, events::ChangeDiscarded, events::ChangeUndone, events::ChangeFinished,
    events::CleanUpFailed, events::TempFoldersRemoved, events::RepairStarted, events::RepairWaiting,
    events::StillNeedsAttention, events::RepairDone, events::RepairFailed;
using events::NoArchiveNamed, events::InstallStarted, events::DownloadingPlugin,
    events::PluginDownloaded, events::DeletingOldPlugins, events::ReservedNameSkipped,
    events::KeptFolderNameSkipped, events::EmptyArchive, events::NoOldPlugins,
    events::OldPluginDeleted, events::CopyingPlugins, events::CopyFailed,
    events::KeepsPreviousFiles, events::NothingCopied, events::PluginsCopied, events::PartlyInPlace,
    events::NotAsSignedDetail, events::DownloadRefused, events::InstallFailed, events::TempCleaned,
    events::TempCleanFailed;
using events::NotPutBack, events::StagingLeft, events::RollbackStarted, events::KeptUnusable,
    events::NothingKept, events::KeptNotAsKept, events::RollbackFailed, events::KeepsVersion,
    events::RolledBack, events::KeptForRollback, events::KeepFailed;

// Short names for the levels, so that each return below reads as a text followed by its level.
// Events that report trouble or an early end use error even where their sign is a warning
// triangle.
constexpr LogType info = LogType::info;
constexpr LogType success = LogType::success;
constexpr LogType error = LogType::error;

// Waits of a second or more are shown in seconds with one decimal, shorter ones in whole
// milliseconds: 1500 ms gives "1.5 s", 1000 ms gives "1.0 s" and 999 ms gives "999 ms".
std::string wait_text(std::chrono::milliseconds wait) {
    char text[32];
    if (wait.count() >= 1000) {
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(wait.count()) / 1e3);
    } else {
        // The count is below 1000 on this branch, so narrowing it to int to match %d loses nothing
        // for a wait that is not negative.
        std::snprintf(text, sizeof text, "%d ms", static_cast<int>(wait.count()));
    }
    return text;
}

// Where an earlier run's change was put in order.
std::string where_text(const std::optional<int>& year) {
    // No year stands for the data folder, which belongs to no single SketchUp version. Both
    // results are noun phrases that follow "in" in the sentences of Wording, so a new wording here
    // has to fit all of them.
    return year ? "the Plugins folder of SketchUp " + std::to_string(*year) : "the data folder";
}

// "10 minutes", "1 minute", "0.5 minutes": how long a batch waits for another.
std::string minutes_text(double minutes) {
    char text[32];
    // %g drops trailing zeros, so 10.0 prints as "10" and 0.5 stays "0.5"; std::to_string would
    // print six decimals.
    std::snprintf(text, sizeof text, "%g", minutes);
    // Only exactly 1 takes the singular; 0.5 and 0 take the plural.
    return std::string(text) + (minutes == 1 ? " minute" : " minutes");
}

// "SketchUp 2021 or later", "SketchUp 2024 or earlier", "SketchUp 2021 to 2024".
std::string range_text(const std::optional<int>& min, const std::optional<int>& max) {
    // Both bounds are tested first, because the return below looks at min alone and would drop the
    // upper bound. With 2021 and 2024 this gives "SketchUp 2021 to 2024".
    if (min && max) {
        return "SketchUp " + std::to_string(*min) + " to " + std::to_string(*max);
    }
    // Reached with one bound at most. Callers are expected to have at least one: with neither,
    // max.value_or(0) would print the year 0.
    return min ? "SketchUp " + std::to_string(*min) + " or later"
               : "SketchUp " + std::to_string(max.value_or(0)) + " or earlier";
}

// The parentheses matter: with braces the initializer-list constructor would be chosen, giving a
// string of two characters, the one with code 34 and '=', instead of 34 equals signs.
const std::string separator(34, '=');

// One overload for each kind of event.
struct Wording {
    // Words what happened to a download that did not run straight through. The kinds restarted and
    // started_over return early because nothing is waited for in their texts; what remains is a
    // failed attempt that is tried again, with its reason, wait and attempt number.
    Line operator()(const DownloadNoted& e) const {
        const http::DownloadNote& note = e.note;
        if (note.kind == http::DownloadNote::Kind::restarted) {
            return {"\U0001f501 The server sent " + e.file +
                        " from the start: it could not resume the download, or the file has "
                        "changed.",
                    info};
        }
        if (note.kind == http::DownloadNote::Kind::started_over) {
            return {"\U0001f501 The server's answer to the resumed download of " + e.file +
                        " was not the rest of the same file (" + note.reason +
                        "); downloading it again from the start.",
                    info};
        }
        // Built once for both retry texts below, for instance "attempt 2 of 5".
        const std::string attempt =
            "attempt " + std::to_string(note.attempt) + " of " + std::to_string(note.attempts);
        // Without resuming, the next attempt fetches the whole file, so the amount already
        // received is left out: it would suggest that the bytes are kept.
        if (!note.resuming) {
            return {"\U0001f501 The download of " + e.file + " failed (" + note.reason +
                        "); trying again in " + wait_text(note.wait) + " (" + attempt + ")...",
                    info};
        }
        // A total of 0 means that the full size is not known; the line then names only what was
        // received instead of claiming "of" nothing.
        const std::string after = text::size_text(note.received) +
                                  (note.total != 0 ? " of " + text::size_text(note.total) : "");
        return {"\U0001f501 The download of " + e.file + " broke off after " + after + " (" +
                    note.reason + "); asking for the rest in " + wait_text(note.wait) + " (" +
                    attempt + ")...",
                info};
    }
    // The sentence comes from download_refused_line, chosen by the failure; only the level is set
    // here. The detail follows as an event of its own, NotAsSignedDetail, at the info level.
    Line operator()(const DownloadNotAsSigned& e) const {
        return {download_refused_line(e.name, e.failure), error};
    }
    // The refusals of a cleanup name are three separate events because the user is told a
    // different reason in each: a path that leaves the folder, one of the program's own files, or
    // a way through a symbolic link. e.where tells which place the name was meant for.
    Line operator()(const NameRefused& e) const {
        return {"\u274c ERROR: Refusing unsafe cleanup name (" + e.where + ") " + e.item +
                    ": it must be a relative path inside " + e.folder + ".",
                error};
    }
    Line operator()(const NameIsOwnItem& e) const {
        return {"\u274c ERROR: Refusing cleanup name (" + e.where + ") " + e.item +
                    ": it names one of this program's own files; nothing is deleted for it.",
                error};
    }
    Line operator()(const NameThroughLink& e) const {
        return {"\u274c ERROR: Refusing cleanup name (" + e.where + ") " + e.item +
                    ": it leads through a symbolic link; nothing is deleted for it.",
                error};
    }
    Line operator()(const HeldOpen& e) const {
        return {"\u274c A program holds " + e.item + " in SketchUp " + e.year +
                    " open, most often SketchUp " + e.year +
                    " itself while it runs: close SketchUp " + e.year + " and try again.",
                error};
    }
    // Tells the user both that this version was skipped and that its folder may be mixed, since
    // the earlier change is still pending there. e.staging names where that change is held, so it
    // can be found by hand.
    Line operator()(const UnfinishedChange& e) const {
        return {"\u274c Skipped SketchUp " + e.year + ": an earlier run's change in " + e.staging +
                    " could not be finished or undone, so its Plugins folder may hold old and new "
                    "files of a tool together. Nothing was changed there; the next run tries again "
                    "to put it back.",
                error};
    }
    Line operator()(const DeleteFailed& e) const {
        return {"\u274c DELETE ERROR (" + e.where + ") " + e.item + ": " + e.why, error};
    }
    Line operator()(const RemovalStarted& e) const {
        return {"\n--- Uninstalling " + e.tool + " ---", info};
    }
    Line operator()(const FromRecord& e) const {
        // The second escape, U+FE0F, is the variation selector that asks for the emoji form of the
        // sign before it. It has no width of its own but belongs to the sign, here and in the
        // lines below, so the two must stay together.
        return {"\u2139\ufe0f " + e.tool +
                    " is not in the tool list: the files it was installed with are taken from "
                    "this program's record.",
                info};
    }
    Line operator()(const DeletingPlugins&) const {
        return {"\u27a1\ufe0f Deleting Plugins...", info};
    }
    Line operator()(const NoPluginsNamed&) const {
        return {"- No Plugin files specified for deletion.", info};
    }
    Line operator()(const PluginsFolderMissing& e) const {
        return {"\u274c Warning: SketchUp Plugins directory for " + e.year +
                    " does not exist. Skipping.",
                error};
    }
    Line operator()(const PluginDeleted& e) const {
        // The flag e.folder picks the whole opening, parenthesis included, so the year and the
        // item follow in the same way for both: "- Deleted file (2024): tool.rb". The year is
        // already text in this event; others carry it as a number and need std::to_string.
        return {(e.folder ? "- Deleted directory (" : "- Deleted file (") + e.year + "): " + e.item,
                info};
    }
    Line operator()(const PluginNotFound& e) const {
        return {"- File/Directory not found (" + e.year + "): " + e.item, info};
    }
    Line operator()(const KeptVersionDeleted& e) const {
        // An empty version is left out together with its leading space, so the line reads "-
        // Deleted the kept version (2024)." and not with two spaces in the middle.
        return {"- Deleted the kept version" + (e.version.empty() ? "" : " " + e.version) + " (" +
                    e.year + ").",
                info};
    }
    Line operator()(const NotInstalledThere& e) const {
        return {"\u2611\ufe0f " + e.tool + " is not installed in SketchUp " + e.year +
                    ": nothing to remove there.",
                info};
    }
    Line operator()(const NothingRemoved& e) const {
        return {"\u274c Nothing was removed from SketchUp " + e.year + ": " + e.tool +
                    " stays installed there.",
                error};
    }
    Line operator()(const DeletingData&) const {
        return {"\u27a1\ufe0f Deleting Documents Data (if specified)...", info};
    }
    // Logged at info, not error: the data is shared by the versions of SketchUp listed, so keeping
    // it while the tool is installed in one of them is the intended outcome.
    Line operator()(const DataInUse& e) const {
        return {"- Documents data kept: " + e.tool + " is still installed in SketchUp " +
                    years_text(e.years) + ".",
                info};
    }
    Line operator()(const DataFolderDeleted& e) const {
        return {"\u2705 Deleted AppData Data Folder: " + e.item, success};
    }
    Line operator()(const DataFolderNotFound& e) const {
        return {"- AppData Data Folder not found: " + e.item, info};
    }
    Line operator()(const DataFolderDeleteFailed& e) const {
        return {"\u274c DELETE ERROR APPDATA " + e.item + ": " + e.why, error};
    }
    Line operator()(const BatchStarted& e) const {
        // noun is a const char*, and two pointers to characters cannot be added, so the first
        // literal is made a std::string. Lines that begin with a std::string field, or add one to
        // the first literal, do not need this.
        return {std::string("\n--- Starting ") + kind_words(e.kind).noun + " Process ---", info};
    }
    Line operator()(const VersionsChosen& e) const {
        return {"Selected SketchUp Versions: " + years_text(e.years), info};
    }
    Line operator()(const WaitingForOther& e) const {
        return {
            "\u23f3 Another installation or removal of Kelvora tools is running (in another "
            "window, or in kelvora-tools). Waiting for it to end, for up to " +
                minutes_text(e.minutes) + "...",
            info};
    }
    Line operator()(const ToolNotFound& e) const {
        return {"\u274c ERROR: Tool ID '" + e.id + "' not found in online list.", error};
    }
    Line operator()(const PluginsStarted&) const {
        return {"\n--- Starting Plugins Installation ---", info};
    }
    Line operator()(const NeedsNewerSketchUp& e) const {
        // The bounds may be on either side, so range_text words them: a tool with only an upper
        // bound of 2024 gives "it needs SketchUp 2024 or earlier".
        return {"\u274c " + e.tool + " is not installed in SketchUp " + std::to_string(e.year) +
                    ": it needs " + range_text(e.min, e.max) + ".",
                error};
    }
    Line operator()(const NeedsDataPackage& e) const {
        return {
            "\u274c " + e.tool + " needs the shared data package, which could not be put in place.",
            error};
    }
    Line operator()(const ToolFailed& e) const {
        return {"\u274c " + std::string(kind_words(e.kind).noun) + " FAILED for " + e.tool + ".",
                error};
    }
    Line operator()(const CriticalFailure& e) const {
        return {std::string("\u274c CRITICAL ERROR in main ") + kind_words(e.kind).thread +
                    " thread: " + e.why,
                error};
    }
    Line operator()(const FinishedDespiteCancel&) const {
        return {"The batch had already reached its last step; it finished.", info};
    }
    // Has three shapes. Cancelled between tools, it only counts those left. Cancelled during a
    // tool, it names the tool, says what became of it, and adds the tools after it if there are
    // any.
    Line operator()(const CancelledAt& e) const {
        // Copied into a std::string so that it can be added to the literals around it.
        const std::string verb = kind_words(e.kind).verb;
        if (!e.tool) {
            return {"\u274c Cancelled: the " + std::to_string(e.left) +
                        " remaining tool(s) were not " + verb + ".",
                    error};
        }
        // This piece owns the full stop, so the sentence ends correctly with or without tools
        // left. With left = 2 in an installation the line ends "; the 2 tool(s) after it were not
        // installed."
        const std::string rest = e.left > 0 ? "; the " + std::to_string(e.left) +
                                                  " tool(s) after it were not " + verb + "."
                                            : ".";
        // had_files decides what the user is told about the named tool: one that was there before
        // still has its old files, one that was not is simply reported as not done.
        return {"\u274c Cancelled: " + *e.tool +
                    (e.had_files ? " keeps its previous files" : " was not " + verb) + rest,
                error};
    }
    Line operator()(const Separator& e) const {
        // The parentheses are needed because + binds tighter than ?:. Without them an opening
        // separator would be the line break alone, and the row of signs would appear only for the
        // closing one.
        return {(e.opening ? "\n" : "") + separator, info};
    }
    // Counts read as done out of chosen, for instance "Installation cancelled with 2/5 tools
    // installed." FinishedWithErrors uses the same pattern with "finished", so a change to one
    // usually belongs in the other.
    Line operator()(const CancelledSummary& e) const {
        const KindWords& words = kind_words(e.kind);
        return {std::string("\u26a0\ufe0f ") + words.noun + " cancelled with " +
                    std::to_string(e.success) + "/" + std::to_string(e.total) + " tools " +
                    words.verb + ".",
                error};
    }
    Line operator()(const NothingToRemove& e) const {
        return {"\u2611\ufe0f Nothing to remove for " + std::to_string(e.count) +
                    " tool(s): not installed in the chosen SketchUp versions.",
                info};
    }
    // The whole line, check mark included, is stored in the table, because the plural in capitals
    // cannot be built from the other words of the kind.
    Line operator()(const AllDone& e) const { return {kind_words(e.kind).all_done, success}; }
    Line operator()(const FinishedWithErrors& e) const {
        const KindWords& words = kind_words(e.kind);
        return {std::string("\u26a0\ufe0f ") + words.noun + " finished with " +
                    std::to_string(e.success) + "/" + std::to_string(e.total) + " tools " +
                    words.verb + ".",
                error};
    }
    // Explains why an item survives the undoing of an interrupted change: it arrived after that
    // change, so restoring the older files over it would lose it.
    Line operator()(const LeftAlone& e) const {
        return {"\u2611\ufe0f Left " + e.item + " in " + where_text(e.year) +
                    " as it is: it was put there after an earlier run's interrupted change, which "
                    "is not undone over it.",
                info};
    }
    // The next three events tell apart how an earlier run's change was settled: discarded before
    // it touched anything, undone so that the previous files are back, or finished. Only the
    // second promises the previous files.
    Line operator()(const ChangeDiscarded& e) const {
        return {"\u2611\ufe0f Removed an unfinished change that an earlier run left in " +
                    where_text(e.year) + "; nothing there had been changed.",
                info};
    }
    Line operator()(const ChangeUndone& e) const {
        return {"\u2611\ufe0f Undid an interrupted change that an earlier run left in " +
                    where_text(e.year) + ": it holds its previous files again.",
                info};
    }
    Line operator()(const ChangeFinished& e) const {
        return {"\u2611\ufe0f Finished a change that an earlier run left in " + where_text(e.year) +
                    ".",
                info};
    }
    Line operator()(const CleanUpFailed& e) const {
        return {"\u274c Could not clean up after an earlier run in " + where_text(e.year) + ": " +
                    e.why,
                error};
    }
    Line operator()(const TempFoldersRemoved& e) const {
        return {"\u2611\ufe0f Removed " + std::to_string(e.count) +
                    " temporary folder(s) that an earlier run left.",
                info};
    }
    Line operator()(const RepairStarted&) const {
        return {"\n--- Repairing what an earlier run left unfinished ---", info};
    }
    Line operator()(const RepairWaiting&) const {
        return {
            "\u23f3 Another installation or removal of Kelvora tools is running. Waiting for it "
            "to end...",
            info};
    }
    Line operator()(const GaveUpWaiting&) const {
        return {
            "\u274c Gave up waiting: the other installation or removal is still running. "
            "Nothing was changed.",
            error};
    }
    Line operator()(const StillNeedsAttention& e) const {
        return {"\u274c SketchUp " + std::to_string(e.year) +
                    " still needs attention: the change in " + e.staging +
                    " could not be finished or undone. Close SketchUp and try again.",
                error};
    }
    // anything is true when there was something to put in order. With nothing found the line is
    // plain info, so a repair that had no work is not announced as a success.
    Line operator()(const RepairDone& e) const {
        if (e.anything) {
            return {"\u2705 Every SketchUp version is in order again.", success};
        }
        return {"\u2611\ufe0f Nothing was left unfinished.", info};
    }
    Line operator()(const RepairFailed& e) const {
        return {"\u274c The repair failed: " + e.why, error};
    }
    Line operator()(const NoArchiveNamed& e) const {
        return {"\u274c ERROR: Missing 'rbz_file' field for tool " + e.tool, error};
    }
    Line operator()(const InstallStarted& e) const {
        return {"\n--- Installing " + e.tool + " (v" + e.version + ") ---", info};
    }
    Line operator()(const DownloadingPlugin& e) const {
        return {"\u27a1\ufe0f Downloading Plugin File: " + e.file + "...", info};
    }
    Line operator()(const PluginDownloaded&) const {
        return {"\u2705 Plugin downloaded and extracted successfully.", success};
    }
    Line operator()(const DeletingOldPlugins&) const {
        return {"\u27a1\ufe0f Deleting old Plugins...", info};
    }
    // Names the prefix as well as the item, since the rule covers every name that begins with it.
    // The next event is for one exact name, the folder of the kept versions.
    Line operator()(const ReservedNameSkipped& e) const {
        return {"\u274c Skipped " + e.item + " from the archive: names beginning with " + e.prefix +
                    " are this program's own; it is not installed.",
                error};
    }
    Line operator()(const KeptFolderNameSkipped& e) const {
        return {"\u274c Skipped " + e.item + " from the archive: the name " + e.name +
                    " is this program's own (its kept versions); it is not installed.",
                error};
    }
    // Says that nothing was deleted because the user would otherwise fear for the old files: an
    // archive without anything to install must not cost the installed version.
    Line operator()(const EmptyArchive& e) const {
        return {"\u274c Nothing to install: the archive of " + e.tool +
                    " holds no file or folder outside its data folders. Nothing was deleted.",
                error};
    }
    Line operator()(const NoOldPlugins&) const { return {"- No old Plugins to delete.", info}; }
    Line operator()(const OldPluginDeleted& e) const {
        return {(e.folder ? "- Deleted old directory (" : "- Deleted old file (") + e.year +
                    "): " + e.item,
                info};
    }
    Line operator()(const CopyingPlugins&) const {
        return {"\u27a1\ufe0f Copying new Plugins...", info};
    }
    Line operator()(const CopyFailed& e) const {
        return {"\u274c PLUGIN COPY ERROR (" + e.year + ") " + e.item + ": " + e.why, error};
    }
    Line operator()(const KeepsPreviousFiles& e) const {
        return {
            "\u274c Nothing was changed in SketchUp " + e.year + ": it keeps its previous files.",
            error};
    }
    Line operator()(const NothingCopied&) const {
        return {"\u2611\ufe0f No Plugin files/folders copied to the Plugins directory.", info};
    }
    Line operator()(const PluginsCopied&) const {
        return {"\u2705 New Plugins copied successfully.", success};
    }
    // Reports a tool that reached only some of the chosen versions, for instance "in place in 2 of
    // 3 chosen SketchUp versions", as an error.
    Line operator()(const PartlyInPlace& e) const {
        return {"\u274c The new files are in place in " + std::to_string(e.made) + " of " +
                    std::to_string(e.of) + " chosen SketchUp versions.",
                error};
    }
    Line operator()(const NotAsSignedDetail& e) const {
        // The detail goes through one_line_text because it is free text and has to remain a single
        // log line. The three spaces set it under the refusal it explains.
        return {"   " + e.file + ": " + text::one_line_text(e.detail), info};
    }
    Line operator()(const DownloadRefused& e) const {
        return {"\u274c DOWNLOAD ERROR " + e.file + ": HTTP Error " + std::to_string(e.status),
                error};
    }
    Line operator()(const InstallFailed& e) const {
        return {"\u274c CRITICAL INSTALLATION ERROR for " + e.tool + ": " + e.why, error};
    }
    Line operator()(const TempCleaned& e) const {
        return {e.data ? "\u2611\ufe0f Data temporary directory cleaned up."
                       : "\u2611\ufe0f Plugin temporary directory cleaned up.",
                info};
    }
    // The flag separates the data package's temporary folder from the plugin's. The plugin text
    // does not say "plugin" here, unlike the success line above, and StagingLeft opens with the
    // same words.
    Line operator()(const TempCleanFailed& e) const {
        return {(e.data ? "\u274c Failed to delete data temporary directory: "
                        : "\u274c Failed to clean up temporary directory: ") +
                    e.why,
                error};
    }
    Line operator()(const NotPutBack& e) const {
        return {"\u274c SketchUp " + e.year +
                    " could not be put back as it was; the next run will finish undoing it.",
                error};
    }
    Line operator()(const StagingLeft& e) const {
        return {"\u274c Failed to clean up temporary directory: " + e.folder +
                    " (the next run removes what is left)",
                error};
    }
    Line operator()(const RollbackStarted& e) const {
        // The versions are left out only when both are empty. Otherwise the line shows the step,
        // for instance "(v1.3 → v1.2)", with the installed version first and the kept one after
        // it.
        if (e.from.empty() && e.to.empty()) {
            return {"\n--- Rolling back " + e.tool + " ---", info};
        }
        return {"\n--- Rolling back " + e.tool + " (v" + e.from + " \u2192 v" + e.to + ") ---",
                info};
    }
    // This and the next two events each end by saying that nothing was changed, but for different
    // causes: the kept version is there and cannot be used, none is kept, or it differs from what
    // was kept.
    Line operator()(const KeptUnusable& e) const {
        return {"\u274c The kept version of " + e.tool + " in SketchUp " + e.year +
                    " cannot be put back: " + e.why + ". Nothing was changed there.",
                error};
    }
    Line operator()(const NothingKept& e) const {
        return {"\u274c No previous version of " + e.tool + " is kept in SketchUp " + e.year +
                    ": nothing was changed there.",
                error};
    }
    Line operator()(const KeptNotAsKept& e) const {
        return {"\u274c The kept version " + e.version + " of " + e.tool + " in SketchUp " +
                    e.year + " is not the one this program kept: nothing was changed.",
                error};
    }
    Line operator()(const RollbackFailed& e) const {
        return {"\u274c ROLLBACK ERROR (" + e.year + ") " + e.item + ": " + e.why, error};
    }
    Line operator()(const KeepsVersion& e) const {
        return {"\u274c Nothing was changed in SketchUp " + e.year + ": it keeps version " +
                    e.version + ".",
                error};
    }
    Line operator()(const RolledBack& e) const {
        return {"\u2705 Rolled back " + e.tool + " in SketchUp " + e.year + " to version " +
                    e.version + ".",
                success};
    }
    Line operator()(const KeptForRollback& e) const {
        return {"- Kept version " + e.version + " for a rollback (" + e.year + ").", info};
    }
    Line operator()(const KeepFailed& e) const {
        return {"\u274c Could not keep version " + e.version + " for a rollback (" + e.year +
                    "): " + e.why,
                error};
    }
    Line operator()(const DataStarted&) const {
        return {"\n--- Starting Data Documents Installation ---", info};
    }
    Line operator()(const DataDownloading& e) const {
        return {"\n\u27a1\ufe0f Downloading Data File: " + e.file + "...", info};
    }
    Line operator()(const DataDownloaded&) const {
        return {"\u2705 Data File downloaded and extracted successfully.", success};
    }
    // Carries an HTTP status, which is shown as a number; DataFailed carries a text instead and
    // covers the failures without a status.
    Line operator()(const DataRefused& e) const {
        return {"\u274c DATA FILE DOWNLOAD ERROR " + e.file + ": HTTP Error " +
                    std::to_string(e.status),
                error};
    }
    Line operator()(const DataFailed& e) const {
        // EXTRACTION stands for every failure that is not an HTTP status, network ones too.
        return {"\u274c DATA FILE EXTRACTION ERROR " + e.file + ": " + e.why, error};
    }
    Line operator()(const DataSkipped&) const {
        return {"\u274c SKIPPING: Data file download or extraction failed.", error};
    }
    Line operator()(const DataFolderMissing& e) const {
        return {"\u274c ERROR: Extracted data folder '" + e.folder + "' not found in ZIP.", error};
    }
    // The numbers in the texts of this event and DataCopying tell the user the order, old folder
    // out and then new folder in, so the two have to be changed together.
    Line operator()(const DataDeleting& e) const {
        return {"\u27a1\ufe0f Step 1: Deleting old data folder: " + e.folder, info};
    }
    Line operator()(const DataDeleteFailed& e) const {
        return {"\u274c ERROR deleting old data folder: " + e.why, error};
    }
    Line operator()(const DataCopying&) const {
        return {"\u27a1\ufe0f Step 2: Copying new data folder from TEMP:", info};
    }
    Line operator()(const DataCopyFailed& e) const {
        return {"\u274c DATA COPY ERROR for data folder: " + e.why, error};
    }
    Line operator()(const DataKept&) const {
        return {"\u274c The previous data folder is kept as it was: nothing was changed.", error};
    }
    Line operator()(const DataOldDeleted&) const {
        return {"- Successfully deleted old data folder.", info};
    }
    Line operator()(const DataOldMissing&) const {
        return {"- Old data folder not found, continuing.", info};
    }
    Line operator()(const DataCopied& e) const {
        return {"\u2705 Successfully copied '" + e.folder + "' to AppData/Roaming.", success};
    }
};

}  // namespace

// The reference points into the constexpr table, which lasts as long as the program, so callers
// may hold it. kind_row uses the kind as an index without a range check; it must be one of the
// table's rows.
const KindWords& kind_words(BatchKind kind) {
    return kind_row(kind).english;
}

// std::visit requires a result for each alternative of Event, so a new kind of event that no
// overload of Wording accepts stops the build instead of going unworded.
Line english(const Event& event) {
    return std::visit(Wording{}, event);
}

namespace {

// "SketchUp 2024", "SketchUp 2024 and 2025", "SketchUp 2024, 2025 and 2026".
std::string sketchup_years(const std::vector<int>& years) {
    // The years appear in the order given; nothing is sorted or merged here. An empty list would
    // leave only "SketchUp " with nothing after it, so callers pass at least one year or test for
    // it first.
    std::string text = "SketchUp ";
    for (size_t i = 0; i < years.size(); ++i) {
        // The first year is tested before the last, because with a single year both are true and "
        // and " must not appear. For 2024, 2025 and 2026 the pieces are "", ", " and " and ".
        text += (i == 0 ? "" : i + 1 == years.size() ? " and " : ", ") + std::to_string(years[i]);
    }
    return text;
}

}  // namespace

// Builds one sentence: what went wrong with the tool, then one clause for each state in which the
// SketchUp versions were left, joined by semicolons. For instance "Foo could not be installed;
// SketchUp 2024 keeps version 1.2; SketchUp 2025 holds only part of it."
std::string english_failure(const events::FailedTool& f) {
    using Reason = events::FailedTool::Reason;
    // Two flags are enough: a kind that is neither an installation nor a rollback takes the
    // wording of a removal throughout.
    const bool install = f.kind == BatchKind::installation;
    const bool rollback = f.kind == BatchKind::rollback;
    // Used below in place of f.tool, so the name is reduced to one line in every variant of the
    // sentence.
    const std::string name = text::one_line_text(f.tool);
    // The general wording, which only the reason failed keeps; each of the other four replaces it
    // with a more exact cause, all of them about a download.
    std::string what = name + (install    ? " could not be installed"
                               : rollback ? " could not be rolled back"
                                          : " could not be removed");
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a reason is added.
    switch (f.reason) {
        case Reason::not_as_signed:
            what = "The download of " + name + " does not match what Kelvora signed";
            break;
        case Reason::refused:
            what = "The server refused the download of " + name + " (HTTP " +
                   std::to_string(f.http_status) + ")";
            break;
        case Reason::broke_off:
            what = "The download of " + name + " broke off after " + text::size_text(f.received);
            break;
        case Reason::not_downloaded:
            what = "The download of " + name + " could not be made";
            break;
        case Reason::failed:
            break;
    }
    // Clauses are collected without punctuation and joined at the end, so each can be added or
    // left out on its own.
    std::vector<std::string> parts;
    for (const events::FailedTool::Held& held : f.held) {
        // One entry covers the years that share a state, and the verb has to agree with their
        // number: "SketchUp 2024 keeps" but "SketchUp 2024 and 2025 keep".
        const bool one = held.years.size() == 1;
        const std::string where = sketchup_years(held.years);
        // Empty when the version is not known; the branches that print it are reached only when
        // held.version is set.
        const std::string version = held.version ? text::one_line_text(*held.version) : "";
        // A rollback with a known version is taken first: the tool stays at the version it was to
        // leave, so held.current is not looked at. Without a known version it passes the next test
        // too and ends in the general "keeps the version it had".
        if (rollback && held.version) {
            parts.push_back(where + (one ? " keeps" : " keep") + " version " + version);
        } else if (!install && !rollback) {
            // For a removal the version does not matter; what counts is that the tool is still
            // there.
            parts.push_back(where + (one ? " still has it" : " still have it"));
        } else if (!held.version) {
            parts.push_back(where +
                            (one ? " keeps the version it had" : " keep the version they had"));
        } else {
            // Only an installation with a known version gets here. held.current tells a version
            // that received the new files, "now has version 1.3", from one that stayed behind,
            // "keeps version 1.2".
            parts.push_back(
                where +
                (held.current ? (one ? " now has" : " now have") : (one ? " keeps" : " keep")) +
                " version " + version);
        }
    }
    // Placed after the versions that hold a whole tool, as the exception to them. An empty list
    // must be skipped here, since sketchup_years would name no year.
    if (!f.partial.empty()) {
        parts.push_back(sketchup_years(f.partial) + (f.partial.size() == 1 ? " holds" : " hold") +
                        " only part of it");
    }
    // An installation or rollback without any clause still says that nothing changed, so the user
    // need not wonder. A removal gets no such clause and ends after its first sentence.
    if ((install || rollback) && parts.empty()) {
        parts.emplace_back(install ? "nothing was installed" : "nothing was changed");
    }
    for (const std::string& part : parts) {
        what += "; " + part;
    }
    return what + ".";
}

// Gives the title and the message shown when a batch ends. Each ending returns from its own case
// except complete, whose message is put together after the switch.
Closing english_closing(const events::BatchEnded& e) {
    const KindWords& words = kind_words(e.kind);
    // A std::string copy, so that the titles can be built by adding a literal to it.
    const std::string noun = words.noun;
    const std::string s = std::to_string(e.succeeded);
    const std::string t = std::to_string(e.total);
    switch (e.ending) {
        case BatchEnding::no_catalog:
            return {noun + " Error",
                    "Could not load tool list from the Internet. Please check your connection."};
        case BatchEnding::critical_error:
            return {noun + " Error", "A critical error occurred. See log for details."};
        case BatchEnding::busy:
            return {noun + " Error",
                    "Another installation or removal of Kelvora tools is still running. Try "
                    "again once it has ended."};
        case BatchEnding::cancelled:
            // For an installation stopped after two of five tools: "Cancelled. Installed 2 of 5
            // tool(s) before that." The capitalized verb is needed because it opens a sentence.
            return {noun + " Cancelled", std::string("Cancelled. ") + words.verb_capitalized + " " +
                                             s + " of " + t + " tool(s) before that."};
        case BatchEnding::warning:
            return {noun + " Warning", std::string("Finished with errors. ") +
                                           words.verb_capitalized + " " + s + " of " + t +
                                           " tool(s). Check the log for details."};
        case BatchEnding::complete:
            break;
    }
    // The success sentence is left out only when no tool succeeded and some had nothing to remove;
    // "Successfully uninstalled 0 tool(s)." would then be misleading. With both counts at 0 it
    // stays, so the message is never empty.
    std::string message = e.succeeded > 0 || e.nothing == 0
                              ? std::string("Successfully ") + words.verb + " " + s + " tool(s)."
                              : std::string();
    if (e.nothing > 0) {
        // The space is added only after a first sentence. One removed and two absent give
        // "Successfully uninstalled 1 tool(s). Nothing to remove for 2 tool(s): ...", while none
        // removed and two absent give the second sentence alone.
        message += (message.empty() ? "" : " ") + std::string("Nothing to remove for ") +
                   std::to_string(e.nothing) +
                   " tool(s): not installed in the chosen SketchUp versions.";
    }
    return {noun + " Complete", message};
}

}  // namespace engine
