#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "kelvora/build_info.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/zip_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::run_process;
using testing_support::TempDir;
namespace fs = std::filesystem;

// A path below a folder, with the system's own separators (the program prints them so).
fs::path below(const fs::path& folder, const char* relative) {
    return folder / fs::path(relative).make_preferred();
}

// A tool list of one tool, "t" (version 1, "t.rb"), and its archive, in the test server's folder
// `origin`.
void serve_one_tool(const std::string& origin) {
    const fs::path served = testing_support::TestServer::instance().tools_folder(origin);
    testing_support::write_file(
        served / "kelvora-tools-list.json",
        R"({"tools": [{"id": "t", "name": "T", "version": "1", "rbz_file": "t.rbz",
                       "cleanup": {"plugins": ["t.rb"]}}]})");
    testing_support::ZipBuilder().file("t.rb", "loader").write(served / "t.rbz");
}

// The environment of a run on a home of its own, against the test server's folder `origin`.
std::map<std::string, std::optional<std::string>> environment_for(const TempDir& home,
                                                                  const std::string& origin) {
    auto& server = testing_support::TestServer::instance();
    return {{"KELVORA_TOOLS_SERVER", server.origin(origin)},
            {"SSL_CERT_FILE", server.ca_file()},
            {"USERPROFILE", home.path().string()},
            {"APPDATA", below(home.path(), "AppData/Roaming").string()},
            {"PROGRAMFILES", (home / "Program Files").string()}};
}

