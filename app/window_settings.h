#pragma once

#include <filesystem>

// What the window keeps between runs, in the per-user data folder (window.json): the page's zoom
// level. A file that is missing, broken or of another shape counts as the defaults.
namespace bridge {

// The zoom level kept, or 1. Never throws. Any thread.
double read_zoom(const std::filesystem::path& data_folder);

// Keeps the zoom level: written beside the file and renamed over it, so that a file is always
// whole. Never throws: a zoom level that cannot be kept is no failure of the program. UI thread.
void keep_zoom(const std::filesystem::path& data_folder, double zoom);

}  // namespace bridge
