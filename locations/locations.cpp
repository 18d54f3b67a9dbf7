#include "locations/locations.h"

#include <algorithm>
#include <set>

#include "kelvora/build_info.h"
#include "locations/digits.h"
#include "platform/utf8_path.h"

namespace locations {

namespace {

constexpr std::string_view install_prefix = "SketchUp ";
// The roaming application data below a profile, where each SketchUp keeps its Plugins folder.
const fs::path roaming_in_profile = fs::path("AppData") / "Roaming";

std::optional<std::string> non_empty(const Environment& env, const std::string& name) {
    auto value = env(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// The Wine prefix: WINEPREFIX, or ~/.wine; nothing when neither can be found.
std::optional<fs::path> find_wine_prefix(const Environment& env) {
    if (auto prefix = non_empty(env, "WINEPREFIX")) {
        return platform::path_of(*prefix);
    }
    auto home = non_empty(env, "HOME");
    if (!home) {
        home = platform::account_home();
        if (!home) {
            return std::nullopt;
        }
    }
    return platform::path_of(*home) / ".wine";
}

fs::path wine_prefix(const Environment& env) {
    if (auto prefix = find_wine_prefix(env)) {
        return *prefix;
    }
    throw Error("The home folder cannot be determined: HOME is not set.");
}

// The Windows drive of a Wine profile folder (".../drive_c/users/NAME"), when it is one.
std::optional<fs::path> wine_drive_of(const fs::path& profile) {
    const fs::path users = profile.parent_path();
    if (users.filename() == "users" && users.parent_path().filename() == "drive_c") {
        return users.parent_path();
    }
    return std::nullopt;
}

std::string user_name(const Environment& env) {
    if (auto name = non_empty(env, "USER")) {
        return *name;
    }
    if (auto name = platform::account_name()) {
        return *name;
    }
    throw Error("The user name cannot be determined: USER is not set.");
}

}  // namespace

Environment process_environment() {
    return platform::environment_variable;
}

const std::vector<int>& supported_versions() {
    static const std::vector<int> years = [] {
        std::vector<int> all;
        for (int year = KELVORA_FIRST_YEAR; year <= KELVORA_LAST_YEAR; ++year) {
            all.push_back(year);
        }
        return all;
    }();
    return years;
}

Locations from_environment(const Environment& env, const platform::KnownFolders& known) {
    Locations where;
    where.sketchup_versions = supported_versions();

    if (auto profile = non_empty(env, "USERPROFILE")) {
        where.user_home = platform::path_of(*profile);
    } else if (auto home_path = non_empty(env, "HOMEPATH")) {
        where.user_home = platform::path_of(env("HOMEDRIVE").value_or("") + *home_path);
    } else if (known.profile) {
        where.user_home = *known.profile;
    } else {
        where.user_home =
            wine_prefix(env) / "drive_c" / "users" / platform::path_of(user_name(env));
    }

    fs::path appdata = where.user_home / roaming_in_profile;
    if (auto value = non_empty(env, "APPDATA")) {
        appdata = platform::path_of(*value);
    } else if (known.roaming_appdata) {
        appdata = *known.roaming_appdata;
    }
    where.appdata_kelvora_dir = appdata / "Kelvora Tools";

    if (auto value = env("PROGRAMFILES")) {
        where.program_files = platform::path_of(*value);
    } else if (known.program_files) {
        where.program_files = known.program_files;
    }
    if (where.program_files && !where.program_files->empty()) {
        where.sketchup_install_base = *where.program_files / "SketchUp";
    } else if (auto prefix = non_empty(env, "WINEPREFIX")) {
        where.sketchup_install_base =
            platform::path_of(*prefix) / "drive_c" / "Program Files" / "SketchUp";
    } else if (auto drive = wine_drive_of(where.user_home)) {
        // The profile lies on the Wine prefix's drive C:, and so does Program Files.
        where.sketchup_install_base = *drive / "Program Files" / "SketchUp";
    } else if (auto prefix = find_wine_prefix(env)) {
        where.sketchup_install_base = *prefix / "drive_c" / "Program Files" / "SketchUp";
    } else {
        // Nothing tells where programs are: the Windows default, which finds no version here.
        where.sketchup_install_base = "C:\\Program Files\\SketchUp";
    }
    return where;
}

std::vector<int> get_installed_sketchup_versions(const Locations& where) {
    std::set<int> years;
    // A folder that cannot be read (no permission on the way, a link loop, a file) holds no
    // version that can be used: it counts as none, never as a failure of the query.
    std::error_code error;
    for (fs::directory_iterator it(where.sketchup_install_base, error), end; !error && it != end;
         it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = platform::utf8_of(entry.path().filename());
        if (!name.starts_with(install_prefix)) {
            continue;
        }
        auto year = decimal_digits_value(std::string_view(name).substr(install_prefix.size()));
        if (!year ||
            std::ranges::find(where.sketchup_versions, *year) == where.sketchup_versions.end()) {
            continue;
        }
        std::error_code ignored;
        if (fs::is_directory(entry.path(), ignored)) {
            years.insert(*year);
        }
    }
    return {years.begin(), years.end()};
}

fs::path get_sketchup_plugins_path(const Locations& where, int year) {
    return where.user_home / roaming_in_profile / "SketchUp" /
           ("SketchUp " + std::to_string(year)) / "SketchUp" / "Plugins";
}

nlohmann::ordered_json get_available_versions(const Locations& where) {
    const std::vector<int> installed = get_installed_sketchup_versions(where);
    auto records = nlohmann::ordered_json::array();
    for (int year : where.sketchup_versions) {
        // Where the program looked, so that a person can tell why a version is missing: the
        // Plugins folder (which only that SketchUp makes, at its first start) and the folder its
        // program is looked for in.
        const fs::path plugins = get_sketchup_plugins_path(where, year);
        std::error_code ignored;
        records.push_back(nlohmann::ordered_json{
            {"year", year},
            {"is_installed", std::ranges::binary_search(installed, year)},
            {"plugins_found", fs::is_directory(plugins, ignored)},
            {"plugins_folder", platform::utf8_of(plugins)},
            {"install_folder", platform::utf8_of(where.sketchup_install_base)}});
    }
    return records;
}

}  // namespace locations