TEST(Cli, VersionsMarksOnlyWellFormedInstallFolders) {
    TempDir home;
    for (const char* name : {"SketchUp 2019", "SketchUp 02023", "SketchUp 2027", "sketchup 2024",
                             "SketchUp 2025 Beta"}) {
        fs::create_directories(home / "Program Files" / "SketchUp" / name);
    }
    testing_support::write_file(home / "Program Files" / "SketchUp" / "SketchUp 2026", "file");
    auto result = run_process({KELVORA_TOOLS_EXE, "versions"},
                              {{"PROGRAMFILES", (home / "Program Files").string()},
                               {"USERPROFILE", home.path().string()},
                               {"APPDATA", (home / "AppData").string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    // One line of JSON: each year, whether it is installed, and where the program looked.
    ASSERT_THAT(result.out, EndsWith("\n"));
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    const auto records = nlohmann::json::parse(result.out);
    std::vector<std::pair<int, bool>> found;
    for (const auto& record : records) {
        found.emplace_back(record["year"], record["is_installed"]);
        EXPECT_FALSE(record["plugins_found"].get<bool>());
        EXPECT_EQ(record["install_folder"], (home / "Program Files" / "SketchUp").string());
    }
    EXPECT_THAT(found,
                ElementsAre(std::pair(2019, true), std::pair(2020, false), std::pair(2021, false),
                            std::pair(2022, false), std::pair(2023, true), std::pair(2024, false),
                            std::pair(2025, false), std::pair(2026, false)));
    EXPECT_EQ(
        records[5]["plugins_folder"],
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins").string());
}

TEST(Cli, ToolsPrintsSummariesAndTheLoaderLineGoesToStandardError) {
    auto& server = testing_support::TestServer::instance();
    testing_support::write_file(server.tools_folder("cli_ok") / "kelvora-tools-list.json",
                                R"({"tools": [{"id": "a", "name": "A", "version": "1"}]})");
    testing_support::write_file(server.tools_folder("cli_array") / "kelvora-tools-list.json", "[]");
    testing_support::write_file(server.tools_folder("cli_bad") / "kelvora-tools-list.json",
                                R"({"tools": [3]})");
    auto tools = [&](const std::string& name) {
        return run_process(
            {KELVORA_TOOLS_EXE, "tools"},
            {{"KELVORA_TOOLS_SERVER", server.origin(name)}, {"SSL_CERT_FILE", server.ca_file()}});
    };
    auto ok = tools("cli_ok");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, R"([{"id":"a","name":"A","version":"1","is_free":false}])"
                      "\n");
    EXPECT_EQ(ok.err, "Successfully loaded 1 tools from web.\n");

    auto array = tools("cli_array");
    EXPECT_EQ(array.status, 1);
    EXPECT_EQ(array.out, "[]\n");
    EXPECT_EQ(array.err, "ERROR: Invalid JSON format. Missing 'tools' list.\n");

    auto bad = tools("cli_bad");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_THAT(bad.err, HasSubstr("the tool list failed"));
}

TEST(Cli, UsageAndSettingErrorsExitTwo) {
    // Each usage error: exit 2 before anything is downloaded, one line saying what is wrong and
    // the short usage line, never the whole help.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'\n"},
        {{"instal"}, "unknown command 'instal'; did you mean 'install'?"},
        {{"statu"}, "did you mean 'status'?"},
        {{"versions", "extra"}, "'versions' takes no argument 'extra'; its options are --json"},
        {{"install", "--yeras", "2024", "--tools", "t"},
         "unknown option '--yeras' for 'install'; did you mean '--years'?"},
        {{"status", "--dry-run"},
         "unknown option '--dry-run' for 'status'; its options are --json"},
        {{"upgrade", "--dry-run=1"}, "--dry-run takes no value"},
        {{"install", "--tools=t", "--years="}, "--years names no SketchUp version"},
        {{"install", "--years", "abc", "--tools", "t"},
         "'abc' is not a SketchUp version this program supports (2019 to 2026)"},
        {{"install", "--years", "2024,1999", "--tools", "t"}, "'1999' is not a SketchUp version"},
        {{"uninstall", "--years", "[2024, 20.25]", "--tools", "t"}, "'20.25' is not a SketchUp"},
        {{"install", "--years", "", "--tools", "t"}, "--years names no SketchUp version"},
        // A script's empty variable asks for nothing: never a batch of none.
        {{"install", "--years", "2024", "--tools="}, "--tools names no tool"},
        {{"rollback", "--years", "2024", "--tools", "[]"}, "--tools names no tool"},
        {{"upgrade", "--json", "--jsonl"}, "--json and --jsonl cannot be used together"},
        {{"install", "--years", "2024", "--tools", "t", "--jsonl", "--json"},
         "--json and --jsonl cannot be used together"},
        {{"status", "--check"}, "unknown option '--check' for 'status'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KELVORA_TOOLS_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A server that cannot be reached: nothing may be fetched before the arguments pass.
        const auto result = run_process(argv, {{"KELVORA_TOOLS_SERVER", "https://127.0.0.1:1"}});
        EXPECT_EQ(result.status, 2) << c.says;
        EXPECT_THAT(result.err, HasSubstr(c.says));
        EXPECT_THAT(result.err, EndsWith("Usage: kelvora-tools COMMAND [OPTIONS]; see "
                                         "kelvora-tools --help\n"));
        EXPECT_EQ(result.out, "") << c.says;
    }
    auto help = run_process({KELVORA_TOOLS_EXE, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: kelvora-tools"));
    // A command's own help, wherever --help stands among its options.
    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{"install", "--help"}, {"uninstall", "--years", "2024", "-h"}}) {
        std::vector<std::string> argv = {KELVORA_TOOLS_EXE};
        argv.insert(argv.end(), asked.begin(), asked.end());
        const auto own = run_process(argv);
        EXPECT_EQ(own.status, 0);
        EXPECT_THAT(own.out, StartsWith("Usage: kelvora-tools " + asked[0] + " --years YEARS"));
    }
    const auto version = run_process({KELVORA_TOOLS_EXE, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kelvora-tools ") + KELVORA_VERSION + "\n");
    auto plain =
        run_process({KELVORA_TOOLS_EXE, "tools"}, {{"KELVORA_TOOLS_SERVER", "http://127.0.0.1:1"}});
    EXPECT_EQ(plain.status, 2);
    EXPECT_THAT(plain.err, HasSubstr("must begin with \"https://\""));
}

}  // namespace

namespace {

TEST(Cli, InstallAndUninstallRunWholeBatches) {
    TempDir home;
    serve_one_tool("cli_batch");
    const fs::path plugins =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    fs::create_directories(plugins);
    const auto env = environment_for(home, "cli_batch");

    auto installed = run_process(
        {KELVORA_TOOLS_EXE, "install", "--years", "[2024]", "--tools", "t", "--jsonl"}, env);
    EXPECT_EQ(installed.status, 0) << installed.err;
    // The batch's lines are in the day's log file too, and its path goes to standard error.
    const fs::path logs = below(home.path(), "AppData/Roaming/Kelvora Tools/logs");
    ASSERT_TRUE(fs::is_directory(logs));
    const fs::path log_file = fs::directory_iterator(logs)->path();
    EXPECT_EQ(installed.err,
              "Successfully loaded 1 tools from web.\nLog file: " + log_file.string() + "\n");
    EXPECT_TRUE(
        std::regex_search(testing_support::read_file(log_file),
                          std::regex("\n[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                     "info --- Installing T \\(v1\\) ---\n")));
    EXPECT_THAT(testing_support::read_file(log_file),
                HasSubstr(" info Closing dialog: Installation Complete: Successfully installed 1 "
                          "tool(s).\n"));
    EXPECT_THAT(installed.out,
                StartsWith(R"({"function":"add_log_entry","args":["\n--- Starting Installation )"
                           R"(Process ---","info"]})"
                           "\n"));
    EXPECT_THAT(
        installed.out,
        EndsWith(R"({"function":"reset_gui_after_complete","args":["Installation Complete",)"
                 R"("Successfully installed 1 tool(s)."]})"
                 "\n"));
    EXPECT_EQ(testing_support::read_file(plugins / "t.rb"), "loader");

    // Offline, status still says what is installed, and exits 1.
    auto offline = env;
    offline["KELVORA_TOOLS_SERVER"] =
        testing_support::TestServer::instance().origin("cli_batch_offline");
    const auto status = run_process({KELVORA_TOOLS_EXE, "status"}, offline);
    EXPECT_EQ(status.status, 1) << status.err;
    EXPECT_THAT(status.out, HasSubstr(R"("id":"t")"));
    // Offline nothing says whether the list still has it: unknown, not withdrawn.
    EXPECT_THAT(status.out, HasSubstr(R"("in_catalog":null)"));
    EXPECT_THAT(status.out, HasSubstr(R"("catalog_loaded":false)"));

    // An id that names no tool is refused before the batch, with the nearest one.
    for (const char* command : {"install", "uninstall"}) {
        auto refused =
            run_process({KELVORA_TOOLS_EXE, command, "--years", "2024", "--tools", "t,tt"}, env);
        EXPECT_EQ(refused.status, 2) << command;
        EXPECT_THAT(refused.err, HasSubstr("kelvora-tools: unknown tool 'tt'; did you mean 't'?"));
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_EQ(testing_support::read_file(plugins / "t.rb"), "loader");

    // A version without a Plugins folder is refused before anything is fetched or changed.
    auto refused =
        run_process({KELVORA_TOOLS_EXE, "uninstall", "--years", "2024, 2025", "--tools", "t"}, env);
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("kelvora-tools: SketchUp 2025 has no Plugins folder at "));
    EXPECT_THAT(refused.err, HasSubstr("; start it once to make one\n"));
    EXPECT_EQ(refused.out, "");
    auto removed = run_process({KELVORA_TOOLS_EXE, "uninstall", "--years=2024", "--tools=t"}, env);
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_THAT(removed.out, HasSubstr("\n--- Uninstalling T ---\n"));
    EXPECT_THAT(removed.out, EndsWith("Uninstallation Complete: Successfully uninstalled 1 "
                                      "tool(s).\n"));
    EXPECT_FALSE(fs::exists(plugins / "t.rb"));

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"install", "--years", "2024"},
          {"install", "--tools", "t", "--years", "[2024"},
          {"uninstall", "--years", "2024", "--tools", "t", "--bogus"},
          {"install", "--years"}}) {
        std::vector<std::string> argv = {KELVORA_TOOLS_EXE};
        argv.insert(argv.end(), bad.begin(), bad.end());
        EXPECT_EQ(run_process(argv, env).status, 2) << bad.back();
    }
}

}  // namespace

