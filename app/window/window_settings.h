#pragma once

#include <filesystem>
#include <string>

// What the window keeps between runs, in the per-user data folder (window.json): the page's zoom
// level, and the language the user chose in the page. A file that is missing, broken or of
// another shape counts as the defaults.
namespace bridge {

// The zoom level kept, or 1. Never throws. Any thread.
double read_zoom(const std::filesystem::path& data_folder);

// Keeps the zoom level: written beside the file and renamed over it, so that a file is always
// whole. Never throws: a zoom level that cannot be kept is no failure of the program. UI thread.
void keep_zoom(const std::filesystem::path& data_folder, double zoom);

// The language the user chose in the page, or "" for the system's. Never throws. Any thread.
std::string read_language(const std::filesystem::path& data_folder);

// Keeps the language chosen ("" for the system's), as keep_zoom keeps the zoom, the other
// members as they were. Never throws. Any thread.
void keep_language(const std::filesystem::path& data_folder, const std::string& language);

}  // namespace bridge
