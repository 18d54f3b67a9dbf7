/*
 * Judges the names a catalog gives for cleanup and words what is told about them.
 * read_cleanup_names() first sorts names by their text alone into usable, refused and own items;
 * look_at() then checks a usable one against an open folder and says whether its item can go.
 * Nothing is deleted on that path: the caller acts on the NameInFolder it gets. The line functions
 * build an event and take its English text, so lines and events share one wording.
 */
#include "engine/cleanup/cleanup_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalog/cleanup_names.h"
#include "engine/basics/data_folder.h"
#include "engine/change/folder_change.h"
#include "engine/files/file_ops.h"
#include "engine/words/english.h"
#include "platform/utf8_path.h"

namespace engine {

std::string refused_name_line(const std::string& where, const std::string& item,
                              const std::string& folder) {
    return english(events::NameRefused{.where = where, .item = item, .folder = folder}).text;
}

// Only the first component counts: {"Foo", "bar.rb"} is judged by "foo", so a path that leads into
// an own folder is caught as well as the folder itself.
bool is_own_item(const std::vector<std::string>& components, bool in_data_folder) {
    if (components.empty()) {
        return false;
    }
    std::string first = components.front();
    // Only A to Z are lowered, whatever the locale; the bytes of other UTF-8 letters pass
    // unchanged. The unsigned char keeps those bytes from turning negative.
    std::ranges::transform(first, first.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (is_own_name(first)) {
        return true;
    }
    // The entries of own_names must be in lower case, since one with a capital would never equal
    // the lowered name.
    return in_data_folder &&
           std::ranges::find(DataFolder::own_names, first) != DataFolder::own_names.end();
}

std::vector<CleanupName> read_cleanup_names(const std::vector<catalog::Json>& names,
                                            bool in_data_folder) {
    std::vector<CleanupName> read;
    read.reserve(names.size());
    for (const catalog::Json& name : names) {
        // Each input gives one entry in the same place, refused ones and duplicates included, so
        // that the caller can tell of every name. The reference is used only until the next
        // emplace_back.
        CleanupName& entry = read.emplace_back();
        entry.item = catalog::display_text(name);
        entry.in_data_folder = in_data_folder;
        if (!catalog::is_valid_cleanup_name(name)) {
            entry.kind = CleanupName::Kind::refused;
            continue;
        }
        entry.components = name_components(entry.item);
        if (is_own_item(entry.components, in_data_folder)) {
            entry.kind = CleanupName::Kind::own_item;
            // Components are left only on usable names, so a caller that skips the kind has no
            // path to act on.
            entry.components.clear();
        }
    }
    return read;
}

// Takes the item that the first component opens, then compares it with each own item listed in
// base. For "KELVOR~1" the listing may show the long name of a staging folder; when both have the
// same device and id, the result is true.
bool is_own_item_by_identity(const platform::Handle& base, const CleanupName& name) {
    if (name.components.empty()) {
        return false;
    }
    // Only a short name has a "~"; the long names of the program's items are refused as names.
    const std::string& first = name.components.front();
    if (first.find('~') == std::string::npos) {
        return false;
    }
    std::error_code error;
    const platform::ItemInfo target = platform::info_beneath(base, first, error);
    if (error) {
        return false;
    }
    for (const std::string& other : platform::list_folder(base, error)) {
        // An entry listed under the very name asked for is no alias, and is_own_item() has already
        // judged that name by its text.
        if (other == first || !is_own_item({other}, name.in_data_folder)) {
            continue;
        }
        std::error_code ignored;
        const platform::ItemInfo own = platform::info_beneath(base, other, ignored);
        // Both must match, because an id is unique only within its device.
        if (!ignored && own.device == target.device && own.id == target.id) {
            return true;
        }
    }
    return false;
}

// The order of the checks decides the answer: a link on the way, then a missing item, then an own
// item under another name, then whatever keeps the item from being removed. Expects a usable name,
// as the other kinds have no components.
NameInFolder look_at(const platform::Handle& base, const CleanupName& name, bool must_be_folder) {
    const Found found = look_up_beneath(base, name.components);
    if (found.state == Found::through_link) {
        return {.state = NameInFolder::State::through_link};
    }
    if (found.state == Found::missing) {
        return {};
    }
    if (is_own_item_by_identity(base, name)) {
        return {.state = NameInFolder::State::blocked,
                .why =
                    "is one of this program's own items under another name; nothing is "
                    "deleted for it"};
    }
    if (auto why = cannot_remove(found, name.item, must_be_folder)) {
        return {.state = NameInFolder::State::blocked, .why = std::move(*why)};
    }
    return {.state = NameInFolder::State::removable, .folder = found.is_folder()};
}

std::optional<Event> refusal_event(const CleanupName& name, const std::string& where,
                                   const std::string& folder) {
    // A usable name falls through to nothing, which callers read as leave to go on. A new Kind
    // needs its own case here, or it would count as usable.
    switch (name.kind) {
        case CleanupName::Kind::refused:
            return events::NameRefused{.where = where, .item = name.item, .folder = folder};
        case CleanupName::Kind::own_item:
            return events::NameIsOwnItem{.where = where, .item = name.item};
        case CleanupName::Kind::usable:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> refusal_line(const CleanupName& name, const std::string& where,
                                        const std::string& folder) {
    if (const auto event = refusal_event(name, where, folder)) {
        return english(*event).text;
    }
    return std::nullopt;
}

std::string own_item_line(const std::string& where, const std::string& item) {
    return english(events::NameIsOwnItem{.where = where, .item = item}).text;
}

std::string through_link_line(const std::string& where, const std::string& item) {
    return english(events::NameThroughLink{.where = where, .item = item}).text;
}

std::string held_open_line(const std::string& year, const std::string& item) {
    return english(events::HeldOpen{.year = year, .item = item}).text;
}

std::string unfinished_change_line(const std::string& year, const std::filesystem::path& staging) {
    return english(events::UnfinishedChange{.year = year, .staging = platform::utf8_of(staging)})
        .text;
}

std::string delete_error_line(const std::string& where, const std::string& item,
                              const std::string& error) {
    return english(events::DeleteFailed{.where = where, .item = item, .why = error}).text;
}

std::optional<std::string> cannot_remove(const Found& found, const std::string& item,
                                         bool must_be_folder) {
    // Tested first and whatever must_be_folder says, so a link to a folder is never taken for the
    // folder it leads to.
    if (found.is_link_to_folder()) {
        return std::string("is a symbolic link; it is neither followed nor deleted");
    }
    // With must_be_folder, a link to a file gets the link's words and a plain file the system's
    // text for ENOTDIR. Without it, both pass as removable.
    if (must_be_folder && !found.is_folder()) {
        return std::string(found.is_link()
                               ? "is a symbolic link; it is neither followed nor deleted"
                               : std::strerror(ENOTDIR));
    }
    // Only a folder needs this look inside. A FileError becomes the reason returned; other
    // exceptions go on to the caller.
    if (found.is_folder()) {
        try {
            check_deletable(found.parent, found.name, platform::path_of(item));
        } catch (const FileError& error) {
            return std::string(error.what());
        }
    }
    return std::nullopt;
}

void delete_temp_and_log(const std::filesystem::path& folder, const LogFunc& log_func, bool data) {
    try {
        // A tree that cannot be deleted is only logged, so a leftover temporary folder does not
        // fail the work that used it.
        delete_tree(folder);
        log_func(events::TempCleaned{.data = data});
    } catch (const std::exception& error) {
        log_func(events::TempCleanFailed{.data = data, .why = error.what()});
    }
}

}  // namespace engine