namespace {

TEST(Cli, StatusAndCtrlC) {
    auto& server = testing_support::TestServer::instance();
    TempDir home;
    const fs::path served = server.tools_folder("cli_status");
    testing_support::write_file(
        served / "kelvora-tools-list.json",
        R"({"tools": [{"id": "t", "name": "T", "version": "2", "rbz_file": "t.rbz",
                       "cleanup": {"plugins": ["t.rb", "t"]}},
                      {"id": "slow", "name": "Slow", "version": "2", "rbz_file": "t.rbz",
                       "cleanup": {"plugins": ["t.rb", "t"]}}]})");
    testing_support::ZipBuilder()
        .file("t.rb", "loader v2")
        .stored("t/blob.bin", std::string(1 << 20, 'b'))
        .write(served / "t.rbz");
    const fs::path plugins =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    testing_support::write_file(plugins / "t.rb", "loader v1");
    const auto env = environment_for(home, "cli_status");

    // Found on disk without a record: installed in part, version unknown.
    auto status = run_process({KELVORA_TOOLS_EXE, "status"}, env);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_THAT(
        status.out,
        StartsWith(
            R"([{"id":"t","name":"T","version":"2","in_catalog":true,)"
            R"("removable":true,"installed":[{"year":2024,"state":"partial","version":null}],)"
            R"("update_years":[],"update_available":false,"catalog_loaded":true})"));

    EXPECT_EQ(
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "t"}, env).status,
        0);
    // Not a terminal: JSON, as with --json. "slow" shares t's files, installed by another tool's
    // name: its version there is unknown, which an update mends.
    status = run_process({KELVORA_TOOLS_EXE, "status"}, env);
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env).out, status.out);
    EXPECT_THAT(status.out,
                HasSubstr(R"("installed":[{"year":2024,"state":"installed",)"
                          R"("version":"2"}],"update_years":[],"update_available":false,)"
                          R"("catalog_loaded":true})"));
    EXPECT_THAT(status.out,
                HasSubstr(R"("installed":[{"year":2024,"state":"installed",)"
                          R"("version":null}],"update_years":[2024],"update_available":true,)"
                          R"("catalog_loaded":true})"));
    if (testing_support::terminals_can_be_made()) {
        // At a terminal, a table; standard error and output share it.
        const auto table = testing_support::run_in_terminal({KELVORA_TOOLS_EXE, "status"}, env);
        EXPECT_EQ(table.status, 0);
        EXPECT_THAT(table.out,
                    HasSubstr("Id    Name  Catalog  Installed             Update\r\n"
                              "t     T     v2       2024 v2\r\n"
                              "slow  Slow  v2       2024 version unknown  available in 2024\r\n"));
    }
    auto upgraded = run_process({KELVORA_TOOLS_EXE, "upgrade"}, env);
    EXPECT_EQ(upgraded.status, 0) << upgraded.out;
    EXPECT_THAT(upgraded.out, HasSubstr("\n--- Installing Slow (v2) ---\n"));
    EXPECT_THAT(upgraded.out, ::testing::Not(HasSubstr("Installing T ")));
    upgraded = run_process({KELVORA_TOOLS_EXE, "upgrade"}, env);
    EXPECT_EQ(upgraded.status, 0);
    EXPECT_EQ(upgraded.out, "");
    EXPECT_THAT(upgraded.err, EndsWith("Every installed tool is up to date.\n"));
    if (testing_support::terminals_can_be_made()) {
        // The progress line is drawn over itself at the terminal, within its width (what it
        // says at each width is the formatter's test).
        const int columns = 60;
        const auto shown = testing_support::run_in_terminal(
            {KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "slow"}, env, columns);
        EXPECT_EQ(shown.status, 0) << shown.out;
        // What the progress drew: each stretch that the next "\r" draws over, where a line of
        // the batch ends in "\r\n" (the terminal's form of "\n") and may wrap as any text.
        std::vector<std::string> drawn;
        std::string segment;
        for (size_t i = 0; i < shown.out.size(); ++i) {
            const char c = shown.out[i];
            if (c == '\r' || c == '\n') {
                const bool line_end =
                    c == '\n' || (i + 1 < shown.out.size() && shown.out[i + 1] == '\n');
                if (!line_end) {
                    drawn.push_back(segment);
                }
                segment.clear();
            } else {
                segment += c;
            }
        }
        for (std::string text : drawn) {
            if (text.starts_with("\x1b[2K")) {
                text.erase(0, 4);
            }
            const auto width = std::count_if(text.begin(), text.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_LT(width, columns) << text;
        }
        EXPECT_THAT(shown.out, HasSubstr("Slow (1 of 1) [#"));
    }

#ifdef _WIN32
    GTEST_SKIP() << "Ctrl-C cannot be sent to a program under Wine: it has no console of its own";
#endif
    // Ctrl-C during a download (the server holds the rest of it): the batch stops, the loader
    // there stays, exit 130.
    testing_support::write_file(plugins / "t.rb", "loader v1");
    testing_support::write_file(served / "kelvora-tools-list.json",
                                R"({"tools": [{"id": "slow", "name": "Slow", "version": "3",
                       "rbz_file": "hold=cli_ctrlc/t.rbz", "cleanup": {"plugins": ["t.rb", "t"]}}]})");
    auto interrupted =
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "slow"}, env,
                    [&] { EXPECT_TRUE(server.wait_for_request("/hold=cli_ctrlc/t.rbz")); });
    server.release("cli_ctrlc");
    EXPECT_EQ(interrupted.status, 130) << interrupted.out << interrupted.err;
    EXPECT_THAT(interrupted.out, HasSubstr("Installation Cancelled: Cancelled. Installed 0 of 1 "
                                           "tool(s) before that.\n"));
    EXPECT_EQ(testing_support::read_file(plugins / "t.rb"), "loader v1");
}

}  // namespace

