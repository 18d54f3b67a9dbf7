/*
 * Resolves lists of name components against an open folder handle, so that a look-up depends on
 * the handle and not on a path that could change underneath it. Both look_up_beneath and
 * open_folder_beneath go through open_path_beneath, which tries one call for the whole path and
 * otherwise walks down folder by folder. Expected outcomes, a missing item or a link on the way,
 * come back as a state or an empty handle; other errors are thrown as FileError.
 */
#include "engine/files/beneath.h"
#include "platform/utf8_path.h"

#include <algorithm>
#include <system_error>

#include "catalog/cleanup_names.h"
#include "engine/files/file_ops.h"

namespace engine {

namespace {

[[noreturn]] void fail(const std::string& what, std::error_code error) {
    throw FileError(what + ": " + error.message());
}

// A name too long for the file system names nothing there, and neither does a path through a
// file.
bool names_nothing(std::error_code error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::filename_too_long;
}

// The folder below base at the given components, opened without following a link anywhere on
// the way. Sets state to through_link or missing and returns an empty handle when it cannot.
platform::Handle open_path_beneath(const platform::Handle& base,
                                   const std::vector<std::string>& components, size_t count,
                                   Resolution how, Found::State& state) {
    std::error_code error;
    // With a count of 0 there is no path to open, so the result is the duplicate of base made
    // further down.
    if (how == Resolution::openat2_where_available && count > 0) {
        platform::Handle folder =
            platform::open_folder_path_beneath(base, components, count, error);
        if (folder) {
            return folder;
        }
        if (error == std::errc::too_many_symbolic_link_levels) {
            state = Found::through_link;
            return {};
        }
        if (names_nothing(error)) {
            state = Found::missing;
            return {};
        }
        // Only function_not_supported falls through to the walk below, which gives the same
        // answers without the single call.
        if (error != std::errc::function_not_supported) {
            std::string path;
            for (size_t i = 0; i < count; ++i) {
                path += (i ? "/" : "") + components[i];
            }
            fail(path, error);
        }
    }
    // The walk replaces its handle at each step, so it starts from a duplicate and leaves the
    // caller's base open.
    platform::Handle folder = platform::duplicate(base, error);
    if (!folder) {
        fail("the folder", error);
    }
    for (size_t i = 0; i < count; ++i) {
        platform::Handle next =
            platform::open_beneath(folder, components[i], platform::Access::folder, error);
        if (!next) {
            // A separate error code keeps the reason the open failed, which the tests below still
            // need. The link test comes before names_nothing because a link refused as
            // not_a_directory would otherwise be reported as missing.
            std::error_code unknown;
            if (error == std::errc::too_many_symbolic_link_levels ||
                platform::info_beneath(folder, components[i], unknown).kind ==
                    platform::ItemKind::link) {
                state = Found::through_link;
                return {};
            }
            if (names_nothing(error)) {
                state = Found::missing;
                return {};
            }
            fail(components[i], error);
        }
        folder = std::move(next);
    }
    return folder;
}

}  // namespace

std::vector<std::string> name_components(const std::string& name) {
    return catalog::cleanup_name_components(name);
}

std::string joined_path(const std::vector<std::string>& components) {
    std::string text;
    for (const std::string& component : components) {
        text += (text.empty() ? "" : "/") + component;
    }
    return text;
}

bool lies_within(const std::vector<std::string>& path, const std::vector<std::string>& folder) {
    // The size test must come first, since std::equal reads as many elements of path as folder
    // has. Whole components are compared: a/b/c lies within a/b, but a/bc does not.
    return folder.size() <= path.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

platform::Handle open_folder(const std::filesystem::path& folder) {
    std::error_code error;
    platform::Handle opened = platform::open_folder(folder, error);
    if (!opened) {
        fail(platform::utf8_of(folder), error);
    }
    return opened;
}

platform::Handle open_folder_beneath(const platform::Handle& base,
                                     const std::vector<std::string>& components) {
    // The state is dropped here: callers get an empty handle for a missing folder and for a link
    // alike.
    Found::State state = Found::present;
    return open_path_beneath(base, components, components.size(),
                             Resolution::openat2_where_available, state);
}

Found look_up_beneath(const platform::Handle& base, const std::vector<std::string>& components,
                      Resolution how) {
    Found found;
    // Without this return, size() - 1 below would wrap around for an empty list.
    if (components.empty()) {
        return found;
    }
    Found::State state = Found::present;
    // For sub/victim this opens sub, and victim is then examined by name inside it; a single
    // component gives a count of 0.
    platform::Handle parent =
        open_path_beneath(base, components, components.size() - 1, how, state);
    if (!parent) {
        found.state = state;
        return found;
    }
    found.name = components.back();
    std::error_code error;
    found.info = platform::info_beneath(parent, found.name, error);
    if (error) {
        if (names_nothing(error)) {
            // The state is still missing here, though the name is already filled in.
            return found;
        }
        fail(found.name, error);
    }
    found.state = Found::present;
    found.parent = std::move(parent);
    return found;
}

}  // namespace engine
