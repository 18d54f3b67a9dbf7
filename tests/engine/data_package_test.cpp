/*
 * Installs the data package from a sandbox and compares the recorded log, line by line, with the
 * expected text. The fixture puts a ZIP where the sandbox serves it; run() then installs, removes
 * the temporary folder and returns the log, after which the tests look at what is left in the
 * installed folder. The failure tests put something at the installed path first, to show that it
 * survives. The last test needs no sandbox and checks just the decision whether a list of tool ids
 * calls for the data package.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "engine/tools/data_package.h"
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
using ::testing::StartsWith;

const std::string heading = "info | \n--- Starting Data Documents Installation ---";
const std::string downloading =
    "info | \n\u27a1\ufe0f Downloading Data File: kelvora_materials_online.zip...";
const std::string downloaded = "success | \u2705 Data File downloaded and extracted successfully.";
const std::string step1 =
    "info | \u27a1\ufe0f Step 1: Deleting old data folder: kelvora_materials_online";
const std::string step2 = "info | \u27a1\ufe0f Step 2: Copying new data folder from TEMP:";
const std::string copied =
    "success | \u2705 Successfully copied 'kelvora_materials_online' to AppData/Roaming.";
const std::string skipping = "error | \u274c SKIPPING: Data file download or extraction failed.";
const std::string kept =
    "error | \u274c The previous data folder is kept as it was: nothing was changed.";

// GoogleTest builds a new fixture for each test, so a test starts with its own members. Two runs
// within one test share the sandbox, and the second finds what the first installed.
class DataPackage : public ::testing::Test {
  protected:
    // README.txt lies beside the data folder in the archive, so that a test can see that the copy
    // takes the folder alone and not everything unpacked.
    DataPackage() : box(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        testing_support::ZipBuilder()
            .file("kelvora_materials_online/materials.json", "new")
            .file("kelvora_materials_online/textures/oak.txt", "oak")
            .file("README.txt", "not copied anywhere")
            .write(box.served() / "kelvora_materials_online.zip");
    }

    // Returns the log lines of one installation. The log is cleared first, so a second run in the
    // same test gives just its own lines. The temporary folder must exist after the installation,
    // failed or not, and be gone after the removal.
    Lines run(const std::string& scenario = "", int retries = 3) {
        log.clear();
        engine::Settings settings = box.settings(scenario);
        settings.download_http.retries = retries;
        engine::_install_data_package(log.sink(), temp_data_dir, settings);
        EXPECT_FALSE(temp_data_dir.empty());
        EXPECT_TRUE(fs::is_directory(temp_data_dir));
        engine::_remove_data_temp_dir(log.sink(), temp_data_dir);
        EXPECT_TRUE(box.temp_is_empty());
        Lines lines = log.lines();
        // The removal's own line is checked here and taken off, so the callers list just the lines
        // of the installation.
        EXPECT_EQ(lines.back(), "info | \u2611\ufe0f Data temporary directory cleaned up.");
        lines.pop_back();
        return lines;
    }

    // The path need not exist: before a first installation nothing is there, and one test puts a
    // plain file in its place.
    fs::path installed() const { return box.data_dir() / "kelvora_materials_online"; }

    testing_support::Sandbox box;
    testing_support::LogRecorder log;
    fs::path temp_data_dir;
};

TEST_F(DataPackage, FirstInstallationThenReplacement) {
    EXPECT_EQ(run(), (Lines{heading, downloading, downloaded, step1,
                            "info | - Old data folder not found, continuing.", step2, copied}));
    EXPECT_EQ(read_file(installed() / "textures/oak.txt"), "oak");
    EXPECT_FALSE(fs::exists(box.data_dir() / "README.txt"));

    // This file is not in the package. A copy laid over the old folder would keep it; its absence
    // after the second run shows that the folder was deleted first.
    write_file(installed() / "added_by_user.txt", "replaced whole");
    EXPECT_EQ(run(), (Lines{heading, downloading, downloaded, step1,
                            "info | - Successfully deleted old data folder.", step2, copied}));
    EXPECT_FALSE(fs::exists(installed() / "added_by_user.txt"));
    EXPECT_EQ(read_file(installed() / "materials.json"), "new");
}

TEST_F(DataPackage, FailedDownloadLeavesTheDataFolderAlone) {
    write_file(installed() / "materials.json", "old");
    // The 404 is final: no retry line appears, although run() allows three retries by default.
    EXPECT_EQ(run("/status=404"),
              (Lines{heading, downloading,
                     "error | \u274c DATA FILE DOWNLOAD ERROR kelvora_materials_online.zip: HTTP "
                     "Error 404",
                     skipping}));
    // A stall that outlasts every retry (one here: each costs the time-out).
    EXPECT_THAT(run("/stall=10", 1),
                ElementsAre(heading, downloading,
                            StartsWith("info | \U0001f501 The download of "
                                       "kelvora_materials_online.zip broke off after 1 KB"),
                            StartsWith("error | \u274c DATA FILE EXTRACTION ERROR "
                                       "kelvora_materials_online.zip: "),
                            skipping));
    // Both failed runs met the same old file, so one check at the end covers the two.
    EXPECT_EQ(read_file(installed() / "materials.json"), "old");
}

TEST_F(DataPackage, APackageWithoutTheDataFolderKeepsTheInstalledOne) {
    write_file(installed() / "materials.json", "old");
    // This overwrites the archive the constructor wrote under the same name. The download and the
    // extraction succeed, and the missing folder is noticed before step 1, so the old folder is
    // not deleted.
    testing_support::ZipBuilder()
        .file("something_else/x.txt", "x")
        .write(box.served() / "kelvora_materials_online.zip");
    EXPECT_EQ(run(),
              (Lines{heading, downloading, downloaded,
                     "error | \u274c ERROR: Extracted data folder 'kelvora_materials_online' "
                     "not found in ZIP."}));
    EXPECT_EQ(read_file(installed() / "materials.json"), "old");
}

TEST_F(DataPackage, AFileWhereTheDataFolderGoesStays) {
    // The deletion fails on the plain file. Step 2 is still announced, but the run ends with the
    // line that nothing was changed.
    write_file(installed(), "a file");
    EXPECT_THAT(run(), ElementsAre(heading, downloading, downloaded, step1,
                                   "error | \u274c ERROR deleting old data folder: Not a directory",
                                   step2, kept));
    EXPECT_EQ(read_file(installed()), "a file");
}

TEST(DataPackageTest, StopsAtTheFirstToolWithDataDocs) {
    Json data = Json::parse(R"({"tools": [
        {"id": "plain", "cleanup": {"plugins": ["p"]}},
        {"id": "docs", "cleanup": {"data_docs": ["kelvora_materials_online"]}},
        {"id": "empty_docs", "cleanup": {"data_docs": []}},
        {"id": "no_cleanup"}]})");
    const catalog::ToolList tools(data);
    // Takes the ids as JSON text and keeps their order, which the last two checks below depend on.
    auto needs = [&](const char* ids) {
        std::vector<catalog::ToolId> sent;
        for (const Json& id : Json::parse(ids)) {
            sent.emplace_back(id);
        }
        return engine::needs_data_docs_update(sent, tools);
    };
    EXPECT_FALSE(needs(R"([])"));
    EXPECT_FALSE(needs(R"(["plain", "empty_docs", "unknown"])"));
    // The order of the ids decides. With "docs" first the answer is found before "no_cleanup" is
    // looked at; with "no_cleanup" first its missing section throws. An unknown id and an empty
    // list count as no data documents.
    EXPECT_TRUE(needs(R"(["plain", "docs"])"));
    EXPECT_TRUE(needs(R"(["docs", "no_cleanup"])"));
    EXPECT_THROW(needs(R"(["no_cleanup", "docs"])"), std::runtime_error);
}

}  // namespace
