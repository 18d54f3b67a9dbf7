#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http/download_queue.h"
#include "tuf/metadata.h"

namespace engine {

// The kinds of batch (batch_kinds.h gives each its names). A repair finishes or undoes what
// earlier runs left; it acts on no tool of the list.
enum class BatchKind { installation, removal, rollback, repair };

// How a batch ended.
enum class BatchEnding {
    no_catalog,      // refused at once: no catalog is held
    critical_error,  // a failure that no step handled stopped it
    busy,            // another batch kept the folders for longer than it would wait
    cancelled,       // stopped at a safe point because it was asked to
    complete,        // every id sent counted as done
    warning,         // it ran to its end with failures
};

}  // namespace engine

// What the engine tells of its work, as values: each kind of event with its fields and nothing
// else. english.h words each one; the engine itself writes no sentence for them.
namespace engine::events {

// An archive's download.
struct DownloadNoted {  // tried again, or sent whole again
    std::string file;
    http::DownloadNote note;
};
struct DownloadNotAsSigned {  // its bytes are not the ones the maker signed
    std::string name;         // the tool's name, or the file's for the data package
    tuf::Failure failure;
};

// A name of the catalog's cleanup lists, or an item it names, that nothing is deleted for; and
// the Plugins folders a change cannot go on in. `where` is the year, or "Documents" for the data
// folder.
struct NameRefused {  // not a relative path inside the folder
    std::string where;
    std::string item;
    std::string folder;
};
struct NameIsOwnItem {  // it names one of this program's own files
    std::string where;
    std::string item;
};
struct NameThroughLink {  // it leads through a symbolic link
    std::string where;
    std::string item;
};
struct HeldOpen {  // a program holds the item open (SketchUp, most often)
    std::string year;
    std::string item;
};
struct UnfinishedChange {  // an earlier run's change there could be neither finished nor undone
    std::string year;
    std::string staging;
};
struct DeleteFailed {
    std::string where;
    std::string item;
    std::string why;
};

// A tool's removal.
struct RemovalStarted {
    std::string tool;
};
struct FromRecord {  // not in the tool list: its names come from the record
    std::string tool;
};
struct DeletingPlugins {};
struct NoPluginsNamed {};
struct PluginsFolderMissing {
    std::string year;
};
struct PluginDeleted {
    std::string year;
    std::string item;
    bool folder = false;
};
struct PluginNotFound {
    std::string year;
    std::string item;
};
struct KeptVersionDeleted {  // the version kept to roll back to went with the tool
    std::string version;     // empty when it cannot be read
    std::string year;
};
struct NotInstalledThere {
    std::string tool;
    std::string year;
};
struct NothingRemoved {  // one item could not go: none did
    std::string tool;
    std::string year;
};
struct DeletingData {};
struct DataInUse {  // the data folders stay while a version still holds the tool
    std::string tool;
    std::vector<int> years;
};
struct DataFolderDeleted {
    std::string item;
};
struct DataFolderNotFound {
    std::string item;
};
struct DataFolderDeleteFailed {
    std::string item;
    std::string why;
};

// A change of one version that did not go through, and what it left.
struct NotPutBack {  // its undo failed too: the next run finishes undoing it
    std::string year;
};
struct StagingLeft {  // a staging or temporary folder could not be deleted
    std::string folder;
};

// A tool installed from its archive.
struct NoArchiveNamed {  // the tool list names no rbz_file for it
    std::string tool;
};
struct InstallStarted {
    std::string tool;
    std::string version;
};
struct DownloadingPlugin {
    std::string file;
};
struct PluginDownloaded {};
struct DeletingOldPlugins {};
struct ReservedNameSkipped {  // an archive's item named like the program's staging folders
    std::string item;
    std::string prefix;
};
struct KeptFolderNameSkipped {  // an archive's item named like the folder of kept versions
    std::string item;
    std::string name;
};
struct EmptyArchive {  // nothing outside its data folders: nothing is deleted
    std::string tool;
};
struct NoOldPlugins {};
struct OldPluginDeleted {
    std::string year;
    std::string item;
    bool folder = false;
};
struct CopyingPlugins {};
struct CopyFailed {
    std::string year;
    std::string item;
    std::string why;
};
struct KeepsPreviousFiles {  // nothing was changed there
    std::string year;
};
struct NothingCopied {};
struct PluginsCopied {};
struct PartlyInPlace {  // the new files are in place in some chosen versions only
    size_t made = 0;
    size_t of = 0;
};
struct NotAsSignedDetail {  // what did not match, below the refusal's line
    std::string file;
    std::string detail;
};
struct DownloadRefused {  // the server refused the archive with an HTTP status
    std::string file;
    long status = 0;
};
struct InstallFailed {  // any other failure of the tool's installation
    std::string tool;
    std::string why;
};
// A temporary folder of a tool's archive or of the data package, deleted after use.
struct TempCleaned {
    bool data = false;
};
struct TempCleanFailed {
    bool data = false;
    std::string why;
};

// A batch's own lines, of its kind.
struct BatchStarted {
    BatchKind kind = BatchKind::installation;
};
struct VersionsChosen {
    std::vector<int> years;
};
struct WaitingForOther {  // another batch holds the folders
    double minutes = 0;   // for how long at the most
};
struct GaveUpWaiting {};
struct ToolNotFound {
    std::string id;
};
struct PluginsStarted {};
struct NeedsNewerSketchUp {  // a chosen version outside the tool's range
    std::string tool;
    int year = 0;
    std::optional<int> min;  // the versions it needs: from min, up to max, or both
    std::optional<int> max;
};
struct NeedsDataPackage {  // the shared data is not in place, and the tool needs it
    std::string tool;
};
struct ToolFailed {
    BatchKind kind = BatchKind::installation;
    std::string tool;
};
struct CriticalFailure {
    BatchKind kind = BatchKind::installation;
    std::string why;
};
struct FinishedDespiteCancel {};  // the cancel came after the last safe point
struct CancelledAt {
    BatchKind kind = BatchKind::installation;
    std::optional<std::string> tool;  // the tool it stopped in, if any
    bool had_files = true;            // that tool had files of its own there (it keeps them)
    int left = 0;                     // the tools after it
};
struct Separator {
    bool opening = false;  // the first of the two, after an empty line
};
struct CancelledSummary {
    BatchKind kind = BatchKind::installation;
    int success = 0;
    int total = 0;
};
struct NothingToRemove {
    int count = 0;
};
struct AllDone {
    BatchKind kind = BatchKind::installation;
};
struct FinishedWithErrors {
    BatchKind kind = BatchKind::installation;
    int success = 0;
    int total = 0;
};

// What earlier runs left, put in order before a batch, and the repair.
struct LeftAlone {  // put there after an interrupted change, which is not undone over it
    std::string item;
    std::optional<int> year;  // the Plugins folder of that version; none: the data folder
};
struct ChangeDiscarded {      // an unfinished change that had changed nothing
    std::optional<int> year;  // the Plugins folder of that version; none: the data folder
};
struct ChangeUndone {
    std::optional<int> year;  // the Plugins folder of that version; none: the data folder
};
struct ChangeFinished {
    std::optional<int> year;  // the Plugins folder of that version; none: the data folder
};
struct CleanUpFailed {
    std::optional<int> year;  // the Plugins folder of that version; none: the data folder
    std::string why;
};
struct TempFoldersRemoved {
    size_t count = 0;
};
struct RepairStarted {};
struct RepairWaiting {  // another batch holds the folders
};
struct StillNeedsAttention {
    int year = 0;
    std::string staging;
};
struct RepairDone {
    bool anything = false;  // something was left unfinished, and is in order now
};
struct RepairFailed {
    std::string why;
};

// A tool rolled back to the version kept.
struct RollbackStarted {
    std::string tool;
    std::string from;  // the versions, when a chosen version keeps one; empty otherwise
    std::string to;
};
struct KeptUnusable {
    std::string tool;
    std::string year;
    std::string why;
};
struct NothingKept {
    std::string tool;
    std::string year;
};
struct KeptNotAsKept {  // planted or changed since this program kept it: never put back
    std::string tool;
    std::string year;
    std::string version;
};
struct RollbackFailed {
    std::string year;
    std::string item;
    std::string why;
};
struct KeepsVersion {  // nothing was changed there
    std::string year;
    std::string version;
};
struct RolledBack {
    std::string tool;
    std::string year;
    std::string version;
};
struct KeptForRollback {  // the version that was in place, kept in its turn
    std::string version;
    std::string year;
};
struct KeepFailed {
    std::string version;
    std::string year;
    std::string why;
};

// The shared data package.
struct DataStarted {};
struct DataDownloading {
    std::string file;
};
struct DataDownloaded {};
struct DataRefused {  // the server refused it with an HTTP status
    std::string file;
    long status = 0;
};
struct DataFailed {  // any other failure of its download or its unpacking
    std::string file;
    std::string why;
};
struct DataSkipped {};
struct DataFolderMissing {  // the package holds no such folder
    std::string folder;
};
struct DataDeleting {
    std::string folder;
};
struct DataDeleteFailed {
    std::string why;
};
struct DataCopying {};
struct DataCopyFailed {
    std::string why;
};
struct DataKept {};  // the previous data folder stays as it was
struct DataOldDeleted {};
struct DataOldMissing {};
struct DataCopied {
    std::string folder;
};

// A batch's end, for its closing dialog: not a line of the log.
struct BatchEnded {
    BatchKind kind = BatchKind::installation;
    BatchEnding ending = BatchEnding::no_catalog;
    int succeeded = 0;
    int total = 0;
    int nothing = 0;  // a removal's tools that were not there: neither done nor failed
};

// A tool of a batch that failed, for the closing dialog's list and the command line: why, and
// what each chosen version holds now. Not a line of the log.
struct FailedTool {
    enum class Reason {
        failed,          // its installation, removal or rollback failed
        not_as_signed,   // its download is not what the maker signed
        refused,         // the server refused its download with http_status
        broke_off,       // its download broke off after `received` bytes
        not_downloaded,  // its download could not be made
    };
    // Versions that hold the whole tool at one version.
    struct Held {
        std::vector<int> years;
        std::optional<std::string> version;  // none: a version the record does not know
        bool current = false;                // the tool list's version
    };
    BatchKind kind = BatchKind::installation;
    std::string tool;
    Reason reason = Reason::failed;
    long http_status = 0;
    uint64_t received = 0;
    std::vector<Held> held;    // in the order of the versions first met
    std::vector<int> partial;  // versions that hold only part of it
};

}  // namespace engine::events

