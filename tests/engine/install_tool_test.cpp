#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/json.h"
#include "engine/fetch/archive.h"
#include "engine/tools/install_tool.h"
#include "tests/support/log_recorder.h"
#include "tests/support/sandbox.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using catalog::Json;
using testing_support::read_file;
using testing_support::write_file;
using Lines = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string heading = "info | \n--- Installing Tool T (v1.0) ---";
const std::string downloading = "info | \u27a1\ufe0f Downloading Plugin File: tool_t.rbz...";
const std::string downloaded = "success | \u2705 Plugin downloaded and extracted successfully.";
const std::string deleting = "info | \u27a1\ufe0f Deleting old Plugins...";
const std::string copying = "info | \u27a1\ufe0f Copying new Plugins...";
const std::string copied = "success | \u2705 New Plugins copied successfully.";
const std::string none_copied =
    "info | \u2611\ufe0f No Plugin files/folders copied to the Plugins directory.";
const std::string cleaned = "info | \u2611\ufe0f Plugin temporary directory cleaned up.";
std::string kept(int year) {
    return "error | \u274c Nothing was changed in SketchUp " + std::to_string(year) +
           ": it keeps its previous files.";
}
std::string missing_plugins(int year) {
    return "error | \u274c Warning: SketchUp Plugins directory for " + std::to_string(year) +
           " does not exist. Skipping.";
}

class InstallTool : public ::testing::Test {
  protected:
    InstallTool() : box(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        testing_support::ZipBuilder()
            .file("tool_t.rb", "loader v1")
            .file("tool_t/main.rb", "main v1")
            .file("tool_t/sub/deep.rb", "deep v1")
            .file("tool_t_data/doc.txt", "data travels in the data package")
            .write(box.served() / "tool_t.rbz");
    }

    Json entry(Json plugins = Json::array({"tool_t.rb", "tool_t"})) const {
        return {{"id", "t"},
                {"name", "Tool T"},
                {"version", "1.0"},
                {"rbz_file", "tool_t.rbz"},
                {"cleanup", {{"plugins", plugins}, {"data_docs", {"tool_t_data"}}}}};
    }

    bool install(const Json& tool, const std::vector<int>& years,
                 const engine::Settings& settings) {
        return engine::install_single_tool(catalog::Tool(tool), years, log.sink(), settings);
    }
    bool install(const Json& tool, const std::vector<int>& years) {
        return install(tool, years, box.settings());
    }

    testing_support::Sandbox box;
    testing_support::LogRecorder log;
};

TEST_F(InstallTool, ReplacesTheToolInEveryChosenVersion) {
    const fs::path p24 = box.add_plugins(2024);
    const fs::path p25 = box.add_plugins(2025);
    write_file(p24 / "tool_t.rb", "loader v0");
    write_file(p24 / "tool_t/old_only.rb", "old");
    write_file(p24 / "other_vendor.rb", "not ours");
    Json plugins = {"tool_t.rb", "tool_t", "gone.rb", "../escape", 7};

    EXPECT_TRUE(install(entry(plugins), {2024, 2023, 2025}));
    const std::string refused24 =
        "error | \u274c ERROR: Refusing unsafe cleanup name (2024) ../escape: it must be a "
        "relative path inside the Plugins folder.";
    const std::string refused25 =
        "error | \u274c ERROR: Refusing unsafe cleanup name (2025) ../escape: it must be a "
        "relative path inside the Plugins folder.";
    EXPECT_EQ(log.lines(), (Lines{heading, downloading, downloaded, deleting,
                                  "info | - Deleted old file (2024): tool_t.rb",
                                  "info | - Deleted old directory (2024): tool_t", refused24,
                                  refused24.substr(0, refused24.find("../escape")) + "7" +
                                      refused24.substr(refused24.find(": it must")),
                                  missing_plugins(2023), refused25,
                                  refused25.substr(0, refused25.find("../escape")) + "7" +
                                      refused25.substr(refused25.find(": it must")),
                                  copying, copied, cleaned}));
    for (const fs::path& plugins_dir : {p24, p25}) {
        EXPECT_EQ(read_file(plugins_dir / "tool_t.rb"), "loader v1");
        EXPECT_EQ(read_file(plugins_dir / "tool_t/sub/deep.rb"), "deep v1");
        EXPECT_FALSE(fs::exists(plugins_dir / "tool_t/old_only.rb"));
        EXPECT_FALSE(fs::exists(plugins_dir / "tool_t_data"));
    }
    EXPECT_EQ(read_file(p24 / "other_vendor.rb"), "not ours");
    EXPECT_FALSE(fs::exists(box.plugins(2023)));  // never created here
    EXPECT_TRUE(box.temp_is_empty());
    // The last version takes the extracted items by rename, the others get copies: the same
    // modes and times either way.
    for (const char* item : {"tool_t.rb", "tool_t", "tool_t/sub", "tool_t/sub/deep.rb"}) {
        const auto copied = fs::symlink_status(p24 / item);
        const auto moved = fs::symlink_status(p25 / item);
        EXPECT_EQ(copied.type(), moved.type()) << item;
        EXPECT_EQ(copied.permissions(), moved.permissions()) << item;
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(p24 / item)),
                  std::chrono::floor<std::chrono::seconds>(fs::last_write_time(p25 / item)))
            << item;
    }
}