namespace {

// A tool's name from the catalog reaches the terminal and the log file as text: its controls are
// shown as escapes, never obeyed (a new line, the cursor's return, a terminal command, a line
// separator, a right-to-left override).
TEST(Cli, ACatalogsControlCharactersAreShownNeverObeyed) {
    auto& server = testing_support::TestServer::instance();
    TempDir home;
    const fs::path served = server.tools_folder("cli_escape");
    const std::string name =
        "Evil\x1b]0;pwned\x07\r\nFAKE\xe2\x80\xa8line\xe2\x80\xae"
        "evil\xc2\x9b";
    const std::string shown = "Evil\\x1B]0;pwned\\x07\\r\\nFAKE\\u2028line\\u202Eevil\\u009B";
    testing_support::write_file(served / "kelvora-tools-list.json",
                                nlohmann::json{{"tools",
                                                {{{"id", "t"},
                                                  {"name", name},
                                                  {"version", "1"},
                                                  {"rbz_file", "t.rbz"},
                                                  {"cleanup", {{"plugins", {"t.rb"}}}}}}}}
                                    .dump());
    testing_support::ZipBuilder().file("t.rb", "loader").write(served / "t.rbz");
    fs::create_directories(
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"));
    const auto env = environment_for(home, "cli_escape");
    const auto installed =
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "t"}, env);
    EXPECT_EQ(installed.status, 0) << installed.out;
    EXPECT_THAT(installed.out, HasSubstr("\n--- Installing " + shown + " (v1) ---\n"));
    EXPECT_THAT(installed.out, ::testing::Not(HasSubstr("\x1b")));
    const fs::path logs = below(home.path(), "AppData/Roaming/Kelvora Tools/logs");
    const std::string logged = testing_support::read_file(fs::directory_iterator(logs)->path());
    EXPECT_THAT(logged, HasSubstr(" info --- Installing " + shown + " (v1) ---\n"));
    for (const char* control : {"\x1b", "\r", "\xe2\x80\xa8", "\xe2\x80\xae", "\xc2\x9b"}) {
        EXPECT_THAT(logged, ::testing::Not(HasSubstr(control)));
    }
    if (testing_support::terminals_can_be_made()) {
        // At a terminal: the table and the progress line too.
        const auto table = testing_support::run_in_terminal({KELVORA_TOOLS_EXE, "tools"}, env);
        EXPECT_THAT(table.out, HasSubstr(shown));
        const auto batch = testing_support::run_in_terminal(
            {KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "t"}, env);
        for (const auto& output : {table.out, batch.out}) {
            EXPECT_THAT(output, ::testing::Not(HasSubstr("\x1b]0;")));
            EXPECT_THAT(output, ::testing::Not(HasSubstr("\xe2\x80\xae")));
        }
    }
}

}  // namespace