namespace engine {

using Event = std::variant<
    events::DownloadNoted, events::DownloadNotAsSigned, events::NameRefused, events::NameIsOwnItem,
    events::NameThroughLink, events::HeldOpen, events::UnfinishedChange, events::DeleteFailed,
    events::RemovalStarted, events::FromRecord, events::DeletingPlugins, events::NoPluginsNamed,
    events::PluginsFolderMissing, events::PluginDeleted, events::PluginNotFound,
    events::KeptVersionDeleted, events::NotInstalledThere, events::NothingRemoved,
    events::DeletingData, events::DataInUse, events::DataFolderDeleted, events::DataFolderNotFound,
    events::DataFolderDeleteFailed, events::NotPutBack, events::StagingLeft, events::NoArchiveNamed,
    events::InstallStarted, events::DownloadingPlugin, events::PluginDownloaded,
    events::DeletingOldPlugins, events::ReservedNameSkipped, events::KeptFolderNameSkipped,
    events::EmptyArchive, events::NoOldPlugins, events::OldPluginDeleted, events::CopyingPlugins,
    events::CopyFailed, events::KeepsPreviousFiles, events::NothingCopied, events::PluginsCopied,
    events::PartlyInPlace, events::NotAsSignedDetail, events::DownloadRefused,
    events::InstallFailed, events::TempCleaned, events::TempCleanFailed, events::BatchStarted,
    events::VersionsChosen, events::WaitingForOther, events::GaveUpWaiting, events::ToolNotFound,
    events::PluginsStarted, events::NeedsNewerSketchUp, events::NeedsDataPackage,
    events::ToolFailed, events::CriticalFailure, events::FinishedDespiteCancel, events::CancelledAt,
    events::Separator, events::CancelledSummary, events::NothingToRemove, events::AllDone,
    events::FinishedWithErrors, events::LeftAlone, events::ChangeDiscarded, events::ChangeUndone,
    events::ChangeFinished, events::CleanUpFailed, events::TempFoldersRemoved,
    events::RepairStarted, events::RepairWaiting, events::StillNeedsAttention, events::RepairDone,
    events::RepairFailed, events::RollbackStarted, events::KeptUnusable, events::NothingKept,
    events::KeptNotAsKept, events::RollbackFailed, events::KeepsVersion, events::RolledBack,
    events::KeptForRollback, events::KeepFailed, events::DataStarted, events::DataDownloading,
    events::DataDownloaded, events::DataRefused, events::DataFailed, events::DataSkipped,
    events::DataFolderMissing, events::DataDeleting, events::DataDeleteFailed, events::DataCopying,
    events::DataCopyFailed, events::DataKept, events::DataOldDeleted, events::DataOldMissing,
    events::DataCopied>;

// The log sink: engine operations tell every step through it, as an event; its host words it
// (engine::english gives the program's English line and its kind). In the window it ends in the
// bridge's send_log; kelvora-tools prints the lines. Any thread.
using LogFunc = std::function<void(const Event& event)>;

}  // namespace engine