TEST_F(InstallTool, YearsWithoutPluginsFoldersAndRepeatedYears) {
    const fs::path p24 = box.add_plugins(2024);
    // An empty "plugins" list still tests every year; the copy pass writes no warning.
    EXPECT_TRUE(install(entry(Json::array()), {2024, 2026, 2024}));
    EXPECT_EQ(log.lines(), (Lines{heading, downloading, downloaded, deleting,
                                  "info | - No old Plugins to delete.", missing_plugins(2026),
                                  copying, copied, cleaned}));
    EXPECT_EQ(read_file(p24 / "tool_t/main.rb"), "main v1");

    // A tool put into no version at all is not installed.
    log.clear();
    EXPECT_FALSE(install(entry(), {2021, 2022}));
    EXPECT_EQ(log.lines(), (Lines{heading, downloading, downloaded, deleting, missing_plugins(2021),
                                  missing_plugins(2022), copying, none_copied, cleaned}));

    log.clear();
    EXPECT_FALSE(install(entry(Json::array()), {}));
    EXPECT_EQ(log.lines(),
              (Lines{heading, downloading, downloaded, deleting,
                     "info | - No old Plugins to delete.", copying, none_copied, cleaned}));
    EXPECT_TRUE(box.temp_is_empty());
}

TEST_F(InstallTool, LinksAreNeitherFollowedNorDeleted) {
    if (!testing_support::links_can_be_made()) {
        GTEST_SKIP() << "a link cannot be made here (Wine makes no links or junctions)";
    }
    const fs::path p24 = box.add_plugins(2024);
    const fs::path outside = box.home() / "elsewhere";
    write_file(outside / "precious.txt", "keep");
    fs::create_directory_symlink(outside, p24 / "tool_t");
    write_file(p24 / "tool_t.rb", "loader v0");
    // The old folder cannot be deleted: 2024 keeps all of its previous files.
    EXPECT_FALSE(install(entry(), {2024}));
    EXPECT_THAT(log.lines(),
                ElementsAre(heading, downloading, downloaded, deleting, copying,
                            "error | \u274c PLUGIN COPY ERROR (2024) tool_t: is a symbolic link; "
                            "it is neither followed nor deleted",
                            kept(2024),
                            "error | \u274c The new files are in place in 0 of 1 "
                            "chosen SketchUp versions.",
                            cleaned));
    EXPECT_TRUE(fs::is_symlink(p24 / "tool_t"));
    EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "precious.txt");
    EXPECT_EQ(read_file(p24 / "tool_t.rb"), "loader v0");
}