namespace {

// Every output that can carry a catalog's, an archive's or a server's bytes shows them as escapes:
// a suggestion for a mistyped id, the catalog's parse error with its excerpt, an archive's entry
// name; on a terminal, on plain output and in the log file alike.
TEST(Cli, NoOutputCarriesForeignControlsRaw) {
    auto& server = testing_support::TestServer::instance();
    // ESC with OSC and CSI, C1 CSI, CR, the line separator and the right-to-left override.
    const std::string evil =
        "\x1b]0;pwned\x07\x1b[2J\xc2\x9b"
        "31m\r\xe2\x80\xa8\xe2\x80\xae";
    const std::vector<std::string> raw = {"\x1b", "\r", "\xc2\x9b", "\xe2\x80\xa8", "\xe2\x80\xae"};
    // An archive's names cannot hold ESC or BEL (libzip refuses them in UTF-8 names, and reads
    // them as symbols in CP437 ones): the rest.
    const std::string archived =
        "\r\xc2\x9b"
        "31m\xe2\x80\xa8\xe2\x80\xae";
    struct Case {
        std::string name;
        std::function<void(const fs::path& served)> serve;
        std::vector<std::string> command;
        std::string said;  // what the output says, its foreign part escaped
    };
    auto catalog_with = [](const nlohmann::json& tool) {
        return [tool](const fs::path& served) {
            testing_support::write_file(served / "kelvora-tools-list.json",
                                        nlohmann::json{{"tools", {tool}}}.dump());
            testing_support::ZipBuilder().file("t.rb", "loader").write(served / "t.rbz");
        };
    };
    const nlohmann::json tool = {{"id", "t"},
                                 {"name", "T"},
                                 {"version", "1"},
                                 {"rbz_file", "t.rbz"},
                                 {"cleanup", {{"plugins", {"t.rb"}}}}};
    // One letter from the id typed, as a mistyped id is.
    nlohmann::json near = tool;
    near["id"] =
        "align\x1b"
        "c";
    const std::vector<Case> cases = {
        {"the suggestion for a mistyped id",
         catalog_with(near),
         {"install", "--years", "2024", "--tools", "alignc"},
         "did you mean 'align\\x1Bc'?"},
        {"the catalog's parse error",
         [&](const fs::path& served) {
             testing_support::write_file(served / "kelvora-tools-list.json",
                                         "{\"tools\": [\"x\xe2\x80\xae\xc2\x9b"
                                         "31m\xe2\x80\xa8\\q\"]}");
         },
         {"tools"},
         "last read: '\"x\\u202E\\u009B31m\\u2028"},
        {"an archive's entry name",
         [&](const fs::path& served) {
             catalog_with(tool)(served);
             testing_support::ZipBuilder()
                 .file("t.rb", "loader")
                 .file(".kelvora-staging-" + archived, "x")
                 .write(served / "t.rbz");
         },
         {"install", "--years", "2024", "--tools", "t"},
         // Skipped as the program's own name on Linux; Windows refuses the name as it unpacks.
         ".kelvora-staging-\\r\\u009B31m\\u2028\\u202E"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir home;
        const std::string folder = "cli_controls_" + std::to_string(&row - cases.data());
        row.serve(server.tools_folder(folder));
        fs::create_directories(
            below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"));
        const auto env = environment_for(home, folder);
        std::vector<std::string> argv = {KELVORA_TOOLS_EXE};
        argv.insert(argv.end(), row.command.begin(), row.command.end());
        auto expect_none = [](const std::string& output, const std::vector<std::string>& found) {
            for (const std::string& control : found) {
                EXPECT_THAT(output, ::testing::Not(HasSubstr(control)))
                    << ::testing::PrintToString(control) << " in " << output;
            }
        };
        const auto plain = run_process(argv, env);
        EXPECT_THAT(plain.out + plain.err, HasSubstr(row.said));
        expect_none(plain.out + plain.err, raw);
        const fs::path logs = below(home.path(), "AppData/Roaming/Kelvora Tools/logs");
        if (fs::exists(logs) && !fs::is_empty(logs)) {
            expect_none(testing_support::read_file(fs::directory_iterator(logs)->path()), raw);
        }
        if (testing_support::terminals_can_be_made()) {
            // A terminal's own output has its escapes (the progress line) and "\r\n": only the
            // foreign ones are looked for.
            expect_none(testing_support::run_in_terminal(argv, env).out,
                        {"\x1b]0;pwned", "\x1b[2J", "\xc2\x9b", "\xe2\x80\xa8", "\xe2\x80\xae"});
        }
    }
}

}  // namespace

namespace {

// What scripts use: "--years installed", --json's summary, --quiet, a removal with nothing to do,
// and upgrade --dry-run.
TEST(Cli, ScriptsGetASummaryQuietRunsAndADryRun) {
    TempDir home;
    serve_one_tool("cli_scripts");
    const fs::path plugins_2024 =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    const fs::path plugins_2025 =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2025/SketchUp/Plugins");
    fs::create_directories(plugins_2024);
    fs::create_directories(plugins_2025);
    const auto env = environment_for(home, "cli_scripts");

    // Nothing installed, nothing to check: said as such, exit 0.
    const auto none = run_process({KELVORA_TOOLS_EXE, "upgrade", "--check"}, env);
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_THAT(none.err, EndsWith("No tool is installed.\n"));

    // An older copy found on disk: the dry run says what it would do, and does nothing; --check
    // says it with its exit status, as "dnf check-update" does.
    testing_support::write_file(plugins_2024 / "t.rb", "old loader");
    const auto dry = run_process({KELVORA_TOOLS_EXE, "upgrade", "--dry-run"}, env);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Would update T: 2024 version unknown \u2192 v1\n");
    EXPECT_EQ(testing_support::read_file(plugins_2024 / "t.rb"), "old loader");
    const auto check = run_process({KELVORA_TOOLS_EXE, "upgrade", "--check", "--quiet"}, env);
    EXPECT_EQ(check.status, 100) << check.err;
    EXPECT_EQ(check.err, "");
    // The dry run's summary has the shape of the real one's, with the outcome it would have.
    const auto planned = nlohmann::json::parse(
        run_process({KELVORA_TOOLS_EXE, "upgrade", "--dry-run", "--json"}, env).out);
    const auto real =
        nlohmann::json::parse(run_process({KELVORA_TOOLS_EXE, "upgrade", "--json"}, env).out);
    EXPECT_EQ(planned["tools"], real["tools"]);
    EXPECT_EQ(real["tools"][0]["versions"][0]["outcome"], "updated");
    const auto current = run_process({KELVORA_TOOLS_EXE, "upgrade", "--check"}, env);
    EXPECT_EQ(current.status, 0);
    EXPECT_THAT(current.err, EndsWith("Every installed tool is up to date.\n"));
    // An older copy again, of no version the record knows: an update said as the window says it.
    const fs::path record = below(home.path(), "AppData/Roaming/Kelvora Tools/installed.json");
    auto older = [&] {
        testing_support::write_file(plugins_2024 / "t.rb", "old loader");
        fs::remove(record);
    };
    older();
    const auto upgraded = run_process({KELVORA_TOOLS_EXE, "upgrade"}, env);
    EXPECT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_THAT(upgraded.out, EndsWith("Update Complete: Updated T in SketchUp 2024.\n"));
    older();

    // Every version with a Plugins folder; only the summary on standard output.
    const auto installed = run_process(
        {KELVORA_TOOLS_EXE, "install", "--years", "installed", "--tools", "t", "--json"}, env);
    EXPECT_EQ(installed.status, 0) << installed.err;
    const auto summary = nlohmann::json::parse(installed.out);
    EXPECT_EQ(summary["command"], "install");
    EXPECT_EQ(summary["ending"], "complete");
    ASSERT_EQ(summary["tools"].size(), 1u);
    const auto& versions = summary["tools"][0]["versions"];
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["year"], 2024);
    EXPECT_EQ(versions[0]["before"],
              (nlohmann::json{{"state", "installed"}, {"version", nullptr}}));
    EXPECT_EQ(versions[0]["after"], (nlohmann::json{{"state", "installed"}, {"version", "1"}}));
    EXPECT_EQ(versions[0]["outcome"], "updated");
    EXPECT_EQ(versions[1]["outcome"], "installed");

    // Quiet: nothing but errors, and here there are none (the tool list's line neither).
    const auto quiet = run_process(
        {KELVORA_TOOLS_EXE, "uninstall", "--years=2025", "--tools", "t", "--quiet"}, env);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(fs::exists(plugins_2025 / "t.rb"));

    // A tool named twice is acted on, and counted, once.
    const auto twice =
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2025", "--tools", "t,t"}, env);
    EXPECT_EQ(twice.status, 0);
    EXPECT_THAT(twice.err, HasSubstr("--tools names 't' more than once; it is acted on once\n"));
    EXPECT_THAT(twice.out, EndsWith("Successfully installed 1 tool(s).\n"));
    run_process({KELVORA_TOOLS_EXE, "uninstall", "--years=2025", "--tools", "t", "--quiet"}, env);

    // Nothing there to remove: said so, and not called a removal.
    const auto nothing =
        run_process({KELVORA_TOOLS_EXE, "uninstall", "--years", "2025", "--tools", "t"}, env);
    EXPECT_EQ(nothing.status, 0);
    EXPECT_THAT(nothing.out,
                HasSubstr("\u2611\ufe0f T is not installed in SketchUp 2025: nothing to remove "
                          "there.\n"));
    EXPECT_THAT(nothing.out, EndsWith("Uninstallation Complete: Nothing to remove for 1 tool(s): "
                                      "not installed in the chosen SketchUp versions.\n"));
    const auto nothing_json = nlohmann::json::parse(
        run_process({KELVORA_TOOLS_EXE, "uninstall", "--years", "2025", "--tools", "t", "--json"},
                    env)
            .out);
    EXPECT_EQ(nothing_json["tools"][0]["versions"][0]["outcome"], "nothing_to_do");

    // A failure ends with the window's plain sentence on standard error, after the log.
    fs::remove(testing_support::TestServer::instance().tools_folder("cli_scripts") / "t.rbz");
    const auto failed =
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2025,2024", "--tools", "t"}, env);
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.err, EndsWith("\nThe server refused the download of T (HTTP 404); "
                                     "SketchUp 2024 now has version 1.\n"));
}

}  // namespace

