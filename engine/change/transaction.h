#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/change/folder_change.h"

// One change of a folder as installation, removal, rollback and the data package make it: old
// items moved aside, new ones put in place, the change committed, then each old item deleted or
// kept as a version to roll back to. Whatever fails
// on the way becomes one ChangeFailure, made here for every client; each client then says it in
// its own lines.
namespace engine {

// Why a change of a folder was not made, and what became of the folder.
struct ChangeFailure {
    std::string item;  // the item whose move failed, or the one at hand
    std::string why;
    // The folder is exactly as it was; when false an undo failed too, and the staging folder
    // with its journal stays for the next run to undo.
    bool undone = true;
    bool moving_aside = false;  // an old item was being moved aside
    bool held_open = false;     // another program (a running SketchUp) holds the item open
    // An earlier run's change of the folder is unfinished (its staging folder): nothing was begun.
    std::optional<std::filesystem::path> unfinished{};
};

class Transaction {
  public:
    // Begins the change of base with a staging folder inside it. A failure to begin, named after
    // item_at_hand, is the transaction's failure.
    Transaction(const std::filesystem::path& base, StepHook hook, const std::string& item_at_hand);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool failed() const { return failure_.has_value(); }
    const std::optional<ChangeFailure>& failure() const { return failure_; }

    // Runs one step before the commit on the change (looking at the folder, planning the moves,
    // staging, writing the plan). What it throws becomes the failure, named after item_at_hand
    // unless the failure names its own item; the staging folder then goes. Returns !failed().
    bool prepare(const std::string& item_at_hand, const std::function<void(FolderChange&)>& step);

    // Starts writing the staged items to the disk (see FolderChange::start_flush).
    void start_flush() {
        if (!failed()) {
            change_->start_flush();
        }
    }

    // Makes the planned moves (see FolderChange::commit). Returns whether the change is made;
    // otherwise the failure says why, and whether the folder is as it was.
    bool commit();

    // After commit(): deletes the old item moved aside at place (shown as shown_name). Returns
    // the failure's words, or nothing.
    std::optional<std::string> delete_aside(size_t place, const std::string& shown_name);

    // After commit(): keeps the old items moved aside at places as a kept version (see
    // FolderChange::keep_aside) instead of deleting them. Returns the failure's words, or
    // nothing; the items are then deleted with the staging folder.
    std::optional<std::string> keep_aside(const std::vector<size_t>& places,
                                          const std::string& description, const std::string& slot);

    // After commit(): deletes the staging folder. Returns the failure's words, or nothing; the
    // staging folder then stays, marked done, and the next run deletes it.
    std::optional<std::string> finish();

  private:
    void fail(const std::string& item_at_hand, const std::exception& error);

    std::unique_ptr<FolderChange> change_;
    std::optional<ChangeFailure> failure_;
};

}  // namespace engine
