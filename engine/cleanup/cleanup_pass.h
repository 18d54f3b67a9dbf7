#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/json.h"
#include "engine/basics/log.h"
#include "engine/files/beneath.h"
#include "engine/words/events.h"

// What the installation's and the removal's passes over the "plugins" and "data_docs" names
// share.
namespace engine {

// The line for a name that breaks the cleanup-name rule. `where` is the year, or "AppData";
// `folder` says which folder the name must stay inside ("the Plugins folder").
std::string refused_name_line(const std::string& where, const std::string& item,
                              const std::string& folder = "the Plugins folder");

// Whether a cleanup name reaches one of the program's own items, which the catalog can neither
// delete nor replace: a staging folder in any folder, and in the data folder its log files, its
// record, its lock and the window's settings. Letter case is ignored, as Windows ignores it.
bool is_own_item(const std::vector<std::string>& components, bool in_data_folder);

// The line for such a name: nothing is deleted for it.
std::string own_item_line(const std::string& where, const std::string& item);

// One "plugins" or "data_docs" name of a tool, read once: as log lines show it, and whether it
// may be acted on at all. Where it leads is looked at in each folder.
struct CleanupName {
    enum class Kind { usable, refused, own_item };
    std::string item{};
    Kind kind = Kind::usable;
    std::vector<std::string> components{};  // of a usable name
    bool in_data_folder = false;            // read for the data folder
};

// The names, in order; in the data folder (in_data_folder) the program's own files are refused
// too.
std::vector<CleanupName> read_cleanup_names(const std::vector<catalog::Json>& names,
                                            bool in_data_folder);

// What a usable name gives in a folder, looked at before anything is changed: nothing, a link on
// the way, an item that cannot go whole (and why), or one that can.
struct NameInFolder {
    enum class State { missing, through_link, blocked, removable };
    State state = State::missing;
    std::string why{};    // of a blocked one
    bool folder = false;  // of a removable one
};

// Whether the item that a name's first component opens in base is one of the program's own items
// there under another name (Windows gives each a short name, "KELVOR~1"): told by the items'
// identities, which no name can fake. Never throws.
bool is_own_item_by_identity(const platform::Handle& base, const CleanupName& name);

// Looks the name up below the folder open as `base`, never through a link; with must_be_folder
// only a folder can go. The one look at a name that the installation, the removal and the data
// package share. Throws FileError when a folder on the way cannot be read.
NameInFolder look_at(const platform::Handle& base, const CleanupName& name,
                     bool must_be_folder = false);

// The line that refuses a name that is not usable, for `where` (the year, or "AppData"); nothing
// for a usable one.
std::optional<std::string> refusal_line(const CleanupName& name, const std::string& where,
                                        const std::string& folder = "the Plugins folder");
// The same as an event, for the rooms that tell events.
std::optional<Event> refusal_event(const CleanupName& name, const std::string& where,
                                   const std::string& folder = "the Plugins folder");

// The line for a name that leads through a symbolic link: nothing is deleted for it.
std::string through_link_line(const std::string& where, const std::string& item);

// The line for an item that another program holds open (a running SketchUp), so that it could not
// be moved; `year` is the SketchUp version.
std::string held_open_line(const std::string& year, const std::string& item);

// The line for a version skipped because an earlier run's change in its Plugins folder (the
// staging folder at `staging`) could not be finished or undone yet; `year` is the SketchUp version.
std::string unfinished_change_line(const std::string& year, const std::filesystem::path& staging);

// The line for a name whose item could not be deleted; `where` is the year.
std::string delete_error_line(const std::string& where, const std::string& item,
                              const std::string& error);

// Why an item that a cleanup name gives cannot be moved aside whole, or nothing: a link to a
// folder is never followed, and a folder must be deletable all through. With must_be_folder, a
// file or link is refused too.
std::optional<std::string> cannot_remove(const Found& found, const std::string& item,
                                         bool must_be_folder = false);

// Deletes a temporary folder tree (the data package's, with data) and tells that it did, or why
// not. Never throws.
void delete_temp_and_log(const std::filesystem::path& folder, const LogFunc& log_func, bool data);

}  // namespace engine