namespace {

// Tool t at a version of its own ("t.rb" says which), on the test server's folder `origin`.
void serve_version(const std::string& origin, const std::string& version) {
    const fs::path served = testing_support::TestServer::instance().tools_folder(origin);
    testing_support::write_file(
        served / "kelvora-tools-list.json",
        R"({"tools": [{"id": "t", "name": "T", "version": ")" + version +
            R"(", "rbz_file": "t.rbz", "cleanup": {"plugins": ["t.rb"]}}]})");
    testing_support::ZipBuilder().file("t.rb", "loader " + version).write(served / "t.rbz");
}

TEST(Cli, RollbackPutsTheKeptVersionBackOffline) {
    TempDir home;
    const fs::path plugins_2024 =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    fs::create_directories(plugins_2024);
    fs::create_directories(
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2025/SketchUp/Plugins"));
    auto env = environment_for(home, "cli_rollback");
    for (const char* version : {"1", "2"}) {
        serve_version("cli_rollback", version);
        const auto installed =
            run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "t"}, env);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    // What is kept, and what it takes.
    const auto status =
        nlohmann::json::parse(run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env).out);
    const auto& here = status[0]["installed"][0];
    EXPECT_EQ(here["version"], "2");
    EXPECT_EQ(here["previous"]["version"], "1");
    EXPECT_TRUE(std::regex_match(here["previous"]["kept"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_GT(here["previous"]["bytes"].get<uint64_t>(), 0u);
    if (testing_support::terminals_can_be_made()) {
        const auto table = testing_support::run_in_terminal({KELVORA_TOOLS_EXE, "status"}, env);
        EXPECT_THAT(table.out, HasSubstr("2024 v2 (v1 kept, 1 KB)"));
        EXPECT_THAT(table.out, HasSubstr("The versions kept to roll back to take 1 KB."));
    }

    const auto dry = run_process(
        {KELVORA_TOOLS_EXE, "rollback", "--years", "2024", "--tools", "t", "--dry-run"}, env);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "Would roll back T: 2024 v2 \u2192 v1\n");
    EXPECT_EQ(testing_support::read_file(plugins_2024 / "t.rb"), "loader 2");

    // Offline: no tool list is asked for, and the kept version goes back.
    auto offline = env;
    offline["KELVORA_TOOLS_SERVER"] = "https://127.0.0.1:1";
    const auto rolled = run_process(
        {KELVORA_TOOLS_EXE, "rollback", "--years", "2024", "--tools", "t", "--json"}, offline);
    EXPECT_EQ(rolled.status, 0) << rolled.out << rolled.err;
    EXPECT_EQ(rolled.err.find("tool list"), std::string::npos) << rolled.err;
    const auto summary = nlohmann::json::parse(rolled.out);
    EXPECT_EQ(summary["command"], "rollback");
    EXPECT_EQ(summary["tools"][0]["versions"][0]["outcome"], "rolled_back");
    EXPECT_EQ(testing_support::read_file(plugins_2024 / "t.rb"), "loader 1");

    // Held while the list offers the version rolled back from: no upgrade.
    const auto held =
        nlohmann::json::parse(run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env).out);
    EXPECT_EQ(held[0]["installed"][0]["held_from"], "2");
    EXPECT_EQ(held[0]["update_years"], nlohmann::json::array());
    const auto upgrade = run_process({KELVORA_TOOLS_EXE, "upgrade", "--dry-run"}, env);
    EXPECT_EQ(upgrade.out, "");
    EXPECT_THAT(upgrade.err, HasSubstr("Every installed tool is up to date."));
    if (testing_support::terminals_can_be_made()) {
        EXPECT_THAT(testing_support::run_in_terminal({KELVORA_TOOLS_EXE, "status"}, env).out,
                    HasSubstr("2024 v1 (rolled back from v2; v2 kept, 1 KB)"));
    }

    // Where nothing is kept: said, nothing changed, exit 1.
    const auto none =
        run_process({KELVORA_TOOLS_EXE, "rollback", "--years", "2025", "--tools", "t"}, offline);
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.out, HasSubstr("\u274c No previous version of T is kept in SketchUp 2025: "
                                    "nothing was changed there.\n"));
    EXPECT_THAT(none.err, EndsWith("T could not be rolled back; nothing was changed.\n"));
    const auto unknown =
        run_process({KELVORA_TOOLS_EXE, "rollback", "--years", "2024", "--tools", "s"}, offline);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("unknown tool 's'; did you mean 't'?"));
}

}  // namespace

