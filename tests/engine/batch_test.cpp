/*
 * Runs whole batches of installation, removal and rollback against a sandboxed folder tree and a
 * local test server, and compares the calls made to the page, the disk and the saved record with
 * what is expected. The fixture's run method writes the catalog when it is given one, loads it,
 * sends the batch through bridge::run_batch_call with a recorder in the page's place, and leaves
 * the outcome, the progress reports and the loader's diagnostic in members for the test to read.
 * The served files, the sandbox, the hooks, the cancel flag and the server settings carry over
 * from one run to the next within a test, so order matters and a test must undo what it set before
 * it runs again. The last test needs no sandbox: it checks how a listing of tools is grouped into
 * update batches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "app/shared/batch_call.h"
#include "app/shared/installed_json.h"
#include "app/shared/progress_json.h"
#include "engine/batches/batch_guard.h"
#include "engine/batches/batches.h"
#include "engine/change/folder_change.h"
#include "engine/config/server_settings.h"
#include "engine/fetch/catalog_fetch.h"
#include "engine/state/installed_state.h"
#include "engine/state/kept_versions.h"
#include "platform/files.h"
#include "tests/support/log_recorder.h"
#include "tests/support/process.h"
#include "tests/support/sandbox.h"
#include "tests/support/tmpfs_mount.h"
#include "tests/support/trees.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using catalog::Json;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::read_file;
using testing_support::write_file;
using Calls = std::vector<std::string>;

// Builds the string under which the recorder lists a log line: log("x") gives "add_log_entry | x |
// info". Many tests compare whole strings, so the separators and the default type here have to
// stay in step with what the recorder produces.
std::string log(const std::string& message, const std::string& type = "info") {
    return "add_log_entry | " + message + " | " + type;
}
// The closing call of a batch in the recorder's form: dialog("A", "B") gives
// "reset_gui_after_complete | A | B". Expected lists normally end with it, except where a cleanup
// line follows a critical error.
std::string dialog(const std::string& title, const std::string& message) {
    return "reset_gui_after_complete | " + title + " | " + message;
}
// The rule drawn around the closing summary. The first one is logged with a newline in front and
// the second without, so expected lists hold log("\n" + bar) and log(bar) as two different
// strings.
const std::string bar(34, '=');

// A sandbox with SketchUp 2024 and 2025, a catalog of tools and their archives on the server, and
// a recorder standing where the page would be.
class Batch : public ::testing::Test {
  protected:
    // The sandbox takes the name of the running test. The request paths the server sees begin with
    // "/root=" and that same name, which is what lets requested() and the request checks tell this
    // test's traffic from that of others.
    Batch() : box(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        box.add_plugins(2024);
        box.add_plugins(2025);
        // Each archive holds a loader file next to a folder of the same name, the pair that tool()
        // lists under cleanup. The contents "loader" and "main" are what tests read back to tell
        // freshly installed files from the "old loader" and "old main" of install_old_alpha.
        for (const char* tool : {"alpha", "docs"}) {
            testing_support::ZipBuilder()
                .file(std::string(tool) + ".rb", "loader")
                .file(std::string(tool) + "/main.rb", "main")
                .write(box.served() / (std::string(tool) + ".rbz"));
        }
        // The data package is served as a zip named after the folder it carries. A tool asks for
        // it by listing that folder name in data_docs.
        testing_support::ZipBuilder()
            .file("kelvora_materials_online/m.json", "{}")
            .write(box.served() / "kelvora_materials_online.zip");
        // Settings are derived from the sandbox's own origin, and the test server's CA file makes
        // its certificate acceptable. Tests that point these settings elsewhere put them back
        // themselves if they need the good server again.
        server = engine::server_settings(box.origin(),
                                         testing_support::TestServer::instance().ca_file());
        // Limits how long a silent connection is waited for, so that a test cannot hang. It has to
        // stay above the one second between pieces that the slow download of a later test uses;
        // the test of broken connections lowers it to 700 ms for itself.
        server.download_http.timeout = std::chrono::seconds(2);
    }

    // Builds a catalog entry whose archive and cleanup names all follow from the id: tool("alpha")
    // has the archive alpha.rbz and the plugin names "alpha.rb" and "alpha". The id has to match
    // the names inside the archive, or a removal would look for files that the installation did
    // not write. Tests then change single keys of the result to get the entry they need.
    Json tool(const std::string& id, Json data_docs = Json::array()) const {
        return {{"id", id},
                {"name", "Tool " + id},
                {"version", "1.0"},
                {"rbz_file", id + ".rbz"},
                {"cleanup", {{"plugins", {id + ".rb", id}}, {"data_docs", data_docs}}}};
    }

    // Loads the catalog as the program does at start-up, then runs one batch.
    Calls run(engine::BatchKind kind, const Json& years, const Json& ids,
              const std::optional<Json>& tools) {
        // Without tools the served list is left as it is. A test can thus reuse the catalog of an
        // earlier run by passing std::nullopt, or serve a malformed list of its own making and see
        // what the batch does with it.
        if (tools) {
            write_file(box.served() / "kelvora-tools-list.json", Json{{"tools", *tools}}.dump());
        }
        // A fresh catalog for each run, so a list loaded by an earlier run cannot stand in when
        // this load fails. The load's result is not checked here: the batch is started either way,
        // and its behaviour without a catalog is one of the things under test.
        catalog::Catalog held;
        std::ostringstream diagnostics;
        engine::load_tools_list(held, server, diagnostics);
        catalog_line = diagnostics.str();
        testing_support::BatchRecorder page;
        // Reports are handed on while the batch is still running, which lets a test raise the
        // cancel flag at a chosen phase. The check is needed because calling an empty
        // std::function throws std::bad_function_call.
        page.on_progress = [this](const engine::Progress& report) {
            if (on_progress) {
                on_progress(bridge::progress_json(report));
            }
        };
        // The page shares this one flag with the test instead of getting a copy of its value, so a
        // store made in a callback is seen by the running batch. The flag is not lowered between
        // runs: a test that cancelled once has to set it back to false, or the next batch is
        // cancelled too.
        page.cancel = cancel;
        page.on_log = on_log;
        // The settings are assembled anew for each run from the members, so changes to server,
        // ahead or step_hook take effect at the next call and not in a batch that is under way.
        const engine::Settings settings{.where = box.where(),
                                        .tools_base_url = server.tools_base_url,
                                        .download_http = server.download_http,
                                        .download_ahead = ahead,
                                        .temp_root = box.temp(),
                                        .step_hook = step_hook};
        outcome = bridge::run_batch_call(kind, years, ids, held, settings, page.host());
        // Checked after each batch, whatever its ending: a cancelled or failed one has to leave
        // the temporary folder just as empty as one that completed.
        EXPECT_TRUE(box.temp_is_empty());
        // Refilled from the recorder once the batch has returned, so progress describes the last
        // batch only. It is out of date while a batch runs; callbacks have to use the report they
        // are handed.
        progress.clear();
        for (const engine::Progress& report : page.progress()) {
            progress.push_back(bridge::progress_json(report));
        }
        // Log lines and the dialog in the order they came. Progress reports are not among them,
        // which is why tests can compare this list whole even though the number of download
        // reports varies.
        return page.calls();
    }
    Calls install(const Json& years, const Json& ids, const std::optional<Json>& tools) {
        return run(engine::BatchKind::installation, years, ids, tools);
    }
    Calls uninstall(const Json& years, const Json& ids, const std::optional<Json>& tools) {
        return run(engine::BatchKind::removal, years, ids, tools);
    }
    Calls rollback(const Json& years, const Json& ids, const std::optional<Json>& tools) {
        return run(engine::BatchKind::rollback, years, ids, tools);
    }

    // Archives come from this origin; the catalog stays where it is.
    void download_from(const std::string& origin) {
        // Only the base address of the archives is replaced. The address of the catalog and the
        // HTTP limits stay, so the list still loads from the good server and a failure that
        // follows belongs to the archive download.
        server.tools_base_url =
            engine::server_settings(origin, server.download_http.ca_file).tools_base_url;
    }

    testing_support::Sandbox box;
    engine::ServerSettings server;
    std::string catalog_line;                        // what the loader wrote in the last run
    engine::BatchOutcome outcome;                    // what the last batch returned
    std::vector<Json> progress;                      // the progress reports of the last batch
    std::function<void(const Json&)> on_progress;    // sees each report as it comes
    std::function<void(const std::string&)> on_log;  // sees each line as it comes
    // Held by a shared pointer because the recorder's page and the test's callbacks both work on
    // the same atomic while the batch runs.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    engine::StepHook step_hook;  // told of every change to the disk
    http::QueueLimits ahead{};   // how many archives are fetched ahead

    // Whether the server has been asked for this file of the sandbox's, waiting a while for it.
    bool requested(const std::string& file) const {
        // The request log belongs to one server instance shared by the tests, so lines are matched
        // on this test's root as well as on the file at their end.
        const std::string root =
            "/root=" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Polls up to 200 times with 50 ms between tries, about ten seconds in all, and returns as
        // soon as the request shows up. The answer false therefore costs the full wait, while true
        // is usually quick.
        for (int i = 0; i < 200; ++i) {
            for (const std::string& line : testing_support::TestServer::instance().requests()) {
                if (line.starts_with(root) && line.ends_with("/" + file)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// The lines of one tool installed from the fixture's archives into folders that hold nothing of
// it: the deleting step has no result line, since there is nothing old to delete. The version in
// the title is the "1.0" that tool() sets.
Calls tool_lines(const std::string& id) {
    return {log("\n--- Installing Tool " + id + " (v1.0) ---"),
            log("\u27a1\ufe0f Downloading Plugin File: " + id + ".rbz..."),
            log("\u2705 Plugin downloaded and extracted successfully.", "success"),
            log("\u27a1\ufe0f Deleting old Plugins..."),
            log("\u27a1\ufe0f Copying new Plugins..."),
            log("\u2705 New Plugins copied successfully.", "success"),
            log("\u2611\ufe0f Plugin temporary directory cleaned up.")};
}

TEST_F(Batch, InstallationWithTheDataPackage) {
    Calls expected = {
        log("\n--- Starting Installation Process ---"),
        log("Selected SketchUp Versions: 2024, 2025"),
        log("\n--- Starting Data Documents Installation ---"),
        log("\n\u27a1\ufe0f Downloading Data File: kelvora_materials_online.zip..."),
        log("\u2705 Data File downloaded and extracted successfully.", "success"),
        log("\u27a1\ufe0f Step 1: Deleting old data folder: kelvora_materials_online"),
        log("- Old data folder not found, continuing."),
        log("\u27a1\ufe0f Step 2: Copying new data folder from TEMP:"),
        log("\u2705 Successfully copied 'kelvora_materials_online' to AppData/Roaming.", "success"),
        log("\n--- Starting Plugins Installation ---")};
    for (const char* id : {"alpha", "docs"}) {
        const Calls lines = tool_lines(id);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    // The data package is handled ahead of the tools, but its temporary folder is cleaned up after
    // the last of them, just before the closing summary.
    expected.insert(expected.end(),
                    {log("\u2611\ufe0f Data temporary directory cleaned up."), log("\n" + bar),
                     log("\u2705 ALL INSTALLATIONS COMPLETE!", "success"), log(bar),
                     dialog("Installation Complete", "Successfully installed 2 tool(s).")});
    // One year is a number and the other a text: both are accepted, and the log shows them alike
    // as "2024, 2025". Only the second tool asks for the data package, yet its lines come before
    // those of the first tool.
    EXPECT_EQ(install(Json::array({2024, "2025"}), Json::array({"alpha", "docs"}),
                      Json::array({tool("alpha"), tool("docs", {"kelvora_materials_online"})})),
              expected);
    EXPECT_EQ(outcome.ending, engine::BatchEnding::complete);
    EXPECT_EQ(outcome.success_count, 2);
    EXPECT_EQ(read_file(box.plugins(2025) / "docs/main.rb"), "main");
    EXPECT_EQ(read_file(box.data_dir() / "kelvora_materials_online/m.json"), "{}");
}

TEST_F(Batch, MissingIdsAndFailingToolsEndWithAWarning) {
    // The "status=404/" segment in the archive path makes the test server answer with that status,
    // so the catalog entry itself is well formed and only the download fails.
    Json broken = tool("broken");
    broken["rbz_file"] = "status=404/broken.rbz";
    // Four ids with four different fates: alpha installs, "nope" is unknown, broken gets a 404 and
    // the number 7 is unknown as well. Ids that are not in the list still count towards the total,
    // hence 1 of 4.
    const Calls calls = install(Json::array({2024}), Json::array({"alpha", "nope", "broken", 7}),
                                Json::array({tool("alpha"), broken}));
    // The tail is taken with calls.end() - 7, which would step in front of the list if there were
    // fewer entries. The assertion stops the test before that arithmetic.
    ASSERT_GE(calls.size(), 7u);
    EXPECT_THAT(
        Calls(calls.end() - 7, calls.end()),
        ElementsAre(
            log("\u274c DOWNLOAD ERROR status=404/broken.rbz: HTTP Error 404", "error"),
            log("\u274c Installation FAILED for Tool broken.", "error"),
            log("\u274c ERROR: Tool ID '7' not found in online list.", "error"), log("\n" + bar),
            log("\u26a0\ufe0f Installation finished with 1/4 tools installed.", "error"), log(bar),
            dialog("Installation Warning",
                   "Finished with errors. Installed 1 of 4 "
                   "tool(s). Check the log for details.")));
    // The unknown id "nope" was met before broken, so its line lies ahead of the seven compared
    // above and is looked for separately.
    EXPECT_THAT(calls,
                Contains(log("\u274c ERROR: Tool ID 'nope' not found in online list.", "error")));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::warning);
    EXPECT_EQ(outcome.success_count, 1);
    EXPECT_EQ(outcome.total_count, 4);
}

// A version outside the SketchUp versions a tool supports is skipped with its line and gets
// nothing; a tool that no chosen version supports is not installed anywhere, and nothing is
// downloaded for it.
TEST_F(Batch, AVersionOutsideAToolsRangeIsSkipped) {
    // With only a minimum of 2025, alpha is turned away from 2024 and still goes into 2025. The
    // range of docs, 2019 to 2023, excludes both chosen versions, so that tool has nowhere to go.
    Json alpha = tool("alpha");
    alpha["sketchup"] = {{"min", 2025}};
    Json docs = tool("docs");
    docs["sketchup"] = {{"min", 2019}, {"max", 2023}};
    const Calls calls = install(Json::array({2024, 2025}), Json::array({"alpha", "docs"}),
                                Json::array({alpha, docs}));
    EXPECT_THAT(calls, Contains(log("\u274c Tool alpha is not installed in SketchUp 2024: it needs "
                                    "SketchUp 2025 or later.",
                                    "error")));
    EXPECT_THAT(calls, Contains(log("\u274c Tool docs is not installed in SketchUp 2024: it needs "
                                    "SketchUp 2019 to 2023.",
                                    "error")));
    EXPECT_THAT(calls, Contains(log("\u274c Installation FAILED for Tool docs.", "error")));
    EXPECT_EQ(read_file(box.plugins(2025) / "alpha/main.rb"), "main");
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "alpha.rb"));
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "docs.rb"));
    EXPECT_FALSE(fs::exists(box.plugins(2025) / "docs.rb"));
    const auto requests = testing_support::TestServer::instance().requests();
    // Matches a request by this test's root at the start and the file name at the end. Without the
    // root, an alpha.rbz or docs.rbz asked for by another test on the same server would match too.
    const auto archive = [](const std::string& file) {
        return AllOf(StartsWith("/root=AVersionOutsideAToolsRangeIsSkipped/"),
                     EndsWith("/" + file));
    };
    EXPECT_THAT(requests, Contains(archive("alpha.rbz")));
    EXPECT_THAT(requests, Not(Contains(archive("docs.rbz"))));
    // A version that a tool does not support does not count against it: alpha is a success
    // although 2024 went without it. Only docs, which fitted no chosen version, makes the batch
    // end with a warning.
    EXPECT_EQ(outcome.success_count, 1);
    EXPECT_EQ(outcome.ending, engine::BatchEnding::warning);
}

TEST_F(Batch, YearFilterAndIdTexts) {
    const Json years = Json::parse(
        R"([2019, "2019", "abc", -1, 2019.5, 2019.0, null, true, [2020], "", " 2020", "+2020",
            "\u0662\u0660\u0662\u0664", 99999999999999999999, "0002021"])");
    // Ids that are not texts are shown as their JSON text: true, null, [1], 7.0 and 8. The float
    // keeps its ".0" in the message.
    const Calls calls = uninstall(years, Json::parse(R"(["x", true, null, [1], 7.0, 8])"),
                                  Json::array({tool("alpha")}));
    ASSERT_GE(calls.size(), 8u);
    // The heading, the list of years and one error for each of the six ids make eight lines, in
    // the order the ids were given. The closing summary after them is not compared here.
    EXPECT_THAT(Calls(calls.begin(), calls.begin() + 8),
                ElementsAre(log("\n--- Starting Uninstallation Process ---"),
                            log("Selected SketchUp Versions: 2019, 2019, 2024, 2021"),
                            log("\u274c ERROR: Tool ID 'x' not found in online list.", "error"),
                            log("\u274c ERROR: Tool ID 'true' not found in online list.", "error"),
                            log("\u274c ERROR: Tool ID 'null' not found in online list.", "error"),
                            log("\u274c ERROR: Tool ID '[1]' not found in online list.", "error"),
                            log("\u274c ERROR: Tool ID '7.0' not found in online list.", "error"),
                            log("\u274c ERROR: Tool ID '8' not found in online list.", "error")));
}

TEST_F(Batch, NoCatalogAndUnexpectedFailuresEndWithOneDialog) {
    // Valid JSON, but an array instead of an object with a "tools" list, so no catalog comes of
    // it. The two runs below pass no tools and therefore meet this file. Each ends with the dialog
    // as its only call: not even the starting line is logged.
    write_file(box.served() / "kelvora-tools-list.json", "[]");
    EXPECT_EQ(install(Json::array({2024}), Json::array({"alpha"}), std::nullopt),
              (Calls{dialog("Installation Error",
                            "Could not load tool list from the Internet. "
                            "Please check your connection.")}));
    EXPECT_EQ(uninstall(Json::array({2024}), Json::array({"alpha"}), std::nullopt),
              (Calls{dialog("Uninstallation Error",
                            "Could not load tool list from the Internet. "
                            "Please check your connection.")}));

    EXPECT_EQ(outcome.ending, engine::BatchEnding::no_catalog);

    // The second entry lacks an id. The batch asks only for alpha, whose entry is sound, yet it
    // still ends critically: one entry without an id stops the whole batch, not just the tool it
    // belongs to.
    const Json no_id = Json::array({tool("alpha"), Json{{"name", "anonymous"}}});
    EXPECT_THAT(install(Json::array({2024}), Json::array({"alpha"}), no_id),
                ElementsAre(StartsWith("add_log_entry | \u274c CRITICAL ERROR in main "
                                       "installation thread: a tool entry has no \"id\""),
                            dialog("Installation Error",
                                   "A critical error occurred. See log for details.")));
    EXPECT_TRUE(outcome.critical());
    // Reuses the served list with the nameless id and shows that a removal fails the same way,
    // with its own wording for the thread and the dialog.
    EXPECT_THAT(uninstall(Json::array({2024}), Json::array({"alpha"}), std::nullopt),
                ElementsAre(StartsWith("add_log_entry | \u274c CRITICAL ERROR in main "
                                       "uninstallation thread: a tool entry has no"),
                            dialog("Uninstallation Error",
                                   "A critical error occurred. See log for details.")));

    // The years are passed as a single text instead of a list. For each of the three kinds this
    // has to end in one critical line and one error dialog, titled after the kind, and not in an
    // exception that escapes to the caller.
    for (const auto& [kind, title] : {std::pair{engine::BatchKind::installation, "Installation"},
                                      std::pair{engine::BatchKind::removal, "Uninstallation"},
                                      std::pair{engine::BatchKind::rollback, "Rollback"}}) {
        EXPECT_THAT(
            run(kind, Json("2024"), Json::array({"alpha"}), std::nullopt),
            ElementsAre(StartsWith("add_log_entry | \u274c CRITICAL ERROR"),
                        StartsWith("reset_gui_after_complete | " + std::string(title) + " Error")));
    }
}

TEST_F(Batch, ACriticalErrorAfterTheDataPackageStillCleansUp) {
    Json nameless = tool("nameless");
    // An entry that has an id but no name gets past the lookup and fails only when its turn comes.
    // By then the data package has been fetched and docs installed, which is the state this test
    // needs.
    nameless.erase("name");
    const Calls calls =
        install(Json::array({2024}), Json::array({"docs", "nameless"}),
                Json::array({tool("docs", {"kelvora_materials_online"}), nameless}));
    ASSERT_GE(calls.size(), 3u);
    // After a critical error the cleanup line follows the dialog, whereas a normal ending has it
    // before the summary. The data package's temporary folder is released on the way out, so the
    // line comes even though the batch was cut short.
    EXPECT_THAT(
        Calls(calls.end() - 3, calls.end()),
        ElementsAre(log("\u274c CRITICAL ERROR in main installation thread: the tool entry has no "
                        "\"name\"",
                        "error"),
                    dialog("Installation Error", "A critical error occurred. See log for details."),
                    log("\u2611\ufe0f Data temporary directory cleaned up.")));
    // The tool installed before the failure stays installed.
    EXPECT_EQ(read_file(box.plugins(2024) / "docs.rb"), "loader");
}

TEST_F(Batch, RemovalCountsEveryToolFound) {
    const Json tools = Json::array({tool("alpha", {"shared_docs"}), tool("docs")});
    install(Json::array({2024, 2025}), Json::array({"alpha", "docs"}), tools);
    write_file(box.data_dir() / "shared_docs/x.txt", "x");
    // Naming 2024 twice runs the deletion twice: the first pass deletes the two items and the
    // second reports them as not found. The tool still counts once, and the unknown "ghost" raises
    // the total to two.
    const Calls calls =
        uninstall(Json::array({2024, 2024}), Json::array({"alpha", "ghost"}), std::nullopt);
    EXPECT_EQ(
        calls,
        (Calls{log("\n--- Starting Uninstallation Process ---"),
               log("Selected SketchUp Versions: 2024, 2024"),
               log("\n--- Uninstalling Tool alpha ---"), log("\u27a1\ufe0f Deleting Plugins..."),
               log("- Deleted file (2024): alpha.rb"), log("- Deleted directory (2024): alpha"),
               log("- File/Directory not found (2024): alpha.rb"),
               log("- File/Directory not found (2024): alpha"),
               log("\u27a1\ufe0f Deleting Documents Data (if specified)..."),
               // 2025 still uses the shared data.
               log("- Documents data kept: Tool alpha is still installed in SketchUp 2025."),
               log("\u274c ERROR: Tool ID 'ghost' not found in online list.", "error"),
               log("\n" + bar),
               log("\u26a0\ufe0f Uninstallation finished with 1/2 tools uninstalled.", "error"),
               log(bar),
               dialog("Uninstallation Warning",
                      "Finished with errors. Uninstalled 1 of 2 tool(s). Check the log for "
                      "details.")}));
    // Only alpha in 2024 was chosen. Its copy in 2025, the other tool in 2024 and the data folder
    // still needed by 2025 have to stay.
    EXPECT_TRUE(fs::exists(box.plugins(2025) / "alpha.rb"));
    EXPECT_TRUE(fs::exists(box.plugins(2024) / "docs.rb"));
    EXPECT_TRUE(fs::exists(box.data_dir() / "shared_docs/x.txt"));
    // Removed from its last version, the tool takes its data with it.
    EXPECT_THAT(uninstall(Json::array({2025}), Json::array({"alpha"}), std::nullopt),
                Contains(log("\u2705 Deleted AppData Data Folder: shared_docs", "success")));
    EXPECT_FALSE(fs::exists(box.data_dir() / "shared_docs"));

    // No year passes the filter: data folders still go, and the tool counts.
    Json odd = tool("odd", {"odd_docs", "../escape", "missing_docs"});
    // With no plugin names to delete, the only work left is on the data folders. The three names
    // cover a folder that exists, a path that climbs out of the data folder and one that is not
    // there; neither the refusal nor the absent folder keeps the tool from counting as
    // uninstalled.
    odd["cleanup"]["plugins"] = Json::array();
    write_file(box.data_dir() / "odd_docs/x.txt", "x");
    const Calls none = uninstall(Json::array({"x"}), Json::array({"odd"}), Json::array({odd}));
    EXPECT_EQ(
        none,
        (Calls{log("\n--- Starting Uninstallation Process ---"),
               log("Selected SketchUp Versions: "), log("\n--- Uninstalling Tool odd ---"),
               log("\u27a1\ufe0f Deleting Plugins..."),
               log("- No Plugin files specified for deletion."),
               log("\u27a1\ufe0f Deleting Documents Data (if specified)..."),
               log("\u2705 Deleted AppData Data Folder: odd_docs", "success"),
               log("\u274c ERROR: Refusing unsafe cleanup name (AppData) ../escape: it must be "
                   "a relative path inside the data folder.",
                   "error"),
               log("- AppData Data Folder not found: missing_docs"), log("\n" + bar),
               log("\u2705 ALL UNINSTALLATIONS COMPLETE!", "success"), log(bar),
               dialog("Uninstallation Complete", "Successfully uninstalled 1 tool(s).")}));
}

// Faults of the server and of the disk: each gives its lines, the batch still ends with its
// dialog, what was installed before stays, and no temporary folder is left.

// An old installation in every Plugins folder, to show what a failure leaves alone.
void install_old_alpha(const testing_support::Sandbox& box, std::initializer_list<int> years) {
    // Written straight to the disk and not through a batch. The texts differ from those in the
    // archives, so reading alpha.rb or alpha/main.rb back tells at once whether the old or the new
    // files are in place.
    for (int year : years) {
        write_file(box.plugins(year) / "alpha.rb", "old loader");
        write_file(box.plugins(year) / "alpha/main.rb", "old main");
    }
}

// A cancel thrown at any change to the disk of an installation reaches the batch through every
// handler on the way: the batch ends cancelled, never with a tool counted as failed, and once an
// earlier run's leftovers are dealt with each version holds the old tool or the new one.
TEST_F(Batch, ACancelAtAnyStepPassesEveryHandler) {
    const Json tools = Json::array({tool("alpha"), tool("docs", {"kelvora_materials_online"})});
    const Json years = Json::array({2024, 2025});
    const Json ids = Json::array({"docs", "alpha"});
    // A first, undisturbed installation counts the changes to the disk, so that the loop below can
    // interrupt at each of them in turn. The counter is held by a shared pointer because the hook
    // is a member of the fixture and can outlive this local variable.
    auto steps = std::make_shared<int>(0);
    step_hook = [steps](const char*) { ++*steps; };
    install_old_alpha(box, {2024, 2025});
    install(years, ids, tools);
    ASSERT_EQ(outcome.ending, engine::BatchEnding::complete);
    const int count = *steps;
    // Guards against a loop that proves nothing: if the hook were no longer called, the count
    // would be zero and the test would pass without a single cancel.
    ASSERT_GT(count, 20);
    for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE("a cancel at step " + std::to_string(n) + " of " + std::to_string(count));
        // Each round starts from the same disk: empty Plugins folders, no data folder, then the
        // old alpha. Otherwise the number of steps could differ from the count taken above, and a
        // cancel at step n would fall somewhere else or not happen.
        for (int year : {2024, 2025}) {
            fs::remove_all(box.plugins(year));
            box.add_plugins(year);
        }
        fs::remove_all(box.data_dir() / "kelvora_materials_online");
        install_old_alpha(box, {2024, 2025});
        auto seen = std::make_shared<int>(0);
        step_hook = [seen, n](const char*) {
            // Throws at step n only. The comparison is for equality, so later calls of the hook,
            // such as those made while the interrupted change is being undone, go through.
            if (++*seen == n) {
                throw engine::Cancelled{};
            }
        };
        // The catalog written by the first run is still served, so passing no tools gives the same
        // batch again.
        const Calls calls = install(years, ids, std::nullopt);
        step_hook = {};
        EXPECT_EQ(outcome.ending, engine::BatchEnding::cancelled);
        EXPECT_THAT(calls, Not(Contains(HasSubstr("FAILED"))));
        // Does what the next run would do first: finish or undo whatever the interrupted one left.
        // Only after this is the state of each version settled enough to compare.
        engine::recover_leftovers(box.settings(), [](const engine::Event&) {});
        for (int year : {2024, 2025}) {
            // The two files have to come from the same version: "old main" goes with "old loader",
            // and "main" with "loader". Each year is judged by itself, so a cancel between the two
            // may leave 2024 with the new tool and 2025 with the old one.
            const std::string main = read_file(box.plugins(year) / "alpha/main.rb");
            EXPECT_EQ(read_file(box.plugins(year) / "alpha.rb"),
                      main == "old main" ? "old loader" : "loader")
                << year;
            EXPECT_THAT(engine::leftover_changes(box.plugins(year)), ::testing::IsEmpty());
        }
    }
}

TEST_F(Batch, RefusedCertificatesTouchNothing) {
    auto& test_server = testing_support::TestServer::instance();
    const Json tools = Json::array({tool("alpha")});
    // Written by hand here because the runs below pass no tools. The same file is what both the
    // good server and the extra servers hand out for this root.
    write_file(box.served() / "kelvora-tools-list.json", Json{{"tools", tools}}.dump());
    install_old_alpha(box, {2024});
    struct Case {
        std::string cert;
        std::string words;  // in libcurl's text of the failure: OpenSSL's, or Schannel's
    };
#ifdef _WIN32
    // The same three faults are worded differently by the TLS library in use, so each platform has
    // its own table. Only the wording changes; what the batch has to do is the same for both.
    const std::vector<Case> cases = {
        Case{"othername",
             "schannel: CertGetNameString() failed to match connection hostname (localhost) "
             "against server certificate names"},
        Case{"untrusted",
             "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN"},
        Case{"expired",
             "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_NOT_TIME_VALID"}};
#else
    const std::vector<Case> cases = {
        Case{"othername", "SSL: no alternative certificate subject name"},
        Case{"untrusted", "SSL certificate problem: unable to get local issuer"},
        Case{"expired", "SSL certificate problem: certificate has expired"}};
#endif
    for (const Case& c : cases) {
        // Starts a further server on a port of its own with the chosen certificate. The path keeps
        // this test's root, so it serves the very same catalog and archives and the certificate is
        // the only difference.
        const std::string origin = "https://" + testing_support::server_host() + ":" +
                                   std::to_string(test_server.start_extra(c.cert)) + "/root=" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Kept so that the good settings can be put back: once before the archive half of the
        // case, and again at its end for the next certificate.
        const auto good = server;

        // The catalog from that server: its download diagnostic, and no batch can run.
        server = engine::server_settings(origin, test_server.ca_file());
        const Calls without = install(Json::array({2024}), Json::array({"alpha"}), std::nullopt);
        EXPECT_THAT(catalog_line,
                    StartsWith("ERROR: Failed to download tool list JSON: " + c.words));
        EXPECT_THAT(without, ElementsAre(dialog("Installation Error",
                                                "Could not load tool list from the Internet. "
                                                "Please check your connection.")))
            << c.cert;

        // The archive from that server: the tool fails, the old installation stays.
        server = good;
        // Only the archives come from the bad server now, and the catalog loads as usual. The
        // failure therefore belongs to one tool, and the batch ends with a warning where the first
        // half ended with an error dialog.
        download_from(origin);
        const Calls calls = install(Json::array({2024}), Json::array({"alpha"}), std::nullopt);
        EXPECT_THAT(
            calls,
            Contains(HasSubstr("\u274c CRITICAL INSTALLATION ERROR for Tool alpha: " + c.words)))
            << c.cert;
        EXPECT_THAT(calls.back(), StartsWith("reset_gui_after_complete | Installation Warning"));
        EXPECT_EQ(read_file(box.plugins(2024) / "alpha.rb"), "old loader");
        server = good;
    }
}

TEST_F(Batch, BrokenConnectionsLeaveTheOldInstallation) {
    const Json tools = Json::array({tool("alpha")});
    // Big enough that the server cannot send it in one piece before the break.
    testing_support::ZipBuilder()
        .file("alpha.rb", "new loader")
        .stored("alpha/blob.bin", std::string(1 << 20, 'b'))
        .write(box.served() / "alpha.rbz");
    install_old_alpha(box, {2024, 2025});
    // The stalled and the hanging server are detected by silence, and the expected message quotes
    // this value, so a change here has to be made in the table of words as well.
    server.download_http.timeout = std::chrono::milliseconds(700);
    // Breaks that last: every attempt would meet them (retries have tests of their own).
    server.download_http.retries = 0;
    // Three breaks: the connection is dropped after 300000 bytes, falls silent after 300000 bytes,
    // or never answers at all. The archive holds a stored blob of 1048576 bytes, so a break at
    // 300000 lies well inside the body.
    for (const auto& [scenario, words] : std::vector<std::pair<std::string, std::string>>{
#ifdef _WIN32  // libcurl's words over Schannel
             {"/drop=300000", "Failure when receiving data from the peer"},
#else
             {"/drop=300000", "transfer closed with"},
#endif
             {"/stall=300000", "no data received for 700 milliseconds"},
             {"/hang", "no data received for 700 milliseconds"}}) {
        download_from(box.origin(scenario));
        const Calls calls = install(Json::array({2024, 2025}), Json::array({"alpha"}), tools);
        // The position of the line is needed and not just its presence, because the line after it
        // is checked as well.
        const auto critical =
            std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
                return call.starts_with(
                    "add_log_entry | \u274c CRITICAL INSTALLATION ERROR for Tool alpha: ");
            });
        // Ends the test if the line is absent; going on would read through the end iterator.
        ASSERT_NE(critical, calls.end()) << scenario;
        EXPECT_THAT(*critical, HasSubstr(words));
        // A server that hangs sends no headers, so no temporary folder was made and no cleanup
        // line follows. The other two scenarios got as far as the body.
        if (scenario != "/hang") {
            // The temporary folder existed once the headers came, and is gone again.
            EXPECT_EQ(*(critical + 1), log("\u2611\ufe0f Plugin temporary directory cleaned up."));
        }
        EXPECT_THAT(calls.back(), StartsWith("reset_gui_after_complete | Installation Warning"));
        for (int year : {2024, 2025}) {
            EXPECT_EQ(read_file(box.plugins(year) / "alpha/main.rb"), "old main") << scenario;
        }
        // The page is told how far the download came, to say so in words.
        const Json failure = progress.back().value("failure", Json());
        // A broken connection has a stage but no http_status, unlike a refusal such as a 404,
        // where the server did answer. The page can tell the two apart by whether the key is
        // there.
        EXPECT_EQ(failure.value("stage", ""), "download") << scenario;
        EXPECT_FALSE(failure.contains("http_status")) << scenario;
        // Only the dropped connection is held to exact numbers: 300000 bytes had come. The total
        // is more than 1048576 because the archive also holds the loader and the zip's own
        // headers.
        if (scenario == "/drop=300000") {
            EXPECT_EQ(failure.value("received", 0), 300000);
            EXPECT_GT(failure.value("total", 0), 1 << 20);
        }
    }
}

TEST_F(Batch, AFullDiskAndAReadOnlyFolderFailOnlyTheirVersions) {
    box.add_plugins(2023);
    // The 2024 folder gets a file system of 256 KB, too small for the blob of 1 MB in the archive.
    // The one for 2023 has 4 MB, room enough, so that being read-only is its only obstacle.
    testing_support::TmpfsMount full(box.plugins(2024), "size=256k");
    testing_support::TmpfsMount read_only(box.plugins(2023), "size=4m");
    // Mounting may need rights that the machine does not grant. The test is then skipped instead
    // of failing for a reason that has nothing to do with the batch.
    if (full.refused() || read_only.refused()) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs: " << full.refusal();
    }
    // The old files have to be written after the mounts, which would otherwise hide them, and
    // before the 2023 folder is made read-only, after which the test could not write there either.
    install_old_alpha(box, {2023, 2024, 2025});
    ASSERT_TRUE(read_only.make_read_only()) << std::strerror(errno);
    testing_support::ZipBuilder()
        .file("alpha.rb", "new loader")
        .stored("alpha/blob.bin", std::string(1 << 20, 'b'))
        .write(box.served() / "alpha.rbz");
    const Calls calls = install(Json::array({2023, 2024, 2025}), Json::array({"alpha"}),
                                Json::array({tool("alpha")}));
    const std::string copy_error = "add_log_entry | \u274c PLUGIN COPY ERROR (";
    // The read-only folder fails at the first thing written to it, the staging folder. The
    // system's own reason has to appear in the line for the user to make sense of it.
    EXPECT_THAT(calls, Contains(AllOf(StartsWith(copy_error + "2023) alpha.rb: cannot make a "
                                                              "staging folder in "),
                                      HasSubstr("Read-only file system"))));
    // The full one is refused before anything is copied into it.
    EXPECT_THAT(
        calls,
        Contains(AllOf(StartsWith(copy_error + "2024) "),
                       HasSubstr(": not enough free space in " + box.plugins(2024).string() + ": "),
                       HasSubstr("MB needed, "))));
    EXPECT_THAT(calls, Not(Contains(StartsWith(copy_error + "2025)"))));
    EXPECT_THAT(calls, Contains(log("\u274c The new files are in place in 1 of 3 chosen SketchUp "
                                    "versions.",
                                    "error")));
    // Two versions went without the tool: it does not count as installed.
    EXPECT_THAT(calls,
                Contains(StartsWith("add_log_entry | \u274c Installation FAILED for Tool alpha.")));
    // A tool counts as installed only when each chosen version that it supports got it. One of
    // three is not enough, so the total is 0 of 1 although 2025 now holds the new files.
    EXPECT_EQ(calls.back(), dialog("Installation Warning",
                                   "Finished with errors. Installed 0 of 1 tool(s). Check the log "
                                   "for details."));
    // The read-only and the full version keep their old installation whole; 2025 has the new.
    for (int year : {2023, 2024}) {
        EXPECT_EQ(read_file(box.plugins(year) / "alpha/main.rb"), "old main");
        EXPECT_EQ(read_file(box.plugins(year) / "alpha.rb"), "old loader");
    }
    EXPECT_EQ(read_file(box.plugins(2025) / "alpha/blob.bin").size(), size_t{1} << 20);
}

}  // namespace

namespace {

// Progress, cancel and the installed state.

TEST_F(Batch, ProgressNamesEachToolItsDownloadAndItsResult) {
    Json broken = tool("broken");
    broken["rbz_file"] = "status=404/broken.rbz";
    install(Json::array({2024}), Json::array({"alpha", "ghost", "broken"}),
            Json::array({tool("alpha"), broken}));
    ASSERT_FALSE(progress.empty());
    std::vector<std::string> phases;
    // Consecutive download reports are folded into one entry, since how many there are depends on
    // how the body arrives. The other phases are kept one by one.
    for (const Json& report : progress) {
        EXPECT_EQ(report["count"], 3);
        if (report["phase"] != "download" || phases.empty() || phases.back() != "download") {
            phases.push_back(report["phase"].get<std::string>());
        }
    }
    // The unknown "ghost" reports nothing, and broken has no download phase because its 404 came
    // without a body to follow. The last report has the index 3 all the same: an index is the
    // place in the list of ids, not a count of the tools that reported.
    EXPECT_THAT(phases, ElementsAre("install", "download", "done", "install", "done"));
    EXPECT_EQ(progress.front()["tool"], "Tool alpha");
    EXPECT_EQ(progress.front()["index"], 1);
    // The last download report has the whole body.
    const auto last_download = std::find_if(progress.rbegin(), progress.rend(),
                                            [](const Json& r) { return r["phase"] == "download"; });
    ASSERT_NE(last_download, progress.rend());
    EXPECT_EQ((*last_download)["received"], (*last_download)["total"]);
    EXPECT_GT((*last_download)["total"].get<int>(), 0);
    EXPECT_EQ(progress.back()["index"], 3);
    EXPECT_EQ(progress.back()["ok"], false);
    EXPECT_EQ(progress.back()["error"],
              "\u274c DOWNLOAD ERROR status=404/broken.rbz: HTTP Error 404");
    // The whole failure object is compared, so a key added to it or left out is noticed. A refused
    // request has both sizes at zero and carries the status.
    EXPECT_EQ(progress.back()["failure"],
              (Json{{"stage", "download"}, {"received", 0}, {"total", 0}, {"http_status", 404}}));
    // A tool that installed has no failure.
    EXPECT_FALSE(progress[2].contains("failure"));
}

// A download tried again is told as a value, with the attempt and the wait.
TEST_F(Batch, ARetryIsToldToThePage) {
    Json flaky = tool("alpha");
    // This path makes the server break off after ten bytes the first time and serve the archive
    // whole afterwards. One failure is thus followed by a success, and the batch ends complete.
    flaky["rbz_file"] = "breakonce=10/alpha.rbz";
    install(Json::array({2024}), Json::array({"alpha"}), Json::array({flaky}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::complete);
    const auto retry = std::find_if(progress.begin(), progress.end(),
                                    [](const Json& r) { return r["phase"] == "retry"; });
    ASSERT_NE(retry, progress.end());
    EXPECT_EQ((*retry)["tool"], "Tool alpha");
    // The attempt is the one about to start, so the first retry says 2. The total of 4 counts the
    // first try together with the retries allowed by the settings in use here. The ten bytes are
    // what the broken attempt had received.
    EXPECT_EQ((*retry)["attempt"], 2);
    EXPECT_EQ((*retry)["attempts"], 4);
    EXPECT_GT((*retry)["wait_ms"].get<int>(), 0);
    EXPECT_EQ((*retry)["received"], 10);
}

TEST_F(Batch, ArchivesFetchedAheadChangeNoLineNorItsPlace) {
    testing_support::ZipBuilder()
        .file("beta.rb", "loader")
        .file("beta/main.rb", "main")
        .write(box.served() / "beta.rbz");
    Json broken = tool("broken");
    broken["rbz_file"] = "status=404/broken.rbz";
    const Json tools = Json::array({tool("alpha"), broken, tool("beta")});
    const Json ids = Json::array({"alpha", "broken", "beta"});
    // Download reports are left out of the comparison, because their number and sizes depend on
    // timing. What remains has to be the same in the same order, whether or not archives are
    // fetched ahead. It reads the member, so it has to be called before the next run replaces it.
    auto without_download_reports = [this] {
        std::vector<Json> kept;
        std::ranges::copy_if(progress, std::back_inserter(kept),
                             [](const Json& report) { return report["phase"] != "download"; });
        return kept;
    };
    // One archive at a time, each when its turn comes.
    ahead = {.ahead = 0};
    // The reference run: with nothing fetched ahead, the lines and reports come in their natural
    // order. The second run is then compared with this one as a whole.
    const Calls one_by_one = install(Json::array({2024, 2025}), ids, tools);
    const auto one_by_one_progress = without_download_reports();
    // Takes the tools out again, so that the second installation starts without their files and
    // has no additional lines about deleting old ones.
    uninstall(Json::array({2024, 2025}), ids, std::nullopt);
    // Fetched ahead: the later archives are asked for while the first tool is put in place, and
    // the 404 of one of them is reported when its turn comes.
    ahead = {};
    // std::exchange sets the flag and returns its former value, so the block runs at the first
    // change to the disk only. The flag also shows afterwards that the hook was called at all.
    bool fetched_ahead = false;
    step_hook = [&](const char*) {
        if (!std::exchange(fetched_ahead, true)) {
            EXPECT_TRUE(requested("status=404/broken.rbz"));
            EXPECT_TRUE(requested("beta.rbz"));
        }
    };
    // Compares the complete list of calls. The 404 of the second tool therefore has to be told in
    // that tool's own place, even if the answer had come while the first tool was still being
    // installed.
    EXPECT_EQ(install(Json::array({2024, 2025}), ids, tools), one_by_one);
    EXPECT_TRUE(fetched_ahead);
    EXPECT_EQ(without_download_reports(), one_by_one_progress);
    EXPECT_THAT(
        one_by_one,
        Contains(log("\u274c DOWNLOAD ERROR status=404/broken.rbz: HTTP Error 404", "error")));
    EXPECT_EQ(read_file(box.plugins(2025) / "beta/main.rb"), "main");
}

TEST_F(Batch, ACancelStopsTheDownloadsAhead) {
    // Ten pieces a second apart: still coming when the batch is cancelled.
    testing_support::ZipBuilder().file("beta.rb", "loader").write(box.served() / "beta.rbz");
    Json slow = tool("beta");
    slow["rbz_file"] = "slow=1000/beta.rbz";
    // Holds alpha at each change to the disk until the server has been asked for beta. Without
    // this wait alpha might be done before the second download began, and the cancel would have
    // nothing to stop. Once the request is in the log, later calls return at once.
    step_hook = [&](const char*) { EXPECT_TRUE(requested("slow=1000/beta.rbz")); };
    // The first "done" report is that of alpha, so the cancel falls between the two tools while
    // the second archive is still arriving. The outcome therefore counts one success.
    on_progress = [this](const Json& report) {
        if (report["phase"] == "done") {
            cancel->store(true);
        }
    };
    const Calls calls = install(Json::array({2024}), Json::array({"alpha", "beta"}),
                                Json::array({tool("alpha"), slow}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::cancelled);
    EXPECT_EQ(outcome.success_count, 1);
    // The heading of beta is logged when its turn comes, not when its archive is first asked for.
    // Its absence shows that the turn was not reached.
    EXPECT_THAT(calls, Not(Contains(HasSubstr("Installing Tool beta"))));
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "beta.rb"));
}

TEST_F(Batch, ACancelledDownloadKeepsThePreviousFiles) {
    install_old_alpha(box, {2024, 2025});
    testing_support::ZipBuilder()
        .file("alpha.rb", "new loader")
        .stored("alpha/blob.bin", std::string(1 << 20, 'b'))
        .write(box.served() / "alpha.rbz");
    // Ten pieces, 300 ms apart: cancelled once the download has begun.
    download_from(box.origin("/slow=300"));
    // The flag goes up at the first download report, when the body has begun to arrive but, at one
    // piece every 300 ms, is far from whole. The cancel thus meets the first tool in the middle of
    // its download.
    on_progress = [this](const Json& report) {
        if (report["phase"] == "download") {
            *cancel = true;
        }
    };
    const Calls calls = install(Json::array({2024, 2025}), Json::array({"alpha", "docs"}),
                                Json::array({tool("alpha"), tool("docs")}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::cancelled);
    // The message depends on what the tool had before: old files were on the disk, so it says that
    // they are kept, and it counts docs as the one tool after it.
    EXPECT_THAT(
        Calls(calls.end() - 5, calls.end()),
        ElementsAre(
            log("\u274c Cancelled: Tool alpha keeps its previous files; the 1 "
                "tool(s) after it were not installed.",
                "error"),
            log("\n" + bar),
            log("\u26a0\ufe0f Installation cancelled with 0/2 tools installed.", "error"), log(bar),
            dialog("Installation Cancelled", "Cancelled. Installed 0 of 2 tool(s) before that.")));
    EXPECT_THAT(calls, Contains(log("\u2611\ufe0f Plugin temporary directory cleaned up.")));
    for (int year : {2024, 2025}) {
        EXPECT_EQ(read_file(box.plugins(year) / "alpha.rb"), "old loader");
        EXPECT_FALSE(fs::exists(box.plugins(year) / "docs.rb"));
    }

    // The last tool, and one that had no files: it was not installed, and nothing came after it.
    for (int year : {2024, 2025}) {
        // Removes the old files so that the same cancel now meets a tool that had none.
        // on_progress is still in place, so once the flag is lowered below, the next run raises it
        // again by itself at its first download report.
        fs::remove(box.plugins(year) / "alpha.rb");
        fs::remove_all(box.plugins(year) / "alpha");
    }
    *cancel = false;
    const Calls last =
        install(Json::array({2024, 2025}), Json::array({"alpha"}), Json::array({tool("alpha")}));
    // With no old files and no tool after it, the line has neither the words about previous files
    // nor a count of those that were not reached.
    EXPECT_THAT(last, Contains(log("\u274c Cancelled: Tool alpha was not installed.", "error")));
}

TEST_F(Batch, ACancelBetweenToolsStopsBeforeTheNext) {
    *cancel = true;
    // The flag is up before the batch starts, so no tool is begun and both are reported as
    // remaining. This wording has no tool name in it, since none was under way.
    EXPECT_THAT(
        install(Json::array({2024}), Json::array({"alpha", "docs"}),
                Json::array({tool("alpha"), tool("docs")})),
        Contains(log("\u274c Cancelled: the 2 remaining tool(s) were not installed.", "error")));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::cancelled);
    // The flag has not been lowered, so the removal is cancelled before its first tool as well and
    // ends with its own title and verb.
    EXPECT_THAT(uninstall(Json::array({2024}), Json::array({"alpha"}), std::nullopt),
                Contains(dialog("Uninstallation Cancelled",
                                "Cancelled. Uninstalled 0 of 1 tool(s) before that.")));
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "alpha.rb"));
}

// A cancel while the data package is being fetched: the one tool that needs it was not
// installed, and the data package is not counted as a tool.
TEST_F(Batch, ACancelWhileTheDataPackageComesCountsOnlyTheTools) {
    // Reports of the phase "data" come while the package is fetched, before any tool has its turn.
    // One tool was chosen, so the messages have to say 1 remaining and 0 of 1, without counting
    // the package as a second item.
    on_progress = [this](const Json& report) {
        if (report["phase"] == "data") {
            *cancel = true;
        }
    };
    const Calls calls = install(Json::array({2024}), Json::array({"docs"}),
                                Json::array({tool("docs", {"kelvora_materials_online"})}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::cancelled);
    EXPECT_THAT(calls, Contains(log("\u274c Cancelled: the 1 remaining tool(s) were not installed.",
                                    "error")));
    EXPECT_THAT(calls, Contains(dialog("Installation Cancelled",
                                       "Cancelled. Installed 0 of 1 tool(s) before that.")));
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "docs.rb"));
}

// A cancel that comes once the last tool's versions are being changed stops nothing: the batch
// ends as it ends, and says that the cancel came too late.
TEST_F(Batch, ACancelAfterTheLastStepIsSaid) {
    // The order matters: the first pass installs alpha and the second removes what the first one
    // installed.
    for (const bool installing : {true, false}) {
        SCOPED_TRACE(installing ? "installation" : "removal");
        *cancel = false;
        // The step named "rename" belongs to putting files in place or taking them away. Raising
        // the flag there comes after the last point at which the only tool of the batch could
        // still be stopped.
        step_hook = [this](const char* step) {
            if (std::string(step) == "rename") {
                *cancel = true;
            }
        };
        const Json tools = Json::array({tool("alpha")});
        const Calls calls =
            installing ? install(Json::array({2024}), Json::array({"alpha"}), tools)
                       : uninstall(Json::array({2024}), Json::array({"alpha"}), std::nullopt);
        step_hook = {};
        EXPECT_EQ(outcome.ending, engine::BatchEnding::complete);
        EXPECT_THAT(calls,
                    Contains(log("The batch had already reached its last step; it finished.")));
        // Both passes have to finish their work in spite of the flag: the loader exists after the
        // installation and is gone after the removal.
        EXPECT_EQ(fs::exists(box.plugins(2024) / "alpha.rb"), installing);
    }
}

TEST_F(Batch, TheInstalledStateFollowsTheDiskAndTheRecord) {
    const Json tools = Json::array({tool("alpha"), tool("docs")});
    // Reads the record and the disk afresh at each call. The catalog is fed from memory, so the
    // answers do not depend on the server or on what a run last served.
    auto state = [&] {
        catalog::Catalog held;
        std::ostringstream ignored;
        held.accept_document(Json{{"tools", tools}}.dump(), ignored);
        engine::Settings settings{.where = box.where()};
        return bridge::installed_json(engine::installed_tools(held.all_tools_data(), settings));
    };
    // Returns the entry's list as text. "[]" means a tool that is listed but not installed
    // anywhere, while "none" means that the tool is not in the list at all, so the two cannot be
    // mixed up in a comparison.
    auto installed_in = [&](const Json& all, const std::string& id) {
        for (const Json& entry : all) {
            if (entry["id"] == id) {
                return entry["installed"].dump();
            }
        }
        return std::string("none");
    };
    install(Json::array({2024, 2025}), Json::array({"alpha"}), tools);
    EXPECT_EQ(installed_in(state(), "alpha"),
              R"([{"year":2024,"state":"installed","version":"1.0"},)"
              R"({"year":2025,"state":"installed","version":"1.0"}])");
    EXPECT_EQ(installed_in(state(), "docs"), "[]");
    // Half of it gone from 2025: partly installed.
    fs::remove_all(box.plugins(2025) / "alpha");
    // Whether the tool is whole or partial is judged by the disk, and the version comes from the
    // record. Only the loader is left in 2025, so it turns partial but keeps its "1.0".
    EXPECT_EQ(installed_in(state(), "alpha"),
              R"([{"year":2024,"state":"installed","version":"1.0"},)"
              R"({"year":2025,"state":"partial","version":"1.0"}])");
    // A broken record: the disk still tells what is there, without versions.
    write_file(box.data_dir() / "installed.json", "{not json");
    // With the record unreadable the states stay the same and only the versions become null: the
    // names to look for come from the catalog.
    EXPECT_EQ(installed_in(state(), "alpha"),
              R"([{"year":2024,"state":"installed","version":null},)"
              R"({"year":2025,"state":"partial","version":null}])");
    // A removal takes the tool out of the record; the next installation writes it anew.
    install(Json::array({2025}), Json::array({"alpha"}), tools);
    // The record was unreadable until the installation in 2025 wrote it anew. After the removal
    // from 2024 only the line of 2025 may be left, now whole again and with its version.
    uninstall(Json::array({2024}), Json::array({"alpha"}), std::nullopt);
    EXPECT_EQ(installed_in(state(), "alpha"),
              R"([{"year":2025,"state":"installed","version":"1.0"}])");
    // Without a catalog, the tools the record knows; whether it still lists them is unknown.
    engine::Settings settings{.where = box.where()};
    // An empty object stands for a catalog that could not be loaded. The tool's in_catalog is then
    // null and not false, because nothing is known about the list, and its years to update are
    // empty.
    EXPECT_EQ(bridge::installed_json(engine::installed_tools(Json::object(), settings)).dump(),
              R"([{"id":"alpha","name":"Tool alpha","version":null,"in_catalog":null,)"
              R"("removable":true,"installed":[{"year":2025,"state":"installed","version":"1.0"}],)"
              R"("update_years":[]}])");
}

// A tool can be removed while the catalog is out of reach, or after it dropped the tool: the
// record kept the names it was installed with.
TEST_F(Batch, ARemovalWithoutTheCatalogTakesTheNamesFromTheRecord) {
    const Json docs = tool("docs", {"kelvora_materials_online"});
    install(Json::array({2024, 2025}), Json::array({"alpha", "docs"}),
            Json::array({tool("alpha"), docs}));
    ASSERT_TRUE(fs::exists(box.data_dir() / "kelvora_materials_online/m.json"));
    const std::string line =
        "\u2139\ufe0f Tool alpha is not in the tool list: the files it was "
        "installed with are taken from this program's record.";

    // Offline: the tool leaves the version chosen, and only that one.
    write_file(box.served() / "kelvora-tools-list.json", "{not a list");
    // The list served is not JSON, yet the removal completes: the names of alpha's files come from
    // the record that the installation wrote.
    Calls calls = uninstall(Json::array({2024}), Json::array({"alpha"}), std::nullopt);
    EXPECT_EQ(outcome.ending, engine::BatchEnding::complete) << testing::PrintToString(calls);
    EXPECT_THAT(calls, Contains(log(line)));
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "alpha.rb"));
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "alpha"));
    EXPECT_TRUE(fs::exists(box.plugins(2025) / "alpha/main.rb"));
    const Json offline =
        bridge::installed_json(engine::installed_tools(Json::object(), box.settings()));
    EXPECT_EQ(offline.dump(),
              R"([{"id":"alpha","name":"Tool alpha","version":null,"in_catalog":null,)"
              R"("removable":true,"installed":[{"year":2025,"state":"installed","version":"1.0"}],)"
              R"("update_years":[]},)"
              R"({"id":"docs","name":"Tool docs","version":null,"in_catalog":null,)"
              R"("removable":true,"installed":[{"year":2024,"state":"installed","version":"1.0"},)"
              R"({"year":2025,"state":"installed","version":"1.0"}],"update_years":[]}])");

    // A catalog that no longer lists it: the same, and its data files go too.
    calls = uninstall(Json::array({2024, 2025}), Json::array({"docs", "gone"}),
                      Json::array({tool("alpha")}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::warning) << testing::PrintToString(calls);
    EXPECT_THAT(calls,
                Contains(log("\u274c ERROR: Tool ID 'gone' not found in online list.", "error")));
    EXPECT_FALSE(fs::exists(box.plugins(2025) / "docs.rb"));
    EXPECT_FALSE(fs::exists(box.data_dir() / "kelvora_materials_online"));
    EXPECT_TRUE(fs::exists(box.plugins(2025) / "alpha.rb"));

    // A record written before the names were kept cannot say what to delete: nothing is.
    write_file(box.data_dir() / "installed.json",
               R"({"installed": [{"year": 2025, "id": "alpha", "name": "Tool alpha",)"
               R"( "version": "1.0"}]})");
    EXPECT_EQ(bridge::installed_json(engine::installed_tools(Json::object(), box.settings()))
                  .at(0)
                  .at("removable"),
              false);
    // The run before wrote a readable catalog, so the broken one has to be put back for this
    // removal to meet a missing catalog and a record without names together. It then ends with
    // no_catalog and leaves the files alone.
    write_file(box.served() / "kelvora-tools-list.json", "{not a list");
    calls = uninstall(Json::array({2025}), Json::array({"alpha"}), std::nullopt);
    EXPECT_EQ(outcome.ending, engine::BatchEnding::no_catalog);
    EXPECT_TRUE(fs::exists(box.plugins(2025) / "alpha.rb"));
}

}  // namespace

namespace {

TEST_F(Batch, ACancelWhileWaitingForAnotherBatchEndsAtOnceChangingNothing) {
    // The test itself takes the lock of the data folder and holds it until its end. The batch,
    // which needs the same lock, therefore has to wait.
    auto held = engine::BatchLock::acquire(box.data_dir(), std::chrono::seconds(1), [] {});
    ASSERT_TRUE(held);
    // The user cancels once the batch says that it waits.
    on_log = [this](const std::string& line) {
        // The callback gets the bare message, without the "add_log_entry | " that the recorder
        // puts in front in its list of calls. That is why this test looks for the hourglass at the
        // very start, and the check further down looks for the longer form.
        if (line.starts_with("\u23f3 ")) {
            *cancel = true;
        }
    };
    const Calls calls =
        install(Json::array({2024}), Json::array({"alpha"}), Json::array({tool("alpha")}));
    on_log = {};
    EXPECT_EQ(outcome.ending, engine::BatchEnding::cancelled);
    EXPECT_THAT(calls, Contains(StartsWith("add_log_entry | \u23f3 Another installation or removal "
                                           "of Kelvora tools is running")));
    EXPECT_THAT(calls, Contains(log("\u274c Cancelled: the 1 remaining tool(s) were not installed.",
                                    "error")));
    EXPECT_THAT(calls, Contains(dialog("Installation Cancelled",
                                       "Cancelled. Installed 0 of 1 tool(s) before that.")));
    // The batch did not get the lock, so it may not have touched the disk.
    EXPECT_FALSE(fs::exists(box.plugins(2024) / "alpha.rb"));
}

TEST_F(Batch, TheProgramsOwnFilesCannotBeRemovedThroughTheCatalog) {
    // The three items that have to survive, with their contents. They are compared as a tree, so
    // both a deletion and a changed byte would show.
    const testing_support::Tree own = {{"logs", "<folder>"},
                                       {"logs/2026-01-01.log", "history"},
                                       {"installed.json", "{\n \"installed\": []\n}\n"}};
    testing_support::write_tree(box.data_dir(), own);
    // The names try the program's own files in several ways: a folder, a file in another letter
    // case, the lock file, a path inside the folder in capitals, and one that does not exist here.
    // Each has to get its own refusal.
    const Calls calls = uninstall(
        Json::array({2024}), Json::array({"docs"}),
        Json::array(
            {tool("docs", {"logs", "Installed.json", ".batch.lock", "LOGS/x", "Window.json"})}));
    for (const char* name : {"logs", "Installed.json", ".batch.lock", "LOGS/x", "Window.json"}) {
        EXPECT_THAT(calls, Contains(log("\u274c ERROR: Refusing cleanup name (AppData) " +
                                            std::string(name) +
                                            ": it names one of this program's own files; nothing "
                                            "is deleted for it.",
                                        "error")));
    }
    auto left = testing_support::tree_of(box.data_dir());
    // Leaves out whatever the batch itself may have added to the data folder and keeps only the
    // items set up above. One that had been deleted would still be noticed, as it would be absent
    // from the comparison.
    std::erase_if(left, [&](const auto& item) { return !own.contains(item.first); });
    EXPECT_EQ(left, own);
}

// Folders nested deeper than a whole path can name (60 levels of 120-character names) are
// removed all the same.
TEST_F(Batch, ADeepTreeIsRemoved) {
    if (testing_support::under_wine()) {
        GTEST_SKIP() << "Wine reaches an item through its whole Linux path, which ends at 4096 "
                        "bytes: the 60 levels of 120 characters go past it";
    }
    const fs::path folder = box.plugins(2024) / "alpha";
    fs::create_directories(folder);
    write_file(box.plugins(2024) / "alpha.rb", "loader");
    std::error_code error;
    // The tree is built through a handle on each folder, because a path to the lower levels would
    // be too long for the system to accept: 60 names of about 120 characters come to some 7200,
    // while Linux takes paths up to 4096 bytes.
    platform::Handle dir = platform::open_folder(folder, error);
    for (int level = 0; level < 60; ++level) {
        // One or two digits and 118 letters give names of 119 or 120 characters, each well within
        // the usual limit of 255 for a single name. Only the whole path is too long, not any part
        // of it.
        const std::string name = std::to_string(level) + std::string(118, 'd');
        platform::make_folder_beneath(dir, name, error);
        ASSERT_FALSE(error) << error.message();
        // Moves one level down by replacing the handle with that of the new folder, so the handles
        // of the levels above are not kept open.
        dir = platform::open_beneath(dir, name, platform::Access::folder, error);
        ASSERT_TRUE(dir) << error.message();
    }
    ASSERT_TRUE(platform::open_beneath(dir, "bottom.rb", platform::Access::new_file, error))
        << error.message();
    // Closes the test's last handle into the tree before the removal; on Windows a folder that is
    // still open can resist deletion.
    dir.reset();
    const Calls calls =
        uninstall(Json::array({2024}), Json::array({"alpha"}), Json::array({tool("alpha")}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::complete) << testing::PrintToString(calls);
    EXPECT_FALSE(fs::exists(folder));
    // The loader has to be gone too, and so does any working folder the removal may have made
    // beside it.
    EXPECT_TRUE(fs::is_empty(box.plugins(2024)));
}

// No catalog entry can make the record unreadable: what it keeps of a tool is validated and
// bounded, and the lines of the other tools always survive.
TEST_F(Batch, NoCatalogEntryCanPoisonTheRecord) {
    // Installed first, so that the record holds good lines of another tool. The cases below check
    // that these lines are still there after each odd entry has been recorded.
    install(Json::array({2024, 2025}), Json::array({"docs"}), Json::array({tool("docs")}));
    // Wraps the text in 40 arrays, one inside the other. It is still valid JSON that the catalog
    // can carry, but not a name of a file.
    Json deep = "alpha";
    for (int i = 0; i < 40; ++i) {
        deep = Json::array({deep});
    }
    // 1200 names of about 510 characters each, some 600 KB in all. Each is a plain text, so only
    // the amount is out of the ordinary.
    Json many = Json::array();
    for (int i = 0; i < 1200; ++i) {
        many.push_back("alpha_" + std::string(500, 'x') + std::to_string(i));
    }
    struct Case {
        std::string what;
        std::function<void(Json&)> poison;
        bool removable;  // offline, from the record alone
    };
    // The last value says whether the tool can still be removed from the record alone. A single
    // nested item beside the good names leaves them usable, as does a strange name or version. A
    // list that is too large or has the wrong types leaves no names to go by, so removable is
    // false.
    const std::vector<Case> cases = {
        {"a cleanup list nested 40 deep", [&](Json& t) { t["cleanup"]["plugins"].push_back(deep); },
         true},
        {"a cleanup of 600 KB", [&](Json& t) { t["cleanup"]["plugins"] = many; }, false},
        {"cleanup lists of other types",
         [&](Json& t) {
             t["cleanup"] = {{"plugins", {{"alpha.rb", deep}}}, {"data_docs", 7}};
         },
         false},
        {"a name and a version that are not texts",
         [&](Json& t) {
             t["name"] = {{"deep", deep}};
             t["version"] = Json::array({1, 2});
         },
         true},
        {"a name of 600 KB", [&](Json& t) { t["name"] = std::string(600000, 'n'); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json alpha = tool("alpha");
        c.poison(alpha);
        install(Json::array({2024, 2025}), Json::array({"alpha"}),
                Json::array({tool("docs"), alpha}));
        const std::string text = read_file(box.data_dir() / "installed.json");
        // The bound is 4 MB, far above what two tools need, and it has to hold even after entries
        // of 600 KB.
        EXPECT_LT(text.size(), size_t{4} << 20);
        // Offline: both tools are known from the record, in both versions.
        const Json offline =
            bridge::installed_json(engine::installed_tools(Json::object(), box.settings()));
        ASSERT_EQ(offline.size(), 2u) << offline.dump().substr(0, 2000);
        for (const Json& known : offline) {
            // Both versions have to be known for both tools, which shows that neither the odd
            // entry nor the lines beside it were lost.
            EXPECT_EQ(known.at("installed").size(), 2u) << known.at("id");
        }
        EXPECT_EQ(offline.at(0).at("id"), "docs");
        EXPECT_EQ(offline.at(0).at("removable"), true);
        EXPECT_EQ(offline.at(1).at("removable"), c.removable);
        // Removes alpha with a well-formed entry, since two of the cases leave it without usable
        // names in the record. The next case then starts with docs alone again.
        uninstall(Json::array({2024, 2025}), Json::array({"alpha"}), Json::array({tool("alpha")}));
    }
}

// A line of the record that this program would not write is skipped alone.
TEST_F(Batch, ABadLineOfTheRecordIsSkippedAlone) {
    install(Json::array({2024}), Json::array({"alpha", "docs"}),
            Json::array({tool("alpha"), tool("docs")}));
    Json record = Json::parse(read_file(box.data_dir() / "installed.json"));
    Json& lines = record["installed"];
    // Both lines go in at the second place, so they end up between those of alpha and docs. A
    // reader that stopped at the first bad line would lose docs. One has its year as a text, the
    // other has an object for an id.
    lines.insert(lines.begin() + 1, Json::parse(R"({"year": "2024", "id": "gone"})"));
    lines.insert(lines.begin() + 1, Json::parse(R"({"year": 2024, "id": {"an": "object"}})"));
    write_file(box.data_dir() / "installed.json", record.dump());
    const Json offline =
        bridge::installed_json(engine::installed_tools(Json::object(), box.settings()));
    ASSERT_EQ(offline.size(), 2u) << offline.dump();
    EXPECT_EQ(offline.at(0).at("id"), "alpha");
    EXPECT_EQ(offline.at(1).at("id"), "docs");
}

TEST_F(Batch, ARecordNestedDeeperThanAnyIsRebuilt) {
    // 100000 nested arrays would exhaust the stack of a reader that recurses for each level. The
    // batch has to survive the file, treat it as unreadable and write a new record with the one
    // line of alpha.
    write_file(box.data_dir() / "installed.json",
               "{\"installed\": [" + std::string(100000, '[') + std::string(100000, ']') + "]}");
    install(Json::array({2024}), Json::array({"alpha"}), Json::array({tool("alpha")}));
    EXPECT_EQ(outcome.ending, engine::BatchEnding::complete);
    const Json record = Json::parse(read_file(box.data_dir() / "installed.json"));
    EXPECT_EQ(record.at("installed").size(), 1u);
    const Json state = bridge::installed_json(
        engine::installed_tools(Json::array({tool("alpha")}), box.settings()));
    EXPECT_EQ(state.at(0).at("installed").at(0).at("version"), "1.0");
}

// The files of alpha at a version: the loader, and a folder whose contents differ by version.
testing_support::Tree alpha_files(const std::string& version) {
    // "<folder>" is how a Tree marks a folder, so the result can be compared directly with
    // tree_of. The code that builds archives from it skips these entries, because a file's path
    // already implies its folder.
    testing_support::Tree files = {{"alpha.rb", "loader " + version},
                                   {"alpha", "<folder>"},
                                   {"alpha/main.rb", "main " + version}};
    // A file that only 1.0 has. If an update copied over the old folder instead of replacing it,
    // this file would still be there beside those of 2.0 and the trees would differ.
    if (version == "1.0") {
        files["alpha/only_in_1.rb"] = "gone in 2.0";
    }
    return files;
}

// Sequences of installations, rollbacks and removals of one tool in two SketchUp versions: which
// version's files each holds afterwards, byte for byte, what it keeps to roll back to, what holds
// it back from the catalog's version, and what "Update all" would update.
TEST_F(Batch, RollbackSequences) {
    // One action of a sequence. The kind offer changes what the catalog and the archive hold
    // without running a batch, and offline points the settings at a place where no server answers.
    // Years default to both versions; a case narrows them to reach one of the two.
    struct Step {
        enum Kind { install, rollback, uninstall, offer, offline } kind;
        std::string version{};  // the catalog's version (install, offer)
        Json years = Json::array({2024, 2025});
    };
    using Step::install, Step::rollback, Step::uninstall, Step::offer, Step::offline;
    // What is expected after the last step of a sequence. The maps need an entry for both years,
    // with an empty text for "none". held_from describes 2024 only, which is the year the cases
    // roll back by itself, and an empty line means that no particular log line is checked.
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::map<int, std::string> files;     // the version each holds; "" none
        std::map<int, std::string> previous;  // the version each keeps; "" none
        Json held_from;                       // 2024's, as the listing shows it
        Json update_years;
        engine::BatchEnding ending = engine::BatchEnding::complete;  // of the last step
        std::string line{};                                          // a line of the last step
    };
    const Json only_2024 = Json::array({2024});
    // A rollback swaps the version held with the one kept: from 2.0 with 1.0 kept, 2024 goes to
    // 1.0 with 2.0 kept. It also notes 2.0 as the version held back from, so a catalog that still
    // offers 2.0 has nothing to update. Once the catalog offers 3.0 the hold is over, and both
    // years appear in update_years.
    const std::vector<Case> cases = {
        {"an update keeps the version it replaced",
         {{install, "1.0"}, {install, "2.0"}},
         {{2024, "2.0"}, {2025, "2.0"}},
         {{2024, "1.0"}, {2025, "1.0"}},
         nullptr,
         Json::array(),
         engine::BatchEnding::complete,
         "- Kept version 1.0 for a rollback (2024)."},
        {"a rollback puts the old files back in the chosen version only, and holds it there",
         {{install, "1.0"}, {install, "2.0"}, {rollback, "", only_2024}},
         {{2024, "1.0"}, {2025, "2.0"}},
         {{2024, "2.0"}, {2025, "1.0"}},
         "2.0",
         Json::array(),
         engine::BatchEnding::complete,
         "\u2705 Rolled back Tool alpha in SketchUp 2024 to version 1.0."},
        {"a rollback rolled back goes back to the newer",
         {{install, "1.0"}, {install, "2.0"}, {rollback, "", only_2024}, {rollback, "", only_2024}},
         {{2024, "2.0"}, {2025, "2.0"}},
         {{2024, "1.0"}, {2025, "1.0"}},
         nullptr,
         Json::array(),
         engine::BatchEnding::complete,
         "\n--- Rolling back Tool alpha (v1.0 \u2192 v2.0) ---"},
        {"an update after a rollback ends the hold",
         {{install, "1.0"},
          {install, "2.0"},
          {rollback, "", only_2024},
          {install, "2.0", only_2024}},
         {{2024, "2.0"}, {2025, "2.0"}},
         {{2024, "1.0"}, {2025, "1.0"}},
         nullptr,
         Json::array()},
        {"a catalog version other than the one rolled back from ends the hold",
         {{install, "1.0"}, {install, "2.0"}, {rollback, "", only_2024}, {offer, "3.0"}},
         {{2024, "1.0"}, {2025, "2.0"}},
         {{2024, "2.0"}, {2025, "1.0"}},
         nullptr,
         Json::array({2024, 2025})},
        {"a removal removes the kept versions",
         {{install, "1.0"}, {install, "2.0"}, {uninstall}},
         {{2024, ""}, {2025, ""}},
         {{2024, ""}, {2025, ""}},
         nullptr,
         Json::array(),
         engine::BatchEnding::complete,
         "- Deleted the kept version 1.0 (2024)."},
        {"a rollback needs no server",
         {{install, "1.0"}, {install, "2.0"}, {offline}, {rollback}},
         {{2024, "1.0"}, {2025, "1.0"}},
         {{2024, "2.0"}, {2025, "2.0"}},
         "2.0",
         Json::array()},
        {"a rollback of a tool the catalog no longer lists",
         {{install, "1.0"}, {install, "2.0"}, {offer, "gone"}, {rollback, "", only_2024}},
         {{2024, "1.0"}, {2025, "2.0"}},
         {{2024, "2.0"}, {2025, "1.0"}},
         "2.0",
         Json::array()},
        {"nothing kept: nothing changed, and said",
         {{install, "1.0"}, {rollback, "", only_2024}},
         {{2024, "1.0"}, {2025, "1.0"}},
         {{2024, ""}, {2025, ""}},
         nullptr,
         Json::array(),
         engine::BatchEnding::warning,
         "\u274c No previous version of Tool alpha is kept in SketchUp 2024: nothing was changed "
         "there."},
        {"a repair keeps nothing, and leaves the kept version",
         {{install, "1.0", only_2024},
          {install, "1.0", only_2024},
          {install, "2.0"},
          {install, "2.0"}},
         {{2024, "2.0"}, {2025, "2.0"}},
         {{2024, "1.0"}, {2025, ""}},
         nullptr,
         Json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the whole Plugins folders also takes the kept versions inside them. Together
        // with the deleted record this gives each sequence a clean start.
        for (int year : {2024, 2025}) {
            fs::remove_all(box.plugins(year));
            box.add_plugins(year);
        }
        fs::remove(box.data_dir() / "installed.json");
        // The offline step of an earlier case leaves settings that reach no server, so they are
        // rebuilt for each case.
        server = engine::server_settings(box.origin(),
                                         testing_support::TestServer::instance().ca_file());
        Json tools = Json::array({tool("alpha")});
        Calls calls;
        for (const Step& step : c.steps) {
            // Both kinds rebuild the entry and the archive for the version asked for. The version
            // "gone" stands for a catalog that lists docs in alpha's place. The served list itself
            // is written only by the next batch, as run does that from the tools it is given.
            if (step.kind == install || step.kind == offer) {
                tools = Json::array({tool(step.version == "gone" ? "docs" : "alpha")});
                tools[0]["version"] = step.version;
                testing_support::ZipBuilder zip;
                for (const auto& [name, content] : alpha_files(step.version)) {
                    if (content != "<folder>") {
                        zip.file(name, content);
                    }
                }
                zip.write(box.served() / "alpha.rbz");
            }
            if (step.kind == install) {
                // The using declaration above makes the bare names install, rollback and uninstall
                // mean the kinds of a step, so the fixture's methods of the same names have to be
                // called through this.
                calls = this->install(step.years, Json::array({"alpha"}), tools);
            } else if (step.kind == rollback) {
                calls = this->rollback(step.years, Json::array({"alpha"}), tools);
            } else if (step.kind == uninstall) {
                calls = this->uninstall(step.years, Json::array({"alpha"}), tools);
            } else if (step.kind == offline) {
                // Neither the catalog nor an archive can be fetched from here on, and the rollback
                // that follows still has to succeed from what is kept on the disk.
                server = engine::server_settings("https://127.0.0.1:1",
                                                 testing_support::TestServer::instance().ca_file());
            }
        }
        // The steps offer and offline run no batch. When one of them comes last, outcome and calls
        // are those of the batch before it.
        EXPECT_EQ(outcome.ending, c.ending);
        if (!c.line.empty()) {
            EXPECT_THAT(calls, Contains(AllOf(StartsWith("add_log_entry | " + c.line + " | "))));
        }
        // Two views of the same disk and record: this one through a catalog that lists alpha at
        // 1.0, and state below through the catalog as the sequence left it. What is installed and
        // kept has to read the same in both, while updates depend on the offer.
        const Json listing = bridge::installed_json(
            engine::installed_tools(Json{{"tools", Json::array({tool("alpha")})}}, box.settings()));
        Json offered = tools;
        // In the case of the dropped tool the entry is that of docs, so alpha is taken to be
        // offered by nobody. Checks on state then have to allow for an empty listing.
        if (offered[0]["id"] != "alpha") {
            offered = Json::array();
        }
        const Json state = bridge::installed_json(
            engine::installed_tools(Json{{"tools", offered}}, box.settings()));
        for (const auto& [year, version] : c.files) {
            SCOPED_TRACE(year);
            testing_support::Tree held = testing_support::tree_of(box.plugins(year));
            // The program's own folders inside Plugins have names that begin with ".kelvora". They
            // are left out here, as only the tool's files are compared; the kept folder is checked
            // separately at the end.
            std::erase_if(held,
                          [](const auto& item) { return item.first.starts_with(".kelvora"); });
            EXPECT_EQ(held, version.empty() ? testing_support::Tree{} : alpha_files(version));
            // What a state says of this year: the version held, the one kept, the hold.
            auto said = [&, year = year](const Json& of) {
                Json found = {{"version", nullptr}, {"previous", nullptr}, {"held_from", nullptr}};
                for (const Json& where : of.empty() ? Json::array() : of.at(0).at("installed")) {
                    if (where.at("year") != year) {
                        continue;
                    }
                    found["version"] = where.at("version");
                    if (where.contains("previous")) {
                        found["previous"] = where.at("previous").at("version");
                        EXPECT_GT(where.at("previous").at("bytes").get<uint64_t>(), 0u);
                        EXPECT_EQ(where.at("previous").at("kept").get<std::string>().size(), 20u);
                    }
                    found["held_from"] = where.value("held_from", Json());
                }
                return found;
            };
            const Json from_state = said(state);
            if (!state.empty()) {
                EXPECT_EQ(from_state["version"], version.empty() ? Json() : Json(version));
            }
            // A catalog that lists the tool sees the same disk and record, whatever it offers.
            const Json from_listing = said(listing);
            EXPECT_EQ(from_listing["version"], version.empty() ? Json() : Json(version));
            // at() throws if a case forgets one of the years, whereas the index operator cannot be
            // used on a const map at all.
            const std::string& kept = c.previous.at(year);
            EXPECT_EQ(from_listing["previous"], kept.empty() ? Json() : Json(kept));
            // Takes the kept version and the hold from the catalog as it now stands, since a hold
            // depends on what is offered. Where that view is empty, the listing with alpha at 1.0
            // has to serve instead.
            const Json previous = state.empty() ? from_listing["previous"] : from_state["previous"];
            const Json held_from =
                state.empty() ? from_listing["held_from"] : from_state["held_from"];
            EXPECT_EQ(previous, kept.empty() ? Json() : Json(kept));
            if (year == 2024) {
                EXPECT_EQ(held_from, c.held_from);
            }
            // Nothing of a staging folder is left, and the kept version's folder holds only it.
            for (const auto& [item, content] : testing_support::tree_of(box.plugins(year))) {
                EXPECT_FALSE(item.starts_with(".kelvora-staging-")) << item;
            }
            // Has to agree both ways: the folder is there when a version is kept and gone when
            // none is, so that a removal leaves no empty kept folder for the tool.
            EXPECT_EQ(fs::exists(box.plugins(year) / ".kelvora-kept" / "alpha"), !kept.empty());
        }
        if (!state.empty()) {
            EXPECT_EQ(state.at(0).at("update_years"), c.update_years);
        }
    }
}

// A rollback whose change fails half way and whose undo fails too says so, and never that nothing
// was changed; the next batch finishes undoing it.
TEST_F(Batch, ARollbackWhoseUndoFailsSaysSo) {
    // Writes the archive for a version and returns the matching catalog entry. The archive has one
    // fixed name, so each call replaces the one before; the installation of a version has to run
    // before the next version is offered.
    auto offer = [&](const std::string& version) {
        Json tools = Json::array({tool("alpha")});
        tools[0]["version"] = version;
        testing_support::ZipBuilder zip;
        for (const auto& [name, content] : alpha_files(version)) {
            if (content != "<folder>") {
                zip.file(name, content);
            }
        }
        zip.write(box.served() / "alpha.rbz");
        return tools;
    };
    const Json only_2024 = Json::array({2024});
    install(only_2024, Json::array({"alpha"}), offer("1.0"));
    const Json tools = offer("2.0");
    install(only_2024, Json::array({"alpha"}), tools);
    auto seen = std::make_shared<std::map<std::string, int>>();
    // Steps are counted by name. The first rename goes through, the second fails, and the first
    // attempt to undo fails as well, so the folder is left half changed. Later calls pass, since
    // each condition is met only at one count.
    step_hook = [seen](const char* step) {
        const int count = ++(*seen)[step];
        if ((std::string(step) == "rename" && count == 2) ||
            (std::string(step) == "undo" && count == 1)) {
            throw engine::FileError("injected failure");
        }
    };
    const Calls calls = rollback(only_2024, Json::array({"alpha"}), tools);
    // The injected failures are switched off before the second rollback, which has to be able to
    // finish the undo.
    step_hook = {};
    EXPECT_THAT(calls, Contains(log("\u274c SketchUp 2024 could not be put back as it was; the "
                                    "next run will finish undoing it.",
                                    "error")));
    EXPECT_THAT(calls, Not(Contains(HasSubstr("Nothing was changed in SketchUp 2024"))));
    EXPECT_NE(outcome.ending, engine::BatchEnding::complete);
    // The next batch finishes undoing it: 2024 holds one version whole.
    rollback(only_2024, Json::array({"alpha"}), tools);
    testing_support::Tree held = testing_support::tree_of(box.plugins(2024));
    std::erase_if(held, [](const auto& item) { return item.first.starts_with(".kelvora"); });
    EXPECT_THAT(held, ::testing::AnyOf(alpha_files("1.0"), alpha_files("2.0")));
}

// A rollback puts back only what this program kept: a kept folder planted or edited since (each
// finding of the review a row) is refused with one line, and the Plugins folder with its kept
// folder, and the record, stay byte for byte as they were.
TEST_F(Batch, ARollbackTakesOnlyWhatThisProgramKept) {
    const fs::path plugins = box.plugins(2024);
    const fs::path kept = plugins / ".kelvora-kept" / "alpha";
    // Changes the description in place and leaves the kept files alone, so that a refusal can only
    // come from what the description says.
    auto edit_description = [&](const std::function<void(Json&)>& change) {
        Json description = Json::parse(read_file(kept / "kept.json"));
        change(description);
        write_file(kept / "kept.json", description.dump(1) + "\n");
    };
    // Each row makes one change to a kept version. The flag updated tells whether 2.0 was
    // installed over 1.0, so that a genuine kept folder exists to be altered; without it the row
    // has to plant a folder of its own.
    const struct Case {
        const char* name;
        bool updated;  // 2.0 installed over 1.0, which is kept; else only 1.0, nothing kept
        std::function<void()> tamper;
    } cases[] = {
        {"the description's current names other vendors' files", true,
         [&] {
             // The two names added here, other.rb and vendor, exist in the Plugins folder as
             // another vendor's. If the rollback acted on them, the comparison of the trees before
             // and after would show it.
             edit_description([](Json& d) {
                 d["current"] = {"alpha.rb", "alpha", "other.rb", "vendor"};
             });
         }},
        {"the description's record names foreign cleanup names", true,
         [&] {
             edit_description([](Json& d) {
                 d["record"]["cleanup"] = {{"plugins", {"alpha.rb", "alpha", "other.rb"}},
                                           {"data_docs", Json::array()}};
             });
         }},
#ifndef _WIN32
        // (Wine makes no symbolic links.)
        {"a kept item is a symbolic link", true,
         [&] {
             // Puts a link to another vendor's file in the place of the first kept item. The
             // description is untouched, so the check has to look at the items on the disk as
             // well.
             fs::remove_all(kept / "items" / "0");
             fs::create_symlink(plugins / "other.rb", kept / "items" / "0");
         }},
#endif
        {"a kept item's place names another vendor's file", true,
         [&] { edit_description([](Json& d) { d["items"][0] = {"other.rb"}; }); }},
        {"a kept file's bytes changed", true,
         [&] {
             // Only the contents change: names, folders and the description stay as the program
             // wrote them. Comparing names alone would let this one through.
             for (const auto& entry : fs::recursive_directory_iterator(kept / "items")) {
                 if (entry.is_regular_file()) {
                     write_file(entry.path(), "changed");
                 }
             }
         }},
        {"a kept folder planted for a tool never updated", false,
         [&] {
             fs::create_directories(kept / "items" / "0");
             write_file(kept / "items" / "0" / "main.rb", "planted");
             // The description is produced by the program's own function and fits the installed
             // 1.0, so its form gives no reason for a refusal. What tells it apart is that no
             // update ever kept this version.
             const engine::KeptVersion planted{.id = "alpha",
                                               .name = "Tool alpha",
                                               .version = "0.9",
                                               .kept = engine::utc_now_text(),
                                               .record = Json(),
                                               .items = {{"alpha"}},
                                               .current = {"alpha.rb", "alpha"},
                                               .current_version = "1.0"};
             write_file(kept / "kept.json", engine::kept_description(planted));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(plugins);
        box.add_plugins(2024);
        fs::remove(box.data_dir() / "installed.json");
        // Files that belong to others, beside the tool's own. They are part of the tree compared
        // at the end, so a rollback that moved or deleted them would be noticed.
        write_file(plugins / "other.rb", "another vendor's");
        fs::create_directories(plugins / "vendor");
        write_file(plugins / "vendor" / "v.rb", "another vendor's too");
        // Installing 1.0 and then 2.0 makes the program keep 1.0 by itself. For the planted case
        // the loop ends after 1.0, and nothing is kept.
        for (const std::string version : {"1.0", "2.0"}) {
            if (version == "2.0" && !c.updated) {
                break;
            }
            Json tools = Json::array({tool("alpha")});
            tools[0]["version"] = version;
            testing_support::ZipBuilder zip;
            for (const auto& [name, content] : alpha_files(version)) {
                if (content != "<folder>") {
                    zip.file(name, content);
                }
            }
            zip.write(box.served() / "alpha.rbz");
            install(Json::array({2024}), Json::array({"alpha"}), tools);
            // The rest of the case is meaningless if an installation failed, so the test stops
            // here in that case.
            ASSERT_TRUE(outcome.complete());
        }
        if (!c.updated) {
            // No update has run in this case, so the parent folder is made here. Its permissions
            // are set explicitly and do not depend on the umask under which the test happens to
            // run.
            fs::create_directories(plugins / ".kelvora-kept");
            fs::permissions(plugins / ".kelvora-kept", fs::perms::owner_all);
        }
        c.tamper();
        // Taken after the change was made, so the altered folder itself is the reference. A
        // refusal may neither repair it nor clear it away, and the record has to stay as it was as
        // well.
        const testing_support::Tree before = testing_support::tree_of(plugins);
        const std::string record = read_file(box.data_dir() / "installed.json");
        // Nothing offers it.
        const Json state = bridge::installed_json(
            engine::installed_tools(Json{{"tools", Json::array({tool("alpha")})}}, box.settings()));
        EXPECT_FALSE(state.at(0).at("installed").at(0).contains("previous"));
        const Calls calls = rollback(Json::array({2024}), Json::array({"alpha"}), std::nullopt);
        // The line names the version that the description claims: 1.0 where the program kept one,
        // and 0.9 for the planted folder.
        const std::string version = c.updated ? "1.0" : "0.9";
        EXPECT_THAT(calls, Contains(log("\u274c The kept version " + version +
                                            " of Tool alpha in SketchUp 2024 is not the one this "
                                            "program kept: nothing was changed.",
                                        "error")));
        EXPECT_FALSE(outcome.complete());
        EXPECT_EQ(testing_support::tree_of(plugins), before);
        EXPECT_EQ(read_file(box.data_dir() / "installed.json"), record);
    }
}

}  // namespace

// "Update all": one batch for each set of versions, in the order the sets are first met; tools
// without an update are left out.
TEST(UpdateAll, OneBatchForEachSetOfVersions) {
    // The id is a Json value because a catalog may use numbers as ids. The lambda fills in only
    // what differs between the entries, which are their id and the years to update.
    auto tool = [](Json id, std::vector<int> years) {
        return engine::InstalledTool{.id = std::move(id),
                                     .name = nullptr,
                                     .version = nullptr,
                                     .in_catalog = true,
                                     .removable = true,
                                     .installed = {},
                                     .update_years = std::move(years)};
    };
    // The sets of years are {2024, 2025} for "a" and "d", {2024} for 7, and empty for "c" and "e".
    // Two batches are expected: the first with "a" and "d", although 7 stands between them in the
    // listing, and the second with 7 alone.
    const std::vector<engine::InstalledTool> listing = {tool("a", {2024, 2025}), tool(7, {2024}),
                                                        tool("c", {}), tool("d", {2024, 2025}),
                                                        tool("e", {})};
    const auto batches = engine::update_batches(listing);
    // Stops the test before batches[1] is read from a list that might be shorter.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].years, (std::vector<int>{2024, 2025}));
    // Turns the ids back into JSON for the comparison, which also shows that their types survive:
    // 7 has to come out as a number and not as the text "7".
    auto ids = [](const engine::UpdateBatch& batch) {
        Json sent = Json::array();
        for (const catalog::ToolId& id : batch.ids) {
            sent.push_back(id.json());
        }
        return sent;
    };
    EXPECT_EQ(ids(batches[0]), Json::parse(R"(["a", "d"])"));
    EXPECT_EQ(batches[1].years, (std::vector<int>{2024}));
    EXPECT_EQ(ids(batches[1]), Json::parse("[7]"));
}
