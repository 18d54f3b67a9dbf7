#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "engine/descriptor.h"
#include "engine/file_ops.h"
#include "engine/settings.h"

// Changing a folder that holds a user's working installation (a Plugins folder, the data
// folder) all or nothing. New items are first copied into a staging folder inside it, on the same
// file system, so that nothing of the user's is touched while the slow part runs. Then old items
// are moved aside into the staging folder and the new ones put in place, by renames only, under a
// journal written before the first of them: a failing rename undoes those made before it, and a
// run killed at any moment leaves a staging folder that the next run finishes or undoes. One
// thread per change.
namespace engine {

namespace fs = std::filesystem;

// Every staging folder's name begins with this; nothing else of the program's has such a name.
inline constexpr std::string_view STAGING_PREFIX = ".kelvora-staging-";

// A failed change. When undone() the folder is exactly as it was before; otherwise an undo
// failed too, and the staging folder with its journal stays for the next run to undo.
class ChangeError : public FileError {
  public:
    ChangeError(const std::string& what, std::string item, bool undone, bool moving_aside = false)
        : FileError(what), item_(std::move(item)), undone_(undone), moving_aside_(moving_aside) {}
    // The name of the item whose move failed, as the folder knows it ("sub/victim").
    const std::string& item() const { return item_; }
    bool undone() const { return undone_; }
    // Whether it was an old item being moved aside (rather than a new one put in place).
    bool moving_aside() const { return moving_aside_; }

  private:
    std::string item_;
    bool undone_;
    bool moving_aside_;
};

class FolderChange {
  public:
    // Makes a new staging folder inside base. Throws FileError.
    FolderChange(const fs::path& base, StepHook hook);
    // Deletes the staging folder unless it must stay for the next run; never throws.
    ~FolderChange();
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    // The folder being changed, open.
    int base() const { return base_.get(); }
    const fs::path& staging_path() const { return staging_path_; }

    // Copies a file or a folder tree into the staging folder under name: written under its final
    // name only there. Throws FileError, or http::Cancelled once *cancel is set.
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
    bool has_moves() const { return !moves_.empty(); }

    // Writes the journal of the planned moves and starts flushing it to the disk, which commit()
    // waits for; no move may be planned afterwards. Best called before staging, which then goes
    // on while the disk writes. Throws FileError.
    void write_plan();

    // Makes the planned moves in order (writing the journal first if write_plan() was not
    // called), each a rename that never replaces anything. A failing move undoes the ones made
    // before it, in reverse, and throws ChangeError. Once it returns, the change is made.
    void commit();

    // After commit(): deletes the item moved aside at place; a failure inside a folder names the
    // item from shown_name on. Throws FileError.
    void delete_aside(size_t place, const std::string& shown_name);

    // After commit(): deletes the staging folder and what is left in it. Throws FileError; the
    // staging folder then stays, marked done, and the next run deletes it.
    void finish();

  private:
    enum class Area { base, fresh, trash };
    struct Place {
        Area area;
        std::vector<std::string> components;
    };
    struct Move {
        Place from;
        Place to;
    };
    friend struct ChangeRecovery;

    void step(const char* name) const;
    int area(Area which) const;
    void write_journal();
    // Waits until the journal is on the disk. Throws FileError when it could not be flushed.
    void await_journal();
    void undo(size_t count);

    StepHook hook_;
    Descriptor base_;
    fs::path staging_path_;
    Descriptor staging_, fresh_, trash_;
    std::vector<Move> moves_;
    size_t aside_count_ = 0;
    bool journal_written_ = false;
    bool keep_ = false;  // the staging folder must stay for the next run
    // The journal, while it is flushed to the disk beside the staging; last, so that the flush
    // has ended before any descriptor it uses is closed.
    Descriptor journal_;
    std::future<int> journal_flush_;
};

// What the next run did with a staging folder that an earlier run left behind.
enum class Recovery {
    discarded,  // no journal: nothing of the user's had been touched; the staging folder went
    undone,     // the journal's moves were undone: the folder holds its previous items again
    finished,   // the change had been made: what was left of it was deleted
};

// The staging folders left in base by earlier runs (names only; no link is followed).
std::vector<std::string> leftover_changes(const fs::path& base);

// Finishes or undoes the change that the staging folder `name` in base stands for, and deletes
// the staging folder. Throws FileError when it cannot; the staging folder then stays.
Recovery recover_change(const fs::path& base, const std::string& name);

}  // namespace engine