namespace {

// A version a killed run left half changed: status names it, repair puts it back.
TEST(Cli, RepairPutsBackWhatAKilledRunLeft) {
    TempDir home;
    serve_one_tool("cli_repair");
    const fs::path plugins =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    fs::create_directories(plugins);
    testing_support::write_file(plugins / "t.rb", "old loader");
    auto env = environment_for(home, "cli_repair");
    // Killed at the first change after its journal: the old item may be moved aside already.
    // (Each kill point before it leaves nothing unfinished; the status after each one says so.)
    auto killed = env;
    testing_support::ProcessResult status;
    for (int step = 1; step < 40; ++step) {
        killed["KELVORA_TEST_CRASH_AT"] = std::to_string(step);
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "t"}, killed);
        status = run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env);
        if (status.err.find("needs attention") != std::string::npos) {
            break;
        }
    }
    EXPECT_THAT(status.err, HasSubstr("SketchUp 2024 needs attention: an earlier run left an "
                                      "unfinished change in "));
    EXPECT_THAT(status.err, HasSubstr("\"kelvora-tools repair\" puts it back"));
    const auto repaired = run_process({KELVORA_TOOLS_EXE, "repair", "--years", "2024"}, env);
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_THAT(repaired.out,
                HasSubstr("\n--- Repairing what an earlier run left unfinished ---\n"));
    EXPECT_THAT(repaired.out, HasSubstr("\u2705 Every SketchUp version is in order again.\n"));
    EXPECT_EQ(testing_support::read_file(plugins / "t.rb"), "old loader");
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env).err.find("attention"),
              std::string::npos);
    // The shell's completion: the versions with a Plugins folder, the ids of the last tool list
    // seen and of the record, never from the network.
    auto offline = env;
    offline["KELVORA_TOOLS_SERVER"] = "https://127.0.0.1:1";
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "completion-words", "years"}, offline).out,
              "installed\n2024\n");
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "completion-words", "tools"}, offline).out, "t\n");
    EXPECT_EQ(run_process({KELVORA_TOOLS_EXE, "completion-words", "ids"}, offline).status, 2);

    // Nothing left: said, exit 0; quiet says nothing.
    const auto again = run_process({KELVORA_TOOLS_EXE, "repair"}, env);
    EXPECT_EQ(again.status, 0);
    EXPECT_THAT(again.out, HasSubstr("\u2611\ufe0f Nothing was left unfinished.\n"));
    const auto quiet = run_process({KELVORA_TOOLS_EXE, "repair", "--quiet"}, env);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

}  // namespace