TEST_F(InstallTool, AFileWhereAFolderItemGoesStays) {
    const fs::path p24 = box.add_plugins(2024);
    write_file(p24 / "tool_t", "a stray file");
    write_file(p24 / "tool_t.rb", "loader v0");
    // "plugins" names only the loader; the new folder cannot take the stray file's place, so
    // nothing changes in 2024.
    EXPECT_FALSE(install(entry({"tool_t.rb"}), {2024}));
    EXPECT_THAT(
        log.lines(),
        ElementsAre(heading, downloading, downloaded, deleting, copying,
                    "error | \u274c PLUGIN COPY ERROR (2024) tool_t: Not a directory", kept(2024),
                    StartsWith("error | \u274c The new files are in place in 0"), cleaned));
    EXPECT_EQ(read_file(p24 / "tool_t"), "a stray file");
    EXPECT_EQ(read_file(p24 / "tool_t.rb"), "loader v0");
}

TEST_F(InstallTool, EntryProblemsBeforeAnyDownload) {
    // "rbz_file" null, empty, or absent.
    for (int variant = 0; variant < 3; ++variant) {
        Json tool = entry();
        if (variant == 0) {
            tool["rbz_file"] = nullptr;
        } else if (variant == 1) {
            tool["rbz_file"] = "";
        } else {
            tool.erase("rbz_file");
        }
        log.clear();
        EXPECT_FALSE(install(tool, {2024}));
        EXPECT_EQ(log.lines(),
                  Lines{"error | \u274c ERROR: Missing 'rbz_file' field for tool Tool T"});
    }
    for (const char* member : {"name", "version"}) {
        Json tool = entry();
        tool.erase(member);
        log.clear();
        EXPECT_THROW(install(tool, {2024}), std::runtime_error) << member;
        EXPECT_TRUE(log.lines().empty());
    }
    Json numeric_file = entry();
    numeric_file["rbz_file"] = 5;
    EXPECT_THROW(install(numeric_file, {2024}), std::runtime_error);
    EXPECT_TRUE(box.temp_is_empty());
}

TEST_F(InstallTool, DownloadFailures) {
    write_file(box.served() / "page.rbz", "<html><body>Maintenance</body></html>");
    write_file(box.served() / "empty.rbz", "");
    write_file(box.served() / "missing_data/tool_t.rbz", "");
    const std::string critical = "error | \u274c CRITICAL INSTALLATION ERROR for Tool T: ";
    struct Case {
        std::string file;
        Lines tail;  // the lines after the heading and the download line
        std::string critical_text;
    };
    const int closed = testing_support::closed_port();
    const std::vector<Case> cases = {
        {"tool_t.rbz", {downloaded, deleting, copying, none_copied, cleaned}, ""},
        {"redirect=3/tool_t.rbz", {downloaded, deleting, copying, none_copied, cleaned}, ""},
        {"status=404/tool_t.rbz",
         {"error | \u274c DOWNLOAD ERROR status=404/tool_t.rbz: HTTP Error 404"},
         ""},
        {"nothing_here.rbz",
         {"error | \u274c DOWNLOAD ERROR nothing_here.rbz: HTTP Error 404"},
         ""},
        {"redirect=2/status=500/tool_t.rbz",
         {"error | \u274c DOWNLOAD ERROR redirect=2/status=500/tool_t.rbz: HTTP Error 500"},
         ""},
        {"stall=100/tool_t.rbz", {"CRITICAL", cleaned}, "no data received for 500 milliseconds"},
        {"page.rbz", {"CRITICAL", cleaned}, "Not a zip archive"},
        {"empty.rbz", {"CRITICAL", cleaned}, "Not a zip archive: the body is empty"},
        {"unreachable", {"CRITICAL"}, "Failed to connect"},
    };
    for (const Case& c : cases) {
        Json tool = entry();
        tool["rbz_file"] = c.file;
        auto settings = box.settings("", std::chrono::milliseconds(500));
        // One attempt: how a failure that lasts is reported (retries have a test of their own).
        settings.download_http.retries = 0;
        if (c.file == "unreachable") {
            settings.tools_base_url = "https://127.0.0.1:" + std::to_string(closed) + "/";
        }
        log.clear();
        // No year: the download and extraction alone are under test (and the tool, put into no
        // version, is never installed).
        EXPECT_FALSE(install(tool, {}, settings));
        std::vector<::testing::Matcher<const std::string&>> expected = {
            heading, "info | \u27a1\ufe0f Downloading Plugin File: " + c.file + "..."};
        for (const std::string& line : c.tail) {
            if (line == "CRITICAL") {
                expected.push_back(
                    ::testing::AllOf(StartsWith(critical), HasSubstr(c.critical_text)));
            } else {
                expected.push_back(line);
            }
        }
        EXPECT_THAT(log.lines(), ::testing::ElementsAreArray(expected)) << c.file;
        EXPECT_TRUE(box.temp_is_empty()) << c.file;
    }
}

