#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalog/json.h"
#include "engine/basics/cancel.h"
#include "engine/change/change_journal.h"
#include "engine/files/file_ops.h"
#include "platform/files.h"

// Changing a folder that holds a user's working installation (a Plugins folder, the data
// folder) all or nothing. New items are first copied into a staging folder inside it, on the same
// file system, so that nothing of the user's is touched while the slow part runs. Then old items
// are moved aside into the staging folder and the new ones put in place, by renames only, under a
// journal: a failing rename undoes those made before it, and a run killed at any moment leaves a
// staging folder that the next run finishes or undoes. One thread per change.
//
// A staging folder (mode 0700) holds "new/" (the staged items), "trash/" (old items moved aside,
// named 0, 1, ...), and at most these marks:
//   plan.json     the moves, written while staging goes on; never followed by a later run
//   journal.json  the same text, renamed from plan.json once everything staged and the plan are
//                 on the disk: from here on the swap has begun and a later run undoes it
//   done          every move was made: a later run only deletes what is left
// A journal reads, for one old item replaced by a new one:
//   {"moves": [{"from": {"area": "base", "path": ["tool_t"]},
//               "to":   {"area": "trash", "path": ["0"]}, "item": [2049, 1311]},
//              {"from": {"area": "new", "path": ["tool_t"]},
//               "to":   {"area": "base", "path": ["tool_t"]}, "item": [2049, 1407]}]}
// Names in it are %XX-escaped where not printable ASCII. "item" is the moved item's identity (its
// file system and its number there, which a rename keeps): a later run moves back only the item
// that this change moved, never one that took its name since. Journals of earlier versions of
// the program have none.
namespace engine {

namespace fs = std::filesystem;

// Every staging folder's name begins with this; nothing else of the program's has such a name.
inline constexpr std::string_view STAGING_PREFIX = ".kelvora-staging-";
// The folder that keeps the previous versions of tools, one folder per tool, in the folder
// changed (a Plugins folder): on the same file system, so that putting one back is a rename.
// Private like a staging folder; SketchUp loads nothing from a folder of the Plugins folder.
inline constexpr std::string_view KEPT_FOLDER = ".kelvora-kept";
// The description of a kept version in its folder.
inline constexpr std::string_view KEPT_DESCRIPTION = "kept.json";
// Where a kept version's items lie in its folder, named 0, 1, ...
inline constexpr std::string_view KEPT_ITEMS = "items";

// A failed change. When undone() the folder is exactly as it was before; otherwise an undo
// failed too, and the staging folder with its journal stays for the next run to undo.
class ChangeError : public FileError {
  public:
    ChangeError(const std::string& what, std::string item, bool undone, bool moving_aside = false,
                bool held_open = false)
        : FileError(what),
          item_(std::move(item)),
          undone_(undone),
          moving_aside_(moving_aside),
          held_open_(held_open) {}
    // The name of the item whose move failed, as the folder knows it ("sub/victim").
    const std::string& item() const { return item_; }
    bool undone() const { return undone_; }
    // Whether it was an old item being moved aside (rather than a new one put in place).
    bool moving_aside() const { return moving_aside_; }
    // Whether the move failed because another program holds the item open (a running SketchUp).
    bool held_open() const { return held_open_; }

  private:
    std::string item_;
    bool undone_;
    bool moving_aside_;
    bool held_open_;
};

class FolderChange {
  public:
    // Makes a new staging folder inside base. Throws UnfinishedChange when an earlier change of
    // base is unfinished (see unfinished_change), and FileError.
    FolderChange(const fs::path& base, StepHook hook);
    // Deletes the staging folder unless it must stay for the next run; never throws.
    ~FolderChange();
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    // The folder being changed, open.
    const platform::Handle& base() const { return base_; }
    const fs::path& staging_path() const { return staging_path_; }

    // Copies a file or a folder tree into the staging folder under name: written under its final
    // name only there. Throws FileError, or Cancelled once *cancel is set.
    void stage(const fs::path& source, const std::string& name,
               const std::atomic<bool>* cancel = nullptr);
    // As stage(), for a source that nothing needs afterwards: a file or folder on the same file
    // system is moved by one rename instead of copied, and is then gone from source.
    void stage_moving(const fs::path& source, const std::string& name,
                      const std::atomic<bool>* cancel = nullptr);

    // Plans moving the item at components (below the folder) aside. Returns its place among the
    // items moved aside, for delete_aside().
    size_t move_aside(std::vector<std::string> components);
    // Plans putting the staged item name in place, directly in the folder.
    void put_in_place(const std::string& name);
    // Plans putting an item back into the folder at components: one that lies at `within` below
    // the item moved aside at place (a kept version moved aside whole, say). Planned after the
    // move that puts it aside.
    void put_back(size_t place, const std::vector<std::string>& within,
                  std::vector<std::string> components);
    bool has_moves() const { return !moves_.empty(); }
    // What a later run that finishes or undoes this change hands back with its result (see
    // RecoveryResult::note): written into the journal with the moves. Before write_plan().
    void set_note(catalog::Json note) { note_ = std::move(note); }

