#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

// Finding items below a folder that the program owns, by names that come from the catalog or
// from an earlier run, one component at a time and never through a symbolic link, so that no
// name can reach outside the folder it is meant for. Any thread.
namespace engine {

// A relative name split into its components; empty pieces (doubled or trailing separators) are
// dropped. The catalog's names are written for Windows, so "\" separates as "/" does.
std::vector<std::string> name_components(const std::string& name);

// Components joined by "/", as the program names an item below a folder: "sub/victim".
std::string joined_path(const std::vector<std::string>& components);

// Whether the item at path lies at or below the one at folder, both split as above.
bool lies_within(const std::vector<std::string>& path, const std::vector<std::string>& folder);

// Opens a folder by its own path (which may lead through links: it is the user's own setup), for
// looking items up below it. Throws FileError.
platform::Handle open_folder(const std::filesystem::path& folder);

// What a look-up found.
struct Found {
    enum State {
        missing,       // nothing of that name (or a component on the way is missing or no folder)
        present,       // the last component is there; parent is open and info describes it
        through_link,  // a component on the way is a symbolic link: refused, nothing looked at
    };
    State state = missing;
    platform::Handle parent;  // the folder that holds the item, when present
    std::string name;         // the last component
    platform::ItemInfo info;  // of the item itself, links not followed

    bool is_link() const { return info.kind == platform::ItemKind::link; }
    bool is_folder() const { return info.kind == platform::ItemKind::folder; }
    // A link whose target is a folder: never followed, never deleted.
    bool is_link_to_folder() const { return is_link() && info.leads_to_folder; }
};

// Opens the folder at components below base (base itself for none), never through a link; an
// empty descriptor when it is missing, is no folder or lies behind a link. Throws FileError for
// other failures.
platform::Handle open_folder_beneath(const platform::Handle& base,
                                     const std::vector<std::string>& components);

// How the folders on the way are opened: all at once where the system can refuse every link on
// the way itself (openat2 on Linux), or one component at a time (the way taken elsewhere; tests
// choose it to try both).
enum class Resolution { openat2_where_available, per_component };

// Looks components up below the folder open as base, opening every folder on the way without
// following a link. Throws FileError for a failure other than a missing item.
Found look_up_beneath(const platform::Handle& base, const std::vector<std::string>& components,
                      Resolution how = Resolution::openat2_where_available);

}  // namespace engine