TEST_F(InstallTool, ABrokenDownloadIsResumedAndSaysSo) {
    box.add_plugins(2024);
    testing_support::ZipBuilder()
        .file("tool_t.rb", "new loader")
        .stored("tool_t/blob.bin", std::string(300000, 'b'))
        .write(box.served() / "tool_t.rbz");
    Json tool = entry();
    tool["rbz_file"] = "breakonce=100000/tool_t.rbz";
    EXPECT_TRUE(install(tool, {2024}));
    EXPECT_THAT(log.lines(),
                ::testing::IsSupersetOf(std::vector<::testing::Matcher<const std::string&>>{
                    "info | \u27a1\ufe0f Downloading Plugin File: breakonce=100000/tool_t.rbz...",
                    ::testing::AllOf(
                        StartsWith("info | \U0001f501 The download of breakonce=100000/tool_t.rbz "
                                   "broke off after 100 KB of 301 KB ("),
                        HasSubstr("); asking for the rest in 10 ms (attempt 2 of 4)...")),
                    "success | \u2705 Plugin downloaded and extracted successfully.",
                    "success | \u2705 New Plugins copied successfully."}));
    EXPECT_EQ(read_file(box.plugins(2024) / "tool_t/blob.bin"), std::string(300000, 'b'));
    // Only what came after the break was sent again.
    const auto requests = testing_support::TestServer::instance().requests();
    EXPECT_THAT(requests, ::testing::Contains(::testing::EndsWith(
                              "breakonce=100000/tool_t.rbz range=bytes=100000-")));
}

TEST_F(InstallTool, EntryWithoutCleanupFailsAfterTheDownload) {
    const fs::path p24 = box.add_plugins(2024);
    write_file(p24 / "tool_t.rb", "loader v0");
    Json tool = entry();
    tool.erase("cleanup");
    EXPECT_FALSE(install(tool, {2024}));
    EXPECT_EQ(log.lines(),
              (Lines{heading, downloading, downloaded, deleting,
                     "error | \u274c CRITICAL INSTALLATION ERROR for Tool T: the tool entry has no "
                     "\"cleanup\" object",
                     cleaned}));
    EXPECT_EQ(read_file(p24 / "tool_t.rb"), "loader v0");
}

TEST_F(InstallTool, AnArchiveWithNothingToInstallDeletesNothing) {
    for (int year : {2024, 2025}) {
        write_file(box.add_plugins(year) / "tool_t.rb", "loader v0");
    }
    // Only data, and no entry at all: nothing to copy, so nothing is deleted.
    testing_support::ZipBuilder().file("tool_t_data/a.txt", "x").write(box.served() / "data.rbz");
    write_file(box.served() / "none.rbz", std::string("PK\x05\x06") + std::string(18, '\0'));
    for (const std::string file : {"data.rbz", "none.rbz"}) {
        Json tool = entry();
        tool["rbz_file"] = file;
        log.clear();
        EXPECT_FALSE(install(tool, {2024, 2025}));
        EXPECT_THAT(
            log.lines(),
            ElementsAre(heading, "info | \u27a1\ufe0f Downloading Plugin File: " + file + "...",
                        downloaded, deleting,
                        "error | \u274c Nothing to install: the archive of Tool T holds no "
                        "file or folder outside its data folders. Nothing was deleted.",
                        cleaned));
        for (int year : {2024, 2025}) {
            EXPECT_EQ(read_file(box.plugins(year) / "tool_t.rb"), "loader v0");
            EXPECT_FALSE(fs::exists(box.plugins(year) / "tool_t_data"));
        }
    }
}

}  // namespace