    // Writes the plan of the moves into the staging folder; no move may be planned afterwards.
    // A later run never follows a plan, so it may be written before staging. Throws FileError.
    void write_plan();

    // Starts writing the staged items to the disk on a thread of its own, so that waiting for
    // the disk overlaps what comes before commit() (the staging of other versions). Nothing may
    // be staged afterwards. commit() waits for it and fails as it failed; without it, commit()
    // writes them itself.
    void start_flush();

    // Waits until the staged items and the plan are on the disk, turns the plan into the journal
    // (writing it first if write_plan() was not called), then makes the planned moves in order,
    // each a rename that never replaces anything. A failing move undoes the ones made before it,
    // in reverse, and throws ChangeError. Once it returns, the change is made and on the disk.
    void commit();

    // After commit(): deletes the item moved aside at place; a failure inside a folder names the
    // item from shown_name on. Throws FileError.
    void delete_aside(size_t place, const std::string& shown_name);

    // After commit(): keeps the old items moved aside at places as one kept version, named slot
    // in the folder's KEPT_FOLDER (made when missing), with the description: items/0, items/1,
    // ... in the order of places. It is built in the staging folder and moved there by one
    // rename, so that it is there whole or not at all; the slot must be free. Throws FileError:
    // the items not yet kept are then deleted with the staging folder.
    void keep_aside(const std::vector<size_t>& places, const std::string& description,
                    const std::string& slot);

    // After commit(): deletes the staging folder and what is left in it. Throws FileError; the
    // staging folder then stays, marked done, and the next run deletes it.
    void finish();

  private:
    using Area = journal::Area;
    using Place = journal::Place;
    using Identity = journal::Identity;
    using Move = journal::Move;
    friend struct ChangeRecovery;

    void step(const char* name) const;
    // Where the item of a planned move's end lies before any move is made.
    Place where_now(const Place& place) const;
    void undo(size_t count);
    void delete_own_staging();
    void wait_for_flush();

    StepHook hook_;
    platform::Handle base_;
    fs::path staging_path_;
    platform::Handle staging_, fresh_, trash_;
    std::vector<Move> moves_;
    catalog::Json note_;
    size_t aside_count_ = 0;
    bool plan_written_ = false;
    bool keep_ = false;  // the staging folder must stay for the next run
    std::thread flushing_;
    std::shared_ptr<std::exception_ptr> flush_failure_;
    bool flush_started_ = false;
};

// What the next run did with a staging folder that an earlier run left behind.
enum class Recovery {
    discarded,  // the swap had not begun: nothing of the user's had been touched; it went
    undone,     // the journal's moves were undone: the folder holds its previous items again
    finished,   // the change had been made: what was left of it was deleted
};

struct RecoveryResult {
    Recovery recovery = Recovery::discarded;
    // Names in the folder that hold an item other than the one the change had put there (work
    // done since): left where they are, and the change's copy of the old item deleted.
    std::vector<std::string> left_alone{};
    // The note of the change's journal (see FolderChange::set_note); null when the staging folder
    // held no journal, that is when nothing of the folder had been changed.
    catalog::Json note{};
};

// The staging folders left in base by earlier runs (names only; no link is followed), the
// newest change first: a later change of an item is undone before an earlier one.
std::vector<std::string> leftover_changes(const fs::path& base);

// The first staging folder in base whose swap began and was neither finished nor undone: the
// folder may hold a mix of old and new items until a run recovers it, and no other change may be
// made there. Nothing when there is none. Only this program's own staging folders count.
std::optional<std::string> unfinished_change(const platform::Handle& base);

// A change refused because an earlier one in the same folder is unfinished.
class UnfinishedChange : public ChangeError {
  public:
    UnfinishedChange(const std::string& what, fs::path staging)
        : ChangeError(what, std::string(), true), staging_(std::move(staging)) {}
    const fs::path& staging() const { return staging_; }

  private:
    fs::path staging_;
};

// Whether a name is one that the program keeps for its staging folders.
bool is_staging_name(std::string_view name);

// Whether a name in a Plugins folder is one of the program's own: a staging folder's, or the
// kept versions' folder (in any case, as Windows finds it). No such item is ever installed or
// named for deletion.
bool is_own_name(std::string_view name);

// Finishes or undoes the change that the staging folder `name` in base stands for, and deletes
// the staging folder; a recovery killed on the way is finished by the next. Only a folder that
// this program made is followed (its own, private), and only a journal whose every name is a plain
// name, read without following a link or waiting. Throws FileError when it cannot, or when the
// folder or its journal fails those checks: the Plugins folder's items are then left untouched
// and the staging folder stays.
// settled, when given, is called with the result once the folder holds the change's old or new
// items and before the staging folder (with its journal and the note) is deleted, so that what it
// does is done again by the next run should this one be killed before it ends.
RecoveryResult recover_change(const fs::path& base, const std::string& name,
                              const StepHook& hook = {},
                              const std::function<void(const RecoveryResult&)>& settled = {});

}  // namespace engine
