/*
 * Runs the command-line program as a child process and checks its exit status, standard output and
 * error output. The environment steers each case: a temporary folder stands for the Windows
 * install locations, and the tool list comes from the local HTTPS server or is refused because of
 * its address. Status 1 is expected for a bad list, 2 for wrong usage or settings.
 */
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using testing_support::run_process;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(Cli, VersionsMarksOnlyWellFormedInstallFolders) {
    TempDir home;
    // Of these only 2019 and 02023 are expected to count, the latter as 2023. The others differ in
    // letter case, carry a suffix, or lie past 2026, the last year printed.
    for (const char* name : {"SketchUp 2019", "SketchUp 02023", "SketchUp 2027", "sketchup 2024",
                             "SketchUp 2025 Beta"}) {
        fs::create_directories(home / "Program Files" / "SketchUp" / name);
    }
    // A plain file with a well-formed name must not count as an installation.
    testing_support::write_file(home / "Program Files" / "SketchUp" / "SketchUp 2026", "file");
    auto result = run_process({KELVORA_TOOLS_EXE, "versions"},
                              {{"PROGRAMFILES", (home / "Program Files").string()},
                               {"USERPROFILE", home.path().string()},
                               {"APPDATA", (home / "AppData").string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              R"([{"year":2019,"is_installed":true},{"year":2020,"is_installed":false},)"
              R"({"year":2021,"is_installed":false},{"year":2022,"is_installed":false},)"
              R"({"year":2023,"is_installed":true},{"year":2024,"is_installed":false},)"
              R"({"year":2025,"is_installed":false},{"year":2026,"is_installed":false}])"
              "\n");
}

TEST(Cli, ToolsPrintsSummariesAndTheLoaderLineGoesToStandardError) {
    // Each case has its own folder and origin on the shared server, so no case reads another's
    // list.
    auto& server = testing_support::TestServer::instance();
    testing_support::write_file(server.tools_folder("cli_ok") / "kelvora-tools-list.json",
                                R"({"tools": [{"id": "a", "name": "A", "version": "1"}]})");
    testing_support::write_file(server.tools_folder("cli_array") / "kelvora-tools-list.json", "[]");
    testing_support::write_file(server.tools_folder("cli_bad") / "kelvora-tools-list.json",
                                R"({"tools": [3]})");
    auto tools = [&](const std::string& name) {
        // SSL_CERT_FILE names the CA made for the tests, against which the server's certificate is
        // checked.
        return run_process(
            {KELVORA_TOOLS_EXE, "tools"},
            {{"KELVORA_TOOLS_SERVER", server.origin(name)}, {"SSL_CERT_FILE", server.ca_file()}});
    };
    auto ok = tools("cli_ok");
    EXPECT_EQ(ok.status, 0);
    // The list gives no is_free, and the summary is expected to print it as false.
    EXPECT_EQ(ok.out, R"([{"id":"a","name":"A","version":"1","is_free":false}])"
                      "\n");
    EXPECT_EQ(ok.err, "Successfully loaded 1 tools from web.\n");

    // A list of the wrong overall shape still prints an empty array, while a wrong entry inside
    // "tools", below, prints nothing.
    auto array = tools("cli_array");
    EXPECT_EQ(array.status, 1);
    EXPECT_EQ(array.out, "[]\n");
    EXPECT_EQ(array.err, "ERROR: Invalid JSON format. Missing 'tools' list.\n");

    auto bad = tools("cli_bad");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("the tool list failed"), std::string::npos);
}

TEST(Cli, UsageAndSettingErrorsExitTwo) {
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE}).status, 2);
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "frobnicate"}).status, 2);
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "versions", "extra"}).status, 2);
    auto help = run_process({KELVORA_TOOLS_EXE, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: kelvora-tools"), std::string::npos);
    // The address is refused for its scheme, so nothing needs to listen on that port.
    auto plain =
        run_process({KELVORA_TOOLS_EXE, "tools"}, {{"KELVORA_TOOLS_SERVER", "http://127.0.0.1:1"}});
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("must begin with \"https://\""), std::string::npos);
}

}  // namespace
