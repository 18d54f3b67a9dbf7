/*
 * Checks how decimal digit strings are parsed and how the SketchUp and Kelvora Tools folders are
 * formed from environment variables, known folders or a Wine prefix. The locations tests hand
 * from_environment a made-up environment built by env_of, some also a KnownFolders value, and
 * compare the fields of the Locations that comes back. The path tests use names that need not
 * exist, while the detection tests point the variables at temporary folders and ask again as the
 * disk changes.
 */
#include <gtest/gtest.h>

#include <map>

#include "locations/digits.h"
#include "locations/locations.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"

namespace {

using locations::Locations;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The map is captured by value, so the returned function keeps working after the caller's
// temporary is gone. A name missing from the map gives nullopt, while a name mapped to "" gives an
// empty string, so a test can tell an unset variable from an empty one.
locations::Environment env_of(std::map<std::string, std::string> vars) {
    return [vars](const std::string& name) -> std::optional<std::string> {
        auto found = vars.find(name);
        if (found == vars.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// A leading zero is allowed, so "02023" gives 2023, but one character that is not a decimal digit,
// a space or a sign included, refuses the whole text. Thirty nines are refused because the value
// does not fit an int. The \xff literal is split since the escape would otherwise take the 23
// after it as more hex digits.
TEST(DecimalDigits, AcceptsDigitsOfEveryScriptAndNothingElse) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"2024", 2024},
        {"02023", 2023},
        {"\u0662\u0660\u0662\u0663", 2023},  // Arabic-Indic
        {"\uff12\uff10\uff12\uff14", 2024},  // fullwidth
        {"\u0968\u0966\u0968\u0966", 2020},  // Devanagari
        {"", std::nullopt},
        {"2023 ", std::nullopt},
        {" 2023", std::nullopt},
        {"+2023", std::nullopt},
        {"2023.0", std::nullopt},
        {"\u00b2", std::nullopt},  // superscript two is a digit but not a decimal digit
        {"\u2167", std::nullopt},  // Roman numeral eight
        {"20\xff"
         "23",
         std::nullopt},
        {std::string(30, '9'), std::nullopt},
        {"\U0001D7D0\U0001D7CE", 20},         // mathematical bold, four bytes each
        {"2\xc0\xb2", std::nullopt},          // an overlong "2"
        {"2\xed\xa0\x80", std::nullopt},      // a surrogate
        {"2\xe2\x82", std::nullopt},          // cut short
        {"2\xf4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(locations::decimal_digits_value(text), expected) << text;
    }
}

TEST(Locations, FormsWindowsLocationsFromTheEnvironment) {
    auto where = locations::from_environment(
        env_of({{"USERPROFILE", "/h/example"}, {"APPDATA", "/roam"}, {"PROGRAMFILES", "/apps"}}));
    EXPECT_EQ(where.user_home, "/h/example");
    EXPECT_EQ(where.appdata_kelvora_dir, "/roam/Kelvora Tools");
    EXPECT_EQ(where.sketchup_install_base, "/apps/SketchUp");
    EXPECT_EQ(where.sketchup_versions,
              (std::vector<int>{2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026}));
    // The Plugins folder comes from the home folder, never from APPDATA, for any year.
    EXPECT_EQ(locations::get_sketchup_plugins_path(where, 2024),
              "/h/example/AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    // 2030 is not in sketchup_versions, yet its path is still formed: the year goes into the path
    // without a check against that list.
    EXPECT_EQ(locations::get_sketchup_plugins_path(where, 2030),
              "/h/example/AppData/Roaming/SketchUp/SketchUp 2030/SketchUp/Plugins");
}

TEST(Locations, TheWinePrefixSuppliesWhatIsUnset) {
    // No known folders, as on Linux: the Wine prefix tells.
    const platform::KnownFolders none;
    auto where =
        locations::from_environment(env_of({{"HOME", "/home/ann"}, {"USER", "ann"}}), none);
    EXPECT_EQ(where.user_home, "/home/ann/.wine/drive_c/users/ann");
    EXPECT_EQ(where.appdata_kelvora_dir,
              "/home/ann/.wine/drive_c/users/ann/AppData/Roaming/Kelvora Tools");
    // program_files stays empty when neither a variable nor a known folder gives it. The install
    // base still falls back to Program Files in the prefix.
    EXPECT_FALSE(where.program_files);
    EXPECT_EQ(where.sketchup_install_base, "/home/ann/.wine/drive_c/Program Files/SketchUp");

    where = locations::from_environment(
        env_of({{"WINEPREFIX", "/w"}, {"USER", "bo"}, {"PROGRAMFILES", ""}, {"APPDATA", ""}}),
        none);
    // WINEPREFIX takes the place of HOME/.wine, so no HOME is needed. The empty PROGRAMFILES and
    // APPDATA count as unset and fall back to the prefix too.
    EXPECT_EQ(where.user_home, "/w/drive_c/users/bo");
    EXPECT_EQ(where.appdata_kelvora_dir, "/w/drive_c/users/bo/AppData/Roaming/Kelvora Tools");
    EXPECT_EQ(where.sketchup_install_base, "/w/drive_c/Program Files/SketchUp");

    where =
        locations::from_environment(env_of({{"HOMEDRIVE", "/d"}, {"HOMEPATH", "/users/cy"}}), none);
    // The two parts are joined as text. The / operator of std::filesystem would drop /d here,
    // because the second part starts at the root.
    EXPECT_EQ(where.user_home, "/d/users/cy");
}

TEST(Locations, KnownFoldersSupplyWhatTheVariablesLeaveUnset) {
    const platform::KnownFolders known{"/known/profile", "/known/roaming", "/known/programs"};
    auto where = locations::from_environment(env_of({}), known);
    EXPECT_EQ(where.user_home, "/known/profile");
    EXPECT_EQ(where.appdata_kelvora_dir, "/known/roaming/Kelvora Tools");
    EXPECT_EQ(where.sketchup_install_base, "/known/programs/SketchUp");
    // The variables come first.
    where = locations::from_environment(
        env_of({{"USERPROFILE", "/p"}, {"APPDATA", "/a"}, {"PROGRAMFILES", "/f"}}), known);
    EXPECT_EQ(where.user_home, "/p");
    EXPECT_EQ(where.appdata_kelvora_dir, "/a/Kelvora Tools");
    EXPECT_EQ(where.sketchup_install_base, "/f/SketchUp");
}

TEST(Locations, DetectsInstalledVersionsByFolderName) {
    TempDir home;
    const fs::path base = home / "SketchUp";
    const std::string home_text = platform::utf8_of(home.path());
    // The three variables name one temporary folder. The install base is then home/SketchUp, while
    // Plugins folders go under home/AppData/Roaming, so making one kind does not create the other.
    Locations where = locations::from_environment(
        env_of({{"USERPROFILE", home_text}, {"APPDATA", home_text}, {"PROGRAMFILES", home_text}}));
    // Nothing at all: eight records, none installed.
    auto records = locations::get_available_versions(where);
    ASSERT_EQ(records.size(), 8u);
    const std::string install_folder = platform::utf8_of(where.sketchup_install_base);
    // Comparing dumps of ordered_json checks the order of the keys as well as their values.
    // install_folder is the shared base here, not a folder of that year.
    EXPECT_EQ(records.front().dump(),
              nlohmann::ordered_json(
                  {{"year", 2019},
                   {"is_installed", false},
                   {"plugins_found", false},
                   {"plugins_folder",
                    platform::utf8_of(locations::get_sketchup_plugins_path(where, 2019))},
                   {"install_folder", install_folder}})
                  .dump());
    EXPECT_EQ(records.back()["year"], 2026);
    // A Plugins folder is found where that SketchUp made one, whether or not its program is.
    std::filesystem::create_directories(locations::get_sketchup_plugins_path(where, 2026));
    EXPECT_TRUE(locations::get_available_versions(where).back()["plugins_found"].get<bool>());

    // Four names but three years: 02023 and 2023 have the same value, and the Arabic-Indic digits
    // read 2025.
    const std::vector<std::string> counted = {"SketchUp 2019", "SketchUp 02023", "SketchUp 2023",
                                              "SketchUp \u0662\u0660\u0662\u0665"};
    // Refused for a year outside 2019 to 2026, lower case, a missing or doubled space, a trailing
    // word, no digits, a sign, or a number too large. Several contain 2024, so a looser match
    // would show up as 2024 in the result below.
    const std::vector<std::string> not_counted = {
        "SketchUp 2018", "SketchUp 2027",  "sketchup 2024",
        "SketchUp2024",  "SketchUp  2024", "SketchUp 2024 Beta",
        "SketchUp ",     "SketchUp -2024", "SketchUp " + std::string(30, '2')};
    for (const auto& name : counted) {
        fs::create_directories(base / platform::path_of(name));
    }
    for (const auto& name : not_counted) {
        fs::create_directories(base / platform::path_of(name));
    }
    testing_support::write_file(base / "SketchUp 2026", "a file, not a folder");
    // Years come in ascending order, with 2023 once although two folders give it. 2026 is absent
    // although its Plugins folder exists, because the item of that name under the base is a file.
    EXPECT_EQ(locations::get_installed_sketchup_versions(where),
              (std::vector<int>{2019, 2023, 2025}));

    // Detection runs afresh at every call.
    fs::create_directories(base / "SketchUp 2020");
    // The same where is passed again without being rebuilt, and 2020 must now appear in its place
    // by year.
    records = locations::get_available_versions(where);
    std::vector<int> installed;
    for (const auto& record : records) {
        if (record["is_installed"].get<bool>()) {
            installed.push_back(record["year"].get<int>());
        }
    }
    EXPECT_EQ(installed, (std::vector<int>{2019, 2020, 2023, 2025}));
}

TEST(Locations, AnInstallFolderThatCannotBeReadHoldsNoVersion) {
    // A file where the install folder goes, and a link that leads to itself.
    TempDir file_home, loop_home;
    testing_support::write_file(file_home / "SketchUp", "a file where the install folder goes");
    std::error_code no_link;
    // The error_code overload keeps a refused link from throwing. loop_home then has no SketchUp
    // item at all, which must also give no installed version in the loop below.
    fs::create_directory_symlink(loop_home / "SketchUp", loop_home / "SketchUp", no_link);
    for (const TempDir* home : {&file_home, &loop_home}) {
        const std::string home_text = platform::utf8_of(home->path());
        Locations where = locations::from_environment(
            env_of({{"USERPROFILE", home_text}, {"PROGRAMFILES", home_text}}));
        // An unreadable base must neither throw nor shorten the list: eight records still come
        // back.
        const auto records = locations::get_available_versions(where);
        ASSERT_EQ(records.size(), 8u);
        for (const auto& record : records) {
            EXPECT_FALSE(record["is_installed"].get<bool>()) << record.dump();
        }
    }
    // The skip comes after the loop, so the checks on the file have already run and a failure
    // among them is still reported.
    if (no_link) {
        GTEST_SKIP() << "the link that leads to itself cannot be made here (" << no_link.message()
                     << "; Wine makes no links), so only the file was tried";
    }
}

TEST(Locations, ProgramFilesNeedsNoHomeWhenTheProfileIsSet) {
    // Passed empty so that the results rest on the variables alone, not on the folders of the
    // machine running the test.
    const platform::KnownFolders none;
    // The profile lies in a Wine prefix: Program Files is on the same drive, whatever HOME says.
    for (auto vars : std::vector<std::map<std::string, std::string>>{
             {{"USERPROFILE", "/w/drive_c/users/bo"}, {"APPDATA", "/w/drive_c/users/bo/AppData"}},
             {{"USERPROFILE", "/w/drive_c/users/bo"},
              {"APPDATA", "/w/drive_c/users/bo/AppData"},
              {"HOME", "/elsewhere"}}}) {
        // The prefix is the part of the profile before drive_c, here /w. Were HOME used in the
        // second case, the result would start with /elsewhere/.wine.
        EXPECT_EQ(locations::from_environment(env_of(vars), none).sketchup_install_base,
                  "/w/drive_c/Program Files/SketchUp");
    }
    // A profile elsewhere: the prefix of WINEPREFIX, else of HOME.
    EXPECT_EQ(
        locations::from_environment(
            env_of({{"USERPROFILE", "/profile"}, {"WINEPREFIX", "/wp"}, {"HOME", "/home/x"}}), none)
            .sketchup_install_base,
        "/wp/drive_c/Program Files/SketchUp");
    // With no WINEPREFIX, .wine is added to HOME, whereas WINEPREFIX above is used as it stands.
    EXPECT_EQ(locations::from_environment(
                  env_of({{"USERPROFILE", "/profile"}, {"HOME", "/home/x"}}), none)
                  .sketchup_install_base,
              "/home/x/.wine/drive_c/Program Files/SketchUp");
}

}  // namespace
