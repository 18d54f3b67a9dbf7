#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/user_folders.h"

// Where SketchUp lives and where the program writes. Formed once at start-up, read-only after.
namespace locations {

namespace fs = std::filesystem;

// Looks up an environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment. Any thread.
Environment process_environment();

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Locations {
    std::vector<int> sketchup_versions;
    fs::path user_home;
    fs::path appdata_kelvora_dir;
    std::optional<fs::path> program_files;
    fs::path sketchup_install_base;
};

// The supported SketchUp years, ascending.
const std::vector<int>& supported_versions();

// Forms the locations from the environment. Where USERPROFILE, APPDATA or PROGRAMFILES is unset,
// the system's known folders supply it (Windows), else the Wine prefix that SketchUp runs in on
// Linux (for PROGRAMFILES, the drive of the profile when USERPROFILE lies in a Wine prefix).
// Throws Error when no home folder can be found. Any thread.
Locations from_environment(const Environment& env,
                           const platform::KnownFolders& known = platform::known_folders());

// The supported years installed under the SketchUp install folder, ascending and distinct. An
// install folder that cannot be read counts as holding none. Any thread.
std::vector<int> get_installed_sketchup_versions(const Locations& where);

// The Plugins folder of any year, supported or not; nothing is tested or created. Any thread.
fs::path get_sketchup_plugins_path(const Locations& where, int year);

// One record for each supported year, detected afresh: {"year", "is_installed", "plugins_found",
// "plugins_folder", "install_folder"}: whether SketchUp of that year is in the install folder,
// whether its Plugins folder exists (only there can anything be installed), and the two folders
// looked at. Any thread.
nlohmann::ordered_json get_available_versions(const Locations& where);

}  // namespace locations