namespace {

// verify reads every installed file and says what differs, changing nothing; repair installs
// the tool again where it differs, and verify then says it is intact. One row a kind of change.
TEST(Cli, VerifySaysWhatChangedAndRepairMakesItWhole) {
    TempDir home;
    const fs::path served = testing_support::TestServer::instance().tools_folder("cli_verify");
    testing_support::write_file(
        served / "kelvora-tools-list.json",
        R"({"tools": [{"id": "v", "name": "V", "version": "1", "rbz_file": "v.rbz",
                       "cleanup": {"plugins": ["v.rb", "v"]}}]})");
    testing_support::ZipBuilder()
        .file("v.rb", "loader")
        .file("v/a.rb", "first")
        .file("v/sub/b.rb", "second")
        .write(served / "v.rbz");
    const fs::path plugins =
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins");
    fs::create_directories(plugins);
    auto env = environment_for(home, "cli_verify");
    ASSERT_EQ(
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "v"}, env).status,
        0);
    const auto intact = run_process({KELVORA_TOOLS_EXE, "verify"}, env);
    EXPECT_EQ(intact.status, 0) << intact.out << intact.err;
    EXPECT_EQ(nlohmann::json::parse(intact.out)[0]["state"], "intact");
    if (testing_support::terminals_can_be_made()) {
        // For a person: a line a tool and version.
        EXPECT_EQ(testing_support::run_in_terminal({KELVORA_TOOLS_EXE, "verify"}, env).out,
                  "\u2611\ufe0f V in SketchUp 2024 is intact.\r\n"
                  "\u2611\ufe0f Every installed tool is intact.\r\n");
    }

    using Differences = std::vector<std::pair<std::string, std::string>>;
    const struct Case {
        const char* name;
        std::function<void()> change;
        Differences expected;
    } cases[] = {
        {"a file edited, its size the same",
         [&] { testing_support::write_file(plugins / "v" / "a.rb", "fir5t"); },
         {{"modified", "v/a.rb"}}},
        {"a file truncated",
         [&] { testing_support::write_file(plugins / "v" / "a.rb", ""); },
         {{"modified", "v/a.rb"}}},
        {"a file deleted", [&] { fs::remove(plugins / "v" / "a.rb"); }, {{"missing", "v/a.rb"}}},
        {"a file added",
         [&] { testing_support::write_file(plugins / "v" / "extra.rb", "planted"); },
         {{"added", "v/extra.rb"}}},
        {"a folder replaced by a file",
         [&] {
             fs::remove_all(plugins / "v" / "sub");
             testing_support::write_file(plugins / "v" / "sub", "not a folder");
         },
         {{"not_a_file", "v/sub"}, {"missing", "v/sub/b.rb"}}},
#ifndef _WIN32
        {"a file replaced by a link",
         [&] {
             fs::remove(plugins / "v" / "a.rb");
             fs::create_symlink(plugins / "v.rb", plugins / "v" / "a.rb");
         },
         {{"not_a_file", "v/a.rb"}}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const std::string loader = testing_support::read_file(plugins / "v.rb");
        const auto found = run_process({KELVORA_TOOLS_EXE, "verify", "--json"}, env);
        EXPECT_EQ(found.status, 1) << found.out << found.err;
        const auto report = nlohmann::json::parse(found.out);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0]["state"], "changed");
        Differences said;
        for (const auto& difference : report[0]["differences"]) {
            said.emplace_back(difference["kind"], difference["path"]);
        }
        std::ranges::sort(said, {}, [](const auto& d) { return d.second; });
        EXPECT_EQ(said, c.expected);
        EXPECT_EQ(testing_support::read_file(plugins / "v.rb"), loader);  // nothing changed
        // status sees what a look without reading shows (all but an edit of the same size).
        const auto status =
            nlohmann::json::parse(run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env).out);
        EXPECT_EQ(status[0]["installed"][0].contains("changed"),
                  std::string(c.name) != "a file edited, its size the same");

        const auto repaired = run_process({KELVORA_TOOLS_EXE, "repair", "--years", "2024"}, env);
        EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
        EXPECT_THAT(repaired.out, HasSubstr("--- Installing V (v1) ---"));
        const auto again = run_process({KELVORA_TOOLS_EXE, "verify"}, env);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(testing_support::read_file(plugins / "v" / "a.rb"), "first");
    }
    // Whole: repair says so. Offline, with a change, it cannot make it whole: exit 1.
    const auto whole = run_process({KELVORA_TOOLS_EXE, "repair"}, env);
    EXPECT_EQ(whole.status, 0);
    EXPECT_THAT(whole.out, HasSubstr("\u2611\ufe0f Every installed tool is intact.\n"));
    fs::remove(plugins / "v" / "a.rb");
    auto offline = env;
    offline["KELVORA_TOOLS_SERVER"] = "https://127.0.0.1:1";
    const auto cannot = run_process({KELVORA_TOOLS_EXE, "repair"}, offline);
    EXPECT_EQ(cannot.status, 1);
    EXPECT_THAT(cannot.out, HasSubstr("\u274c The tool list could not be loaded: 1 installed "
                                      "version(s) whose files changed stay as they are.\n"));
}

}  // namespace

namespace {

// What the tool list says besides its tools: status gives the details, says a newer manager on
// standard error and each member left out once; an older announced manager is not said.
TEST(Cli, StatusShowsTheListsDetailsAndANewerManager) {
    TempDir home;
    fs::create_directories(
        below(home.path(), "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"));
    const fs::path served = testing_support::TestServer::instance().tools_folder("cli_details");
    auto serve = [&](const std::string& manager_version) {
        testing_support::write_file(served / "kelvora-tools-list.json",
                                    R"({"tools": [
            {"id": "t", "name": "T", "version": "2", "rbz_file": "t.rbz", "size": 1200,
             "sketchup": {"min": 2025}, "homepage": "http://kelvora.example/t",
             "release_notes": "Faster.", "cleanup": {"plugins": ["t.rb"]}}],
            "manager": {"version": ")" + manager_version +
                                        R"(", "url": "https://kelvora.example/m"}})");
    };
    serve("3.1.0");
    const auto env = environment_for(home, "cli_details");
    const auto status = run_process({KELVORA_TOOLS_EXE, "status", "--json"}, env);
    EXPECT_EQ(status.status, 0) << status.err;
    const auto tools = nlohmann::json::parse(status.out);
    EXPECT_EQ(tools.at(0).value("size", 0), 1200);
    EXPECT_EQ(tools.at(0).at("sketchup"), nlohmann::json({{"min", 2025}}));
    EXPECT_EQ(tools.at(0).at("release_notes"), "Faster.");
    EXPECT_FALSE(tools.at(0).contains("homepage"));
    EXPECT_THAT(status.err,
                HasSubstr("\u26a0\ufe0f The tool list's \"homepage\" for T is left out: "
                          "it is not an https:// address.\n"));
    EXPECT_THAT(status.err, HasSubstr("Kelvora Tools Manager 3.1.0 is available: "
                                      "https://kelvora.example/m\n"));
    // A version the tool does not support is skipped, and the tool is installed nowhere.
    const auto installed =
        run_process({KELVORA_TOOLS_EXE, "install", "--years", "2024", "--tools", "t"}, env);
    EXPECT_EQ(installed.status, 1);
    EXPECT_THAT(installed.out, HasSubstr("\u274c T is not installed in SketchUp 2024: it needs "
                                         "SketchUp 2025 or later.\n"));
    serve(KELVORA_VERSION);
    EXPECT_THAT(run_process({KELVORA_TOOLS_EXE, "status"}, env).err,
                Not(HasSubstr("is available")));
}

}  // namespace
