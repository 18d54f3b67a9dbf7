/*
 * Pairs hand-built events, batch endings and failed tools with the exact words expected for them,
 * in three tables that are built anew on each call. One reader runs the engine's wording over the
 * rows and compares the results; another writes the same rows out as JSON, so both are held to one
 * set of strings. The expected words are typed in, not taken from the engine, so a sentence
 * changed there has to be changed in its row too. The functions share no state and can be called
 * in any order.
 */
#pragma once

// A sample of every kind of event with its English line, character for character: the table of
// english_test, and the events the page's English words are checked against (event_samples).
#include <chrono>
#include <string>
#include <vector>

#include "engine/words/english.h"

namespace english_rows {

using namespace engine::events;
using engine::LogType;

// Filled by position in rows(): the event, its text, its log type. A member put in between would
// shift the initializers of the whole table.
struct Row {
    // A variant: a braced event struct converts to the alternative of its own type, and index()
    // then tells which kind the row holds. The test collects these indexes in a set and wants as
    // many as the variant has alternatives, so a kind may have several rows but needs at least
    // one.
    engine::Event event;
    // The whole line with its leading line breaks and symbols; a single stray blank fails the row.
    // Adjacent literals join with nothing between them, so the blank at the end of a piece belongs
    // to the line. The symbols are universal character names, whose bytes depend on the compiler's
    // encoding for narrow literals, so this header and the engine's words need the same setting.
    std::string text;
    // Compared apart from the text, because the words do not settle it: the line for a missing
    // Plugins folder says "Warning" and has type error, and RepairDone gives success or info
    // depending on its flag.
    LogType type;
};

// Fixes the values that the four download rows share, so that a row gives just what changes its
// wording. Attempt 2 of 4 is printed as it is, and 1500000 of 3000000 bytes comes out as "1.5 MB
// of 3.0 MB", in units of a million bytes with one decimal.
inline http::DownloadNote note(http::DownloadNote::Kind kind, bool resuming, int wait_ms) {
    // The same fields are set whatever the kind, though a wording may leave them out: the
    // restarted row shows neither the reason nor a number, the started_over row just the reason. A
    // wait of 500 reads "500 ms" and one of 1500 reads "1.5 s", one value on each side of the
    // change of unit. Designated initializers must keep the order in which DownloadNote declares
    // its members.
    return {.kind = kind,
            .attempt = 2,
            .attempts = 4,
            .received = 1500000,
            .total = 3000000,
            .resuming = resuming,
            .wait = std::chrono::milliseconds(wait_ms),
            .reason = "HTTP Error 503"};
}

// Kinds whose wording branches have several rows. Waits of 10, 1 and 0.5 give "10 minutes", "1
// minute" and "0.5 minutes", so the singular belongs to exactly 1. NeedsNewerSketchUp with a lower
// limit, an upper limit or both gives "2021 or later", "2024 or earlier" and "2021 to 2024". A new
// branch in a wording needs a row of its own here: counting the kinds notices a missing kind, not
// a missing branch.
inline std::vector<Row> rows() {
    using Kind = http::DownloadNote::Kind;
    // Neither role nor detail appears in the line expected for this failure, which names the tool
    // and says that the download does not match. The detail is shown by an event of its own,
    // NotAsSignedDetail, further down. expired_on is empty because nothing has expired here.
    const tuf::Failure mismatch{.problem = tuf::Problem::target_mismatch,
                                .role = "stairs.rbz",
                                .detail = "its hash is not the one signed",
                                .expired_on = {}};
    // Used with the same event type as the mismatch; the other problem picks another sentence. The
    // line takes its day from expired_on and spells out the month, while the longer time stamp in
    // detail stays out of it.
    const tuf::Failure expired{.problem = tuf::Problem::expired,
                               .role = "stairs.rbz",
                               .detail = "the metadata expired at 2026-12-17T00:00:00Z",
                               .expired_on = "2026-12-17"};
    // Absent values drop or change their part of a sentence. An empty version gives "- Deleted the
    // kept version (2024).", two empty versions give a rollback heading without brackets, and
    // ChangeFinished without a year speaks of the data folder. CancelledAt with a tool and 2 after
    // it mentions both, with 0 after it stops at the tool, and without a tool counts the remaining
    // ones. A line break in the detail of NotAsSignedDetail comes out as a backslash and an n, so
    // the detail stays on one line.
    return {
        {DownloadNoted{"a.rbz", note(Kind::retrying, false, 500)},
         "\U0001f501 The download of a.rbz failed (HTTP Error 503); trying again in 500 ms "
         "(attempt 2 of 4)...",
         LogType::info},
        {DownloadNoted{"a.rbz", note(Kind::retrying, true, 1500)},
         "\U0001f501 The download of a.rbz broke off after 1.5 MB of 3.0 MB (HTTP Error 503); "
         "asking for the rest in 1.5 s (attempt 2 of 4)...",
         LogType::info},
        {DownloadNoted{"a.rbz", note(Kind::restarted, true, 0)},
         "\U0001f501 The server sent a.rbz from the start: it could not resume the download, or "
         "the file has changed.",
         LogType::info},
        {DownloadNoted{"a.rbz", note(Kind::started_over, true, 0)},
         "\U0001f501 The server's answer to the resumed download of a.rbz was not the rest of "
         "the same file (HTTP Error 503); downloading it again from the start.",
         LogType::info},
        {DownloadNotAsSigned{"Kelvora Stairs", mismatch},
         "\u274c The download of Kelvora Stairs does not match what Kelvora signed: nothing was "
         "installed.",
         LogType::error},
        {DownloadNotAsSigned{"Kelvora Stairs", expired},
         "\u274c The download of Kelvora Stairs could not be verified: its signature has expired "
         "(17 December 2026): nothing was installed.",
         LogType::error},
        {NameRefused{"2024", "../x", "Plugins"},
         "\u274c ERROR: Refusing unsafe cleanup name (2024) ../x: it must be a relative path "
         "inside Plugins.",
         LogType::error},
        {NameIsOwnItem{"Documents", "installed.json"},
         "\u274c ERROR: Refusing cleanup name (Documents) installed.json: it names one of this "
         "program's own files; nothing is deleted for it.",
         LogType::error},
        {NameThroughLink{"2025", "link/x"},
         "\u274c ERROR: Refusing cleanup name (2025) link/x: it leads through a symbolic link; "
         "nothing is deleted for it.",
         LogType::error},
        {HeldOpen{"2024", "tool.rb"},
         "\u274c A program holds tool.rb in SketchUp 2024 open, most often SketchUp 2024 itself "
         "while it runs: close SketchUp 2024 and try again.",
         LogType::error},
        {UnfinishedChange{"2024", "/p/.kelvora-staging-1"},
         "\u274c Skipped SketchUp 2024: an earlier run's change in /p/.kelvora-staging-1 could "
         "not be finished or undone, so its Plugins folder may hold old and new files of a tool "
         "together. Nothing was changed there; the next run tries again to put it back.",
         LogType::error},
        {DeleteFailed{"2025", "tool", "Permission denied"},
         "\u274c DELETE ERROR (2025) tool: Permission denied", LogType::error},
        {RemovalStarted{"Kelvora Stairs"}, "\n--- Uninstalling Kelvora Stairs ---", LogType::info},
        {FromRecord{"Kelvora Stairs"},
         "\u2139\ufe0f Kelvora Stairs is not in the tool list: the files it was installed with "
         "are taken from this program's record.",
         LogType::info},
        {DeletingPlugins{}, "\u27a1\ufe0f Deleting Plugins...", LogType::info},
        {NoPluginsNamed{}, "- No Plugin files specified for deletion.", LogType::info},
        {PluginsFolderMissing{"2019"},
         "\u274c Warning: SketchUp Plugins directory for 2019 does not exist. Skipping.",
         LogType::error},
        {PluginDeleted{"2024", "tool.rb", false}, "- Deleted file (2024): tool.rb", LogType::info},
        {PluginDeleted{"2024", "tool", true}, "- Deleted directory (2024): tool", LogType::info},
        {PluginNotFound{"2025", "tool.rb"}, "- File/Directory not found (2025): tool.rb",
         LogType::info},
        {KeptVersionDeleted{"1.0", "2024"}, "- Deleted the kept version 1.0 (2024).",
         LogType::info},
        {KeptVersionDeleted{"", "2024"}, "- Deleted the kept version (2024).", LogType::info},
        {NotInstalledThere{"Kelvora Stairs", "2025"},
         "\u2611\ufe0f Kelvora Stairs is not installed in SketchUp 2025: nothing to remove there.",
         LogType::info},
        {NothingRemoved{"Kelvora Stairs", "2024"},
         "\u274c Nothing was removed from SketchUp 2024: Kelvora Stairs stays installed there.",
         LogType::error},
        {DeletingData{}, "\u27a1\ufe0f Deleting Documents Data (if specified)...", LogType::info},
        {DataInUse{"Kelvora Stairs", {2024, 2025}},
         "- Documents data kept: Kelvora Stairs is still installed in SketchUp 2024, 2025.",
         LogType::info},
        {DataFolderDeleted{"m"}, "\u2705 Deleted AppData Data Folder: m", LogType::success},
        {DataFolderNotFound{"m"}, "- AppData Data Folder not found: m", LogType::info},
        {DataFolderDeleteFailed{"m", "busy"}, "\u274c DELETE ERROR APPDATA m: busy",
         LogType::error},
        {BatchStarted{engine::BatchKind::installation}, "\n--- Starting Installation Process ---",
         LogType::info},
        {BatchStarted{engine::BatchKind::removal}, "\n--- Starting Uninstallation Process ---",
         LogType::info},
        {BatchStarted{engine::BatchKind::rollback}, "\n--- Starting Rollback Process ---",
         LogType::info},
        {VersionsChosen{{2024, 2025}}, "Selected SketchUp Versions: 2024, 2025", LogType::info},
        {WaitingForOther{10},
         "\u23f3 Another installation or removal of Kelvora tools is running (in another window, "
         "or in kelvora-tools). Waiting for it to end, for up to 10 minutes...",
         LogType::info},
        {WaitingForOther{1},
         "\u23f3 Another installation or removal of Kelvora tools is running (in another window, "
         "or in kelvora-tools). Waiting for it to end, for up to 1 minute...",
         LogType::info},
        {WaitingForOther{0.5},
         "\u23f3 Another installation or removal of Kelvora tools is running (in another window, "
         "or in kelvora-tools). Waiting for it to end, for up to 0.5 minutes...",
         LogType::info},
        {ToolNotFound{"\"x\""}, "\u274c ERROR: Tool ID '\"x\"' not found in online list.",
         LogType::error},
        {PluginsStarted{}, "\n--- Starting Plugins Installation ---", LogType::info},
        {NeedsNewerSketchUp{"Kelvora Align", 2019, 2021, std::nullopt},
         "\u274c Kelvora Align is not installed in SketchUp 2019: it needs SketchUp 2021 or "
         "later.",
         LogType::error},
        {NeedsNewerSketchUp{"Kelvora Align", 2026, std::nullopt, 2024},
         "\u274c Kelvora Align is not installed in SketchUp 2026: it needs SketchUp 2024 or "
         "earlier.",
         LogType::error},
        {NeedsNewerSketchUp{"Kelvora Align", 2019, 2021, 2024},
         "\u274c Kelvora Align is not installed in SketchUp 2019: it needs SketchUp 2021 to "
         "2024.",
         LogType::error},
        {NeedsDataPackage{"Kelvora Materials"},
         "\u274c Kelvora Materials needs the shared data package, which could not be put in "
         "place.",
         LogType::error},
        {ToolFailed{engine::BatchKind::removal, "Kelvora Stairs"},
         "\u274c Uninstallation FAILED for Kelvora Stairs.", LogType::error},
        {CriticalFailure{engine::BatchKind::rollback, "out of memory"},
         "\u274c CRITICAL ERROR in main rollback thread: out of memory", LogType::error},
        {FinishedDespiteCancel{}, "The batch had already reached its last step; it finished.",
         LogType::info},
        {CancelledAt{engine::BatchKind::installation, "Kelvora Stairs", true, 2},
         "\u274c Cancelled: Kelvora Stairs keeps its previous files; the 2 tool(s) after it were "
         "not installed.",
         LogType::error},
        {CancelledAt{engine::BatchKind::installation, "Kelvora Stairs", false, 0},
         "\u274c Cancelled: Kelvora Stairs was not installed.", LogType::error},
        {CancelledAt{engine::BatchKind::removal, std::nullopt, true, 3},
         "\u274c Cancelled: the 3 remaining tool(s) were not uninstalled.", LogType::error},
        {Separator{true}, "\n" + std::string(34, '='), LogType::info},
        {Separator{false}, std::string(34, '='), LogType::info},
        {CancelledSummary{engine::BatchKind::rollback, 1, 2},
         "\u26a0\ufe0f Rollback cancelled with 1/2 tools rolled back.", LogType::error},
        {NothingToRemove{2},
         "\u2611\ufe0f Nothing to remove for 2 tool(s): not installed in the chosen SketchUp "
         "versions.",
         LogType::info},
        {AllDone{engine::BatchKind::installation}, "\u2705 ALL INSTALLATIONS COMPLETE!",
         LogType::success},
        {AllDone{engine::BatchKind::removal}, "\u2705 ALL UNINSTALLATIONS COMPLETE!",
         LogType::success},
        {AllDone{engine::BatchKind::rollback}, "\u2705 ALL ROLLBACKS COMPLETE!", LogType::success},
        {FinishedWithErrors{engine::BatchKind::installation, 0, 1},
         "\u26a0\ufe0f Installation finished with 0/1 tools installed.", LogType::error},
        {LeftAlone{"tool.rb", 2024},
         "\u2611\ufe0f Left tool.rb in the Plugins folder of SketchUp 2024 as it is: it was put "
         "there after an earlier "
         "run's interrupted change, which is not undone over it.",
         LogType::info},
        {ChangeDiscarded{2024},
         "\u2611\ufe0f Removed an unfinished change that an earlier run left in the Plugins "
         "folder of SketchUp 2024; "
         "nothing there had been changed.",
         LogType::info},
        {ChangeUndone{2024},
         "\u2611\ufe0f Undid an interrupted change that an earlier run left in the Plugins folder "
         "of SketchUp 2024: it "
         "holds its previous files again.",
         LogType::info},
        {ChangeFinished{std::nullopt},
         "\u2611\ufe0f Finished a change that an earlier run left in the data folder.",
         LogType::info},
        {CleanUpFailed{2024, "Permission denied"},
         "\u274c Could not clean up after an earlier run in the Plugins folder of SketchUp 2024: "
         "Permission denied",
         LogType::error},
        {TempFoldersRemoved{2},
         "\u2611\ufe0f Removed 2 temporary folder(s) that an earlier run left.", LogType::info},
        {RepairStarted{}, "\n--- Repairing what an earlier run left unfinished ---", LogType::info},
        {RepairWaiting{},
         "\u23f3 Another installation or removal of Kelvora tools is running. Waiting for it to "
         "end...",
         LogType::info},
        {GaveUpWaiting{},
         "\u274c Gave up waiting: the other installation or removal is still running. Nothing "
         "was changed.",
         LogType::error},
        {StillNeedsAttention{2024, "/p/.kelvora-staging-3"},
         "\u274c SketchUp 2024 still needs attention: the change in /p/.kelvora-staging-3 could "
         "not be finished or undone. Close SketchUp and try again.",
         LogType::error},
        {RepairDone{true}, "\u2705 Every SketchUp version is in order again.", LogType::success},
        {RepairDone{false}, "\u2611\ufe0f Nothing was left unfinished.", LogType::info},
        {RepairFailed{"disk full"}, "\u274c The repair failed: disk full", LogType::error},
        {NoArchiveNamed{"Kelvora Stairs"},
         "\u274c ERROR: Missing 'rbz_file' field for tool Kelvora Stairs", LogType::error},
        {InstallStarted{"Kelvora Stairs", "2.0"}, "\n--- Installing Kelvora Stairs (v2.0) ---",
         LogType::info},
        {DownloadingPlugin{"stairs.rbz"}, "\u27a1\ufe0f Downloading Plugin File: stairs.rbz...",
         LogType::info},
        {PluginDownloaded{}, "\u2705 Plugin downloaded and extracted successfully.",
         LogType::success},
        {DeletingOldPlugins{}, "\u27a1\ufe0f Deleting old Plugins...", LogType::info},
        {ReservedNameSkipped{".kelvora-staging-x", ".kelvora-staging-"},
         "\u274c Skipped .kelvora-staging-x from the archive: names beginning with "
         ".kelvora-staging- are this program's own; it is not installed.",
         LogType::error},
        {KeptFolderNameSkipped{".kelvora-kept", ".kelvora-kept"},
         "\u274c Skipped .kelvora-kept from the archive: the name .kelvora-kept is this "
         "program's own (its kept versions); it is not installed.",
         LogType::error},
        {EmptyArchive{"Kelvora Stairs"},
         "\u274c Nothing to install: the archive of Kelvora Stairs holds no file or folder "
         "outside its data folders. Nothing was deleted.",
         LogType::error},
        {NoOldPlugins{}, "- No old Plugins to delete.", LogType::info},
        {OldPluginDeleted{"2024", "tool", true}, "- Deleted old directory (2024): tool",
         LogType::info},
        {OldPluginDeleted{"2024", "tool.rb", false}, "- Deleted old file (2024): tool.rb",
         LogType::info},
        {CopyingPlugins{}, "\u27a1\ufe0f Copying new Plugins...", LogType::info},
        {CopyFailed{"2024", "tool.rb", "No space left on device"},
         "\u274c PLUGIN COPY ERROR (2024) tool.rb: No space left on device", LogType::error},
        {KeepsPreviousFiles{"2024"},
         "\u274c Nothing was changed in SketchUp 2024: it keeps its previous files.",
         LogType::error},
        {NothingCopied{}, "\u2611\ufe0f No Plugin files/folders copied to the Plugins directory.",
         LogType::info},
        {PluginsCopied{}, "\u2705 New Plugins copied successfully.", LogType::success},
        {PartlyInPlace{1, 3},
         "\u274c The new files are in place in 1 of 3 chosen SketchUp versions.", LogType::error},
        {NotAsSignedDetail{"stairs.rbz", "its hash is not the one signed\n"},
         "   stairs.rbz: its hash is not the one signed\\n", LogType::info},
        {DownloadRefused{"stairs.rbz", 503}, "\u274c DOWNLOAD ERROR stairs.rbz: HTTP Error 503",
         LogType::error},
        {InstallFailed{"Kelvora Stairs", "timed out"},
         "\u274c CRITICAL INSTALLATION ERROR for Kelvora Stairs: timed out", LogType::error},
        {TempCleaned{false}, "\u2611\ufe0f Plugin temporary directory cleaned up.", LogType::info},
        {TempCleaned{true}, "\u2611\ufe0f Data temporary directory cleaned up.", LogType::info},
        {TempCleanFailed{false, "busy"}, "\u274c Failed to clean up temporary directory: busy",
         LogType::error},
        {TempCleanFailed{true, "busy"}, "\u274c Failed to delete data temporary directory: busy",
         LogType::error},
        {NotPutBack{"2024"},
         "\u274c SketchUp 2024 could not be put back as it was; the next run will finish undoing "
         "it.",
         LogType::error},
        {StagingLeft{"/p/.kelvora-staging-2"},
         "\u274c Failed to clean up temporary directory: /p/.kelvora-staging-2 (the next run "
         "removes what is left)",
         LogType::error},
        {RollbackStarted{"Kelvora Stairs", "", ""}, "\n--- Rolling back Kelvora Stairs ---",
         LogType::info},
        {RollbackStarted{"Kelvora Stairs", "2.0", "1.9"},
         "\n--- Rolling back Kelvora Stairs (v2.0 \u2192 v1.9) ---", LogType::info},
        {KeptUnusable{"Kelvora Stairs", "2024", "its record is damaged"},
         "\u274c The kept version of Kelvora Stairs in SketchUp 2024 cannot be put back: its "
         "record is damaged. Nothing was changed there.",
         LogType::error},
        {NothingKept{"Kelvora Stairs", "2025"},
         "\u274c No previous version of Kelvora Stairs is kept in SketchUp 2025: nothing was "
         "changed there.",
         LogType::error},
        {KeptNotAsKept{"Kelvora Align", "2024", "1.9.0"},
         "\u274c The kept version 1.9.0 of Kelvora Align in SketchUp 2024 is not the one this "
         "program kept: nothing was changed.",
         LogType::error},
        {RollbackFailed{"2024", "tool.rb", "injected failure"},
         "\u274c ROLLBACK ERROR (2024) tool.rb: injected failure", LogType::error},
        {KeepsVersion{"2024", "2.0"},
         "\u274c Nothing was changed in SketchUp 2024: it keeps version 2.0.", LogType::error},
        {RolledBack{"Kelvora Stairs", "2024", "1.9"},
         "\u2705 Rolled back Kelvora Stairs in SketchUp 2024 to version 1.9.", LogType::success},
        {KeptForRollback{"2.0", "2024"}, "- Kept version 2.0 for a rollback (2024).",
         LogType::info},
        {KeepFailed{"2.0", "2024", "disk full"},
         "\u274c Could not keep version 2.0 for a rollback (2024): disk full", LogType::error},
        {DataStarted{}, "\n--- Starting Data Documents Installation ---", LogType::info},
        {DataDownloading{"d.zip"}, "\n\u27a1\ufe0f Downloading Data File: d.zip...", LogType::info},
        {DataDownloaded{}, "\u2705 Data File downloaded and extracted successfully.",
         LogType::success},
        {DataRefused{"d.zip", 404}, "\u274c DATA FILE DOWNLOAD ERROR d.zip: HTTP Error 404",
         LogType::error},
        {DataFailed{"d.zip", "timed out"}, "\u274c DATA FILE EXTRACTION ERROR d.zip: timed out",
         LogType::error},
        {DataSkipped{}, "\u274c SKIPPING: Data file download or extraction failed.",
         LogType::error},
        {DataFolderMissing{"m"}, "\u274c ERROR: Extracted data folder 'm' not found in ZIP.",
         LogType::error},
        {DataDeleting{"m"}, "\u27a1\ufe0f Step 1: Deleting old data folder: m", LogType::info},
        {DataDeleteFailed{"busy"}, "\u274c ERROR deleting old data folder: busy", LogType::error},
        {DataCopying{}, "\u27a1\ufe0f Step 2: Copying new data folder from TEMP:", LogType::info},
        {DataCopyFailed{"full"}, "\u274c DATA COPY ERROR for data folder: full", LogType::error},
        {DataKept{}, "\u274c The previous data folder is kept as it was: nothing was changed.",
         LogType::error},
        {DataOldDeleted{}, "- Successfully deleted old data folder.", LogType::info},
        {DataOldMissing{}, "- Old data folder not found, continuing.", LogType::info},
        {DataCopied{"m"}, "\u2705 Successfully copied 'm' to AppData/Roaming.", LogType::success},
    };
}

struct ClosingRow {
    // Given by position: kind, ending, tools done, tools in all, tools that were not there to
    // remove. The counts are plain numbers, so two of them swapped would still compile and just
    // the expected message would show it.
    BatchEnded ended;
    // The noun of the batch and one word for the outcome, such as "Rollback Cancelled".
    // no_catalog, busy and critical_error share the word "Error", so the message alone tells them
    // apart.
    std::string title;
    // Carries counts for complete, warning and cancelled. The three error endings have a fixed
    // message that is the same for each kind of batch.
    std::string message;
};

// Every ending of every kind, and a removal's tools that were not there.
inline std::vector<ClosingRow> closings() {
    using engine::BatchEnding, engine::BatchKind;
    // The loop adds six rows for each of the three kinds and two rows for removals follow, which
    // makes 20. An ending added to the engine needs a push_back of its own in the loop.
    std::vector<ClosingRow> rows;
    // The noun opens the title, the verb stands inside a sentence and the capitalized verb opens
    // one. All three are written out for each kind, since "rolled back" and "Rollback" cannot be
    // had from each other by adding an ending.
    const struct {
        BatchKind kind;
        std::string noun, verb, verb_capitalized;
    } kinds[] = {{BatchKind::installation, "Installation", "installed", "Installed"},
                 {BatchKind::removal, "Uninstallation", "uninstalled", "Uninstalled"},
                 {BatchKind::rollback, "Rollback", "rolled back", "Rolled back"}};
    for (const auto& k : kinds) {
        // Done equals total and nothing was absent, so the message needs one number: 2 of 2 reads
        // "2 tool(s)".
        rows.push_back({{k.kind, BatchEnding::complete, 2, 2, 0},
                        k.noun + " Complete",
                        "Successfully " + k.verb + " 2 tool(s)."});
        // The two counts differ, so a message that swapped them would fail. One tool done out of
        // 3, with none absent, is a warning and not a completion.
        rows.push_back({{k.kind, BatchEnding::warning, 1, 3, 0},
                        k.noun + " Warning",
                        "Finished with errors. " + k.verb_capitalized +
                            " 1 of 3 tool(s). Check the log for details."});
        // Cancelled before the first tool was done: the 0 is written out as "0 of 1" and not left
        // away.
        rows.push_back({{k.kind, BatchEnding::cancelled, 0, 1, 0},
                        k.noun + " Cancelled",
                        "Cancelled. " + k.verb_capitalized + " 0 of 1 tool(s) before that."});
        rows.push_back({{k.kind, BatchEnding::no_catalog, 0, 0, 0},
                        k.noun + " Error",
                        "Could not load tool list from the Internet. Please check your "
                        "connection."});
        rows.push_back({{k.kind, BatchEnding::busy, 0, 0, 0},
                        k.noun + " Error",
                        "Another installation or removal of Kelvora tools is still running. Try "
                        "again once it has ended."});
        // The total is 2 here, unlike the zeros of no_catalog and busy, and the message must still
        // mention no count.
        rows.push_back({{k.kind, BatchEnding::critical_error, 0, 2, 0},
                        k.noun + " Error",
                        "A critical error occurred. See log for details."});
    }
    // The one tool asked for was absent: 0 done and 1 absent make up the total of 1, which counts
    // as complete. The sentence about successes falls away, so the message does not claim a
    // success for 0 tools.
    rows.push_back({{BatchKind::removal, BatchEnding::complete, 0, 1, 1},
                    "Uninstallation Complete",
                    "Nothing to remove for 1 tool(s): not installed in the chosen SketchUp "
                    "versions."});
    // 1 done and 2 absent make up the total of 3, so the ending is complete although done is less
    // than total. Both sentences appear, the successes first.
    rows.push_back({{BatchKind::removal, BatchEnding::complete, 1, 3, 2},
                    "Uninstallation Complete",
                    "Successfully uninstalled 1 tool(s). Nothing to remove for 2 tool(s): not "
                    "installed in the chosen SketchUp versions."});
    return rows;
}

struct FailureRow {
    FailedTool failed;
    // The clauses are parted by semicolons and keep one order: the reason, the held groups as they
    // were given, then the versions that hold only part of the tool.
    std::string sentence;
};

// A failed tool for each reason and each kind, with what its versions hold.
inline std::vector<FailureRow> failures() {
    using engine::BatchKind;
    using Reason = FailedTool::Reason;
    // Each group in held has its years, the version they hold (absent if it is not known) and a
    // flag. For an installation the flag picks the verb: true gives "now has version 2.0", false
    // gives "keeps version 1.0". In the calls below, the outermost braces make the vector, the
    // next pair a group, the innermost its years. partial lists years without a version and is
    // empty unless given.
    auto failed = [](BatchKind kind, Reason reason, std::vector<FailedTool::Held> held,
                     std::vector<int> partial = {}) {
        FailedTool f;
        f.kind = kind;
        f.tool = "Kelvora Stairs";
        f.reason = reason;
        // A status belongs to a refusal alone and becomes "(HTTP 404)" in the sentence. The other
        // reasons carry 0, and their sentences show no status.
        f.http_status = reason == Reason::refused ? 404 : 0;
        // The bytes that had arrived before the break: 1500000 reads "1.5 MB". The sentences for
        // the other reasons give no size.
        f.received = reason == Reason::broke_off ? 1500000 : 0;
        // held and partial came in by value, so they can be moved into the result; neither may be
        // read after its move.
        f.held = std::move(held);
        f.partial = std::move(partial);
        return f;
    };
    // The reasons to do with a download or its signature appear with installations; the removal
    // and rollback rows below all use Reason::failed.
    const auto install = BatchKind::installation;
    // The verb follows the number of years: 2024 "keeps", 2024 and 2025 "keep", and three years
    // are joined as "2024, 2025 and 2026". A group without a version reads "the version it had"
    // for one year and "the version they had" for several. With no group and no partial years, an
    // installation adds "nothing was installed", a rollback adds "nothing was changed", and a
    // removal ends after its first clause.
    return {
        {failed(install, Reason::failed, {}),
         "Kelvora Stairs could not be installed; nothing was installed."},
        {failed(install, Reason::not_as_signed, {}),
         "The download of Kelvora Stairs does not match what Kelvora signed; nothing was "
         "installed."},
        {failed(install, Reason::refused, {{{2024}, "1.0", false}}),
         "The server refused the download of Kelvora Stairs (HTTP 404); SketchUp 2024 keeps "
         "version 1.0."},
        {failed(install, Reason::broke_off, {{{2024, 2025}, "2.0", true}}),
         "The download of Kelvora Stairs broke off after 1.5 MB; SketchUp 2024 and 2025 now have "
         "version 2.0."},
        {failed(install, Reason::not_downloaded, {{{2024}, std::nullopt, false}}, {2025, 2026}),
         "The download of Kelvora Stairs could not be made; SketchUp 2024 keeps the version it "
         "had; SketchUp 2025 and 2026 hold only part of it."},
        {failed(install, Reason::failed,
                {{{2024}, "2.0", true}, {{2025, 2026}, std::nullopt, false}}, {2019}),
         "Kelvora Stairs could not be installed; SketchUp 2024 now has version 2.0; SketchUp "
         "2025 and 2026 keep the version they had; SketchUp 2019 holds only part of it."},
        {failed(BatchKind::removal, Reason::failed, {{{2024, 2025, 2026}, "1.0", true}}),
         "Kelvora Stairs could not be removed; SketchUp 2024, 2025 and 2026 still have it."},
        {failed(BatchKind::removal, Reason::failed, {{{2024}, "1.0", true}}),
         "Kelvora Stairs could not be removed; SketchUp 2024 still has it."},
        {failed(BatchKind::removal, Reason::failed, {}), "Kelvora Stairs could not be removed."},
        {failed(BatchKind::rollback, Reason::failed, {{{2024, 2025}, "1.1", false}}),
         "Kelvora Stairs could not be rolled back; SketchUp 2024 and 2025 keep version 1.1."},
        {failed(BatchKind::rollback, Reason::failed, {}),
         "Kelvora Stairs could not be rolled back; nothing was changed."},
    };
}

}  // namespace english_rows
