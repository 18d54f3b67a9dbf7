#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "catalog/catalog.h"
#include "catalog/cleanup_names.h"
#include "catalog/tool.h"
#include "engine/config/server_settings.h"
#include "engine/fetch/catalog_fetch.h"
#include "kelvora/build_info.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using catalog::Json;
using testing_support::TestServer;

TEST(CleanupNames, RuleTable) {
    // Both slashes separate parts. A part of only dots and spaces refuses the whole name, so
    // "tool_a/../x" fails while ".tool_a" and "tool_a.." pass. An empty part is tolerated later in
    // the name, as in "tool_a//x", but not at its start, where it would make the path absolute.
    // The explicit length 5 keeps the NUL inside the text; without it the string would end at
    // "to".
    const std::vector<std::pair<Json, bool>> cases = {
        {"tool_a", true},
        {"tool_a.rb", true},
        {"tool_a/", true},
        {"tool_a/extra.rb", true},
        {"tool_a//x", true},
        {"a\\b", true},
        {".tool_a", true},
        {"tool_a..", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {" ", false},
        {". .", false},
        {"./tool_a", false},
        {"../tool_a", false},
        {"tool_a/../x", false},
        {"tool_a\\..\\x", false},
        {"tool_a/ /x", false},
        {"/tool_a", false},
        {"\\tool_a", false},
        {"C:tool_a", false},
        {"C:/tool_a", false},
        {"\\\\server\\share\\x", false},
        {"//server/share/x", false},
        {std::string("to\0ol", 5), false},
        {7, false},
        {nullptr, false},
        {Json::array({"a"}), false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(catalog::is_valid_cleanup_name(name), valid) << name.dump();
    }
    EXPECT_EQ(catalog::join_cleanup_name("/p", "a\\b/c.rb"), "/p/a/b/c.rb");
    // A trailing separator is valid in a name but must leave no empty last part in the joined
    // path.
    EXPECT_EQ(catalog::join_cleanup_name("/p", "tool_a/"), "/p/tool_a");
}

TEST(CatalogLoader, DiagnosticLineForEveryOutcome) {
    TestServer& server = TestServer::instance();
    struct Case {
        std::string name;
        std::optional<std::string> body;  // nothing: no catalog file at all (404)
        std::string line;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"ok", R"({"tools": [{"id": "a"}, {"id": "b"}, 3], "other": 1})",
         "Successfully loaded 3 tools from web.", true},
        {"empty_tools", R"({"tools": []})", "Successfully loaded 0 tools from web.", true},
        {"duplicate_tools", R"({"tools": 1, "tools": [{"id": "a"}]})",
         "Successfully loaded 1 tools from web.", true},
        {"missing", std::nullopt, "ERROR: Failed to download tool list JSON: HTTP Error 404",
         false},
        {"html", "<html><body>Maintenance</body></html>",
         "ERROR: Failed to decode tool list JSON: [json.exception.parse_error.101]", false},
        {"empty_body", "", "ERROR: Failed to decode tool list JSON: ", false},
        {"array", "[]", "ERROR: Invalid JSON format. Missing 'tools' list.", false},
        {"string", "\"tools\"", "ERROR: Invalid JSON format. Missing 'tools' list.", false},
        {"number", "3", "ERROR: Invalid JSON format. Missing 'tools' list.", false},
        {"null", "null", "ERROR: Invalid JSON format. Missing 'tools' list.", false},
        {"no_tools", R"({"tool": []})", "ERROR: Invalid JSON format. Missing 'tools' list.", false},
        {"tools_object", R"({"tools": {}})", "ERROR: Invalid JSON format. Missing 'tools' list.",
         false},
        {"tools_null", R"({"tools": null})", "ERROR: Invalid JSON format. Missing 'tools' list.",
         false},
        // Nesting that would exhaust the stack when the document is copied or printed.
        {"deep",
         R"({"tools": [{"id": "a", "name": )" + std::string(200000, '[') +
             std::string(200000, ']') + "}]}",
         "ERROR: Failed to decode tool list JSON: the document is nested deeper than 64 levels",
         false},
        {"number_overflow", R"({"tools": [{"id": 1e400}]})",
         "ERROR: Failed to decode tool list JSON: [json.exception.out_of_range.406]", false},
        {"nested_enough",
         R"({"tools": [{"id": "a", "name": )" + std::string(60, '[') + std::string(60, ']') + "}]}",
         "Successfully loaded 1 tools from web.", true},
    };
    for (const Case& c : cases) {
        if (c.body) {
            testing_support::write_file(
                server.tools_folder("loader_" + c.name) / "kelvora-tools-list.json", *c.body);
        }
        auto settings =
            engine::server_settings(server.origin("loader_" + c.name), server.ca_file());
        catalog::Catalog held;
        std::ostringstream diagnostics;
        EXPECT_EQ(engine::load_tools_list(held, settings, diagnostics), c.accepted) << c.name;
        const std::string printed = diagnostics.str();
        EXPECT_EQ(printed.find(c.line), 0u) << c.name << ": " << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.name;
        EXPECT_EQ(held.empty(), !c.accepted) << c.name;
        // Only a refusal by the server has a status to tell.
        EXPECT_EQ(held.refused_status(), c.name == "missing" ? 404 : 0) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(catalog::get_available_tools(held.all_tools_data()), Json::array());
        }
    }
}

TEST(CatalogLoader, UnreachableServerIsADownloadFailure) {
    auto settings = engine::server_settings("https://" + testing_support::server_host() + ":" +
                                                std::to_string(testing_support::closed_port()),
                                            TestServer::instance().ca_file());
    catalog::Catalog held;
    std::ostringstream diagnostics;
    EXPECT_FALSE(engine::load_tools_list(held, settings, diagnostics));
    EXPECT_THAT(diagnostics.str(),
                ::testing::StartsWith("ERROR: Failed to download tool list JSON: "));
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(held.refused_status(), 0);
}

TEST(ToolSummaries, CopyMembersAsTheyStand) {
    Json data = Json::parse(R"({"tools": [
        {"id": "a", "name": "A", "version": "1.0", "is_free": true, "rbz_file": "a.rbz",
         "description": "Aligns <b>faces</b>"},
        {"id": 7, "version": "2", "description": {"text": "not text"}},
        {"id": "a", "name": null, "is_free": null},
        {"name": "no id", "is_free": "yes"}]})");
    // Comparing the dumped text fixes the member order too. A missing name or version becomes null
    // and a missing "is_free" becomes false, but a null or "yes" found there is copied unchanged.
    // A description is copied only when it is text, "rbz_file" is left out, and entries sharing an
    // id all stay.
    EXPECT_EQ(catalog::get_available_tools(data).dump(),
              R"([{"id":"a","name":"A","version":"1.0","is_free":true,)"
              R"("description":"Aligns <b>faces</b>"},)"
              R"({"id":7,"name":null,"version":"2","is_free":false},)"
              R"({"id":"a","name":null,"version":null,"is_free":null},)"
              R"({"id":null,"name":"no id","version":null,"is_free":"yes"}])");
    EXPECT_EQ(catalog::get_available_tools(Json::object()), Json::array());
    // One entry that is not an object fails the whole call, unlike ToolList, which notes the error
    // and keeps the other entries.
    EXPECT_THROW(catalog::get_available_tools(Json::parse(R"({"tools": [{"id": 1}, 3]})")),
                 std::runtime_error);
}

TEST(ToolList, IdsCompareByKindAndValue) {
    // The id 9007199254740993 is 2^53 + 1, which no double can hold: converted, it would round to
    // 9007199254740992 and match the wrong number. Integer ids must therefore be compared as
    // integers.
    const catalog::ToolList tools(Json::parse(R"({"tools": [
        {"id": "a", "name": "first"}, {"id": 7, "name": "seven"}, {"id": "a", "name": "second"},
        {"id": 9007199254740993, "name": "big"}, {"id": "A", "name": "upper"},
        {"id": 2.5, "name": "fraction"}]})"));
    EXPECT_TRUE(tools.error().empty());
    auto name_of = [&](const Json& id) -> std::string {
        const catalog::Tool* tool = tools.find(catalog::ToolId(id));
        // The dash stands for no match; no tool in the list has that name.
        return tool ? tool->name() : "-";
    };
    // Of two tools with the id "a" the later one is found. Numbers match by value, so 7.0 finds 7,
    // but a text never matches a number. An id of an unsuitable kind, such as true or null, can
    // still be built and simply finds nothing.
    const std::vector<std::pair<Json, std::string>> lookups = {
        {"a", "second"},
        {"A", "upper"},
        {7, "seven"},
        {7.0, "seven"},
        {"7", "-"},
        {Json::parse("9007199254740993"), "big"},
        {Json::parse("9007199254740992.0"), "-"},
        {Json::parse("9007199254740992"), "-"},
        {2.5, "fraction"},
        {"2.5", "-"},
        {true, "-"},
        {nullptr, "-"},
        {Json::array({"a"}), "-"}};
    for (const auto& [id, expected] : lookups) {
        EXPECT_EQ(name_of(id), expected) << id.dump();
    }
    // A list or an object equals no id, itself included.
    EXPECT_FALSE(catalog::ToolId(Json::array({1})) == catalog::ToolId(Json::array({1})));
    EXPECT_TRUE(catalog::ToolId(Json(7)) == catalog::ToolId(Json(7.0)));
    // The text keeps the form 7.0 even though the id equals 7.
    EXPECT_EQ(catalog::ToolId(Json(7.0)).text(), "7.0");
}

// An entry that cannot be a tool makes the list unusable for a batch, which reports why; the
// other entries are still read.
TEST(ToolList, EntriesThatCannotBeToolsAreSaidOnce) {
    // The second document has two faults, the 3 and the id [1]; only the first one met is
    // reported.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"tools": [{"id": "ok"}, {"name": "no id"}]})",
         R"(a tool entry has no "id": {"name":"no id"})"},
        {R"({"tools": [{"id": "ok"}, 3, {"id": [1]}]})", "a tool entry is not an object: 3"},
        {R"({"tools": [{"id": "ok"}, {"id": [1]}]})",
         R"(a tool entry has an "id" that is not a text or a number: [1])"},
        {R"({"tools": [{"id": "ok"}, {"id": {}}]})",
         R"(a tool entry has an "id" that is not a text or a number: {})"}};
    for (const auto& [document, error] : cases) {
        const catalog::ToolList tools(Json::parse(document));
        EXPECT_EQ(tools.error(), error) << document;
        EXPECT_NE(tools.find(catalog::ToolId(Json("ok"))), nullptr) << document;
    }
}

TEST(ServerSettings, OriginFromTheEnvironment) {
    auto env = [](std::map<std::string, std::string> vars) {
        // The map is captured by copy because the returned function outlives the parameter it came
        // from. Lookups go to this map, so the test neither reads nor changes the real process
        // environment.
        return [vars](const std::string& name) -> std::optional<std::string> {
            auto found = vars.find(name);
            return found == vars.end() ? std::nullopt : std::optional(found->second);
        };
    };
    auto built_in = engine::server_settings_from_environment(env({}));
    // The macros join the neighbouring literals at compile time, so both must expand to string
    // literals.
    EXPECT_EQ(built_in.tools_list_url, KELVORA_SERVER_ORIGIN
              "/kelvora-tools-download/kelvora_tools_v" KELVORA_VERSION "/kelvora-tools-list.json");
    EXPECT_EQ(built_in.catalog_http.timeout, std::chrono::seconds(15));
    EXPECT_EQ(built_in.download_http.timeout, std::chrono::seconds(60));
    auto mirror = engine::server_settings_from_environment(
        env({{"KELVORA_TOOLS_SERVER", "https://mirror.example/"}, {"SSL_CERT_FILE", "/ca.pem"}}));
    // The slash that ends the given origin must not be doubled in the address.
    EXPECT_EQ(mirror.tools_base_url,
              "https://mirror.example/kelvora-tools-download/kelvora_tools_v" KELVORA_VERSION "/");
    EXPECT_EQ(mirror.download_http.ca_file, "/ca.pem");
    // An empty variable is an error and does not fall back to the built-in origin; the upper-case
    // scheme is refused as well.
    for (const char* bad : {"http://mirror.example", "mirror.example", "", "HTTPS://x"}) {
        EXPECT_THROW(engine::server_settings_from_environment(env({{"KELVORA_TOOLS_SERVER", bad}})),
                     engine::SettingsError)
            << bad;
    }
}

// What the engine reads of a tool entry, and the words it fails with where a member is missing
// or of the wrong kind: only when that member is read.
TEST(Tool, ReadsEachMemberOrSaysWhatIsWrong) {
    const catalog::Tool tool(Json::parse(R"({"id": 7, "name": "Stairs", "version": 2,
        "rbz_file": "s.rbz", "is_free": true,
        "cleanup": {"plugins": ["s.rb", 3], "data_docs": "not a list"}})"));
    EXPECT_EQ(tool.id().json(), 7);
    EXPECT_EQ(tool.origin(), catalog::Origin::catalog);
    EXPECT_EQ(tool.name(), "Stairs");
    EXPECT_EQ(tool.version(), "2");
    EXPECT_EQ(tool.version_value(), 2);
    EXPECT_TRUE(tool.is_free());
    EXPECT_TRUE(tool.has_archive());
    EXPECT_EQ(tool.archive(), "s.rbz");
    // The 3 is handed on as it stands; refusing names that are not text is the work of
    // is_valid_cleanup_name.
    EXPECT_EQ(tool.plugins(), (std::vector<Json>{"s.rb", 3}));
    // A "data_docs" of the wrong kind reads as an empty list, whereas a "cleanup" that is not an
    // object makes plugins() throw, as shown below.
    EXPECT_TRUE(tool.data_docs().empty());

    // Runs a read and returns the message it threw. The fixed text for a read that succeeds makes
    // a missing exception show up as a plain mismatch; exceptions not derived from runtime_error
    // pass through and fail the test.
    auto failure = [](const auto& read) {
        try {
            read();
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    const catalog::Tool bare(Json::parse(R"({"id": "b", "rbz_file": "", "cleanup": []})"));
    // An empty "rbz_file" counts as no archive, just as null does further down.
    EXPECT_FALSE(bare.has_archive());
    EXPECT_EQ(bare.name_or_unnamed(), "(unnamed)");
    // The lenient readers answer for a missing name, while name() throws; which one a caller picks
    // decides whether the gap is an error.
    EXPECT_TRUE(bare.name_value().is_null());
    EXPECT_FALSE(bare.is_free());
    EXPECT_EQ(failure([&] { bare.name(); }), "the tool entry has no \"name\"");
    EXPECT_EQ(failure([&] { bare.version(); }), "the tool entry has no \"version\"");
    EXPECT_EQ(failure([&] { bare.plugins(); }), "the tool entry has no \"cleanup\" object");
    const catalog::Tool numbered(Json::parse(R"({"id": "n", "rbz_file": 5})"));
    // A value of the wrong kind still counts as an archive, so the mistake surfaces as an error in
    // archive() and the tool is not taken for one without files.
    EXPECT_TRUE(numbered.has_archive());
    EXPECT_FALSE(numbered.archive_is_text());
    EXPECT_EQ(failure([&] { numbered.archive(); }),
              "the tool entry's \"rbz_file\" is not a text: 5");
    EXPECT_FALSE(catalog::Tool(Json::parse(R"({"id": 1, "rbz_file": null})")).has_archive());
    // The id is checked on construction, while the missing name and version above failed only when
    // read.
    EXPECT_EQ(failure([] { catalog::Tool(Json::parse(R"({"rbz_file": "x"})")); }),
              R"(a tool entry has no "id": {"rbz_file":"x"})");
}

// Each optional member absent, valid, of the wrong kind, over its bound or hostile: what the tool
// list keeps of it (as the summaries give it), and the one line for a member left out.
TEST(ToolDetails, EachMemberKeptOrLeftOutWithOneLine) {
    const std::string notes_16k(16 * 1024, 'n');
    struct Case {
        Json members;
        Json kept;            // the summary's detail members
        std::string dropped;  // the line's reason, or "" for none
    };
    const std::vector<Case> cases = {
        {Json::object(), Json::object(), ""},
        {{{"release_notes", "Faster.\r\nFixes:\r- snapping\tnow"}},
         {{"release_notes", "Faster.\nFixes:\n- snapping\tnow"}},
         ""},
        {{{"release_notes", "<b>bold</b> \u202e stays text"}},
         {{"release_notes", "<b>bold</b> \u202e stays text"}},
         ""},
        {{{"release_notes", notes_16k}}, {{"release_notes", notes_16k}}, ""},
        {{{"release_notes", notes_16k + "n"}}, Json::object(), "it is longer than 16 KiB"},
        {{{"release_notes", "bell\a"}}, Json::object(), "it holds control characters"},
        {{{"release_notes", "esc \x1b]0;title\x07"}},
         Json::object(),
         "it holds control characters"},
        {{{"release_notes", "c1 \u0085"}}, Json::object(), "it holds control characters"},
        {{{"release_notes", Json::array({"a"})}}, Json::object(), "it is not a text"},
        {{{"size", 14200000}}, {{"size", 14200000}}, ""},
        {{{"size", 0}}, Json::object(), "it is not a whole number of bytes up to 2 GiB"},
        {{{"size", -5}}, Json::object(), "it is not a whole number of bytes up to 2 GiB"},
        {{{"size", 1.5}}, Json::object(), "it is not a whole number of bytes up to 2 GiB"},
        {{{"size", "14 MB"}}, Json::object(), "it is not a whole number of bytes up to 2 GiB"},
        {{{"size", uint64_t{3} << 30}},
         Json::object(),
         "it is not a whole number of bytes up to 2 GiB"},
        {{{"sketchup", {{"min", 2021}, {"max", 2026}}}},
         {{"sketchup", {{"min", 2021}, {"max", 2026}}}},
         ""},
        {{{"sketchup", {{"max", 2024}}}}, {{"sketchup", {{"max", 2024}}}}, ""},
        {{{"sketchup", {{"min", 2025}, {"max", 2021}}}}, Json::object(), "it is not"},
        {{{"sketchup", {{"min", "2021"}}}}, Json::object(), "it is not"},
        {{{"sketchup", Json::object()}}, Json::object(), "it is not"},
        {{{"sketchup", {{"min", 2021}, {"beta", true}}}}, Json::object(), "it is not"},
        {{{"sketchup", 2021}}, Json::object(), "it is not"},
        {{{"homepage", "https://kelvora.example/align"}},
         {{"homepage", "https://kelvora.example/align"}},
         ""},
        {{{"homepage", "http://kelvora.example/align"}},
         Json::object(),
         "it is not an https:// address"},
        {{{"homepage", "javascript:alert(1)"}}, Json::object(), "it is not an https:// address"},
        {{{"homepage", "https://"}}, Json::object(), "it is not an https:// address"},
        {{{"homepage", "https://kelvora.example/a b"}},
         Json::object(),
         "it is not an https:// address"},
        {{{"homepage", "HTTPS://kelvora.example\n"}},
         Json::object(),
         "it is not an https:// address"},
        {{{"homepage", 5}}, Json::object(), "it is not an https:// address"},
    };
    for (const Case& c : cases) {
        Json entry = {{"id", "a"}, {"name", "Kelvora Align"}, {"version", "2.0.1"}};
        entry.update(c.members);
        std::ostringstream diagnostics;
        catalog::Catalog held;
        ASSERT_TRUE(held.accept_document(Json{{"tools", {entry}}}.dump(), diagnostics));
        Json summary = catalog::get_available_tools(held.all_tools_data()).at(0);
        for (const char* plain : {"id", "name", "version", "is_free"}) {
            summary.erase(plain);
        }
        EXPECT_EQ(summary, c.kept) << c.members.dump();
        EXPECT_EQ(held.tools().find(catalog::ToolId(Json("a")))->details().json(), c.kept)
            << c.members.dump();
        if (c.dropped.empty()) {
            EXPECT_THAT(held.dropped(), testing::IsEmpty()) << c.members.dump();
        } else {
            ASSERT_EQ(held.dropped().size(), 1u) << c.members.dump();
            EXPECT_THAT(
                held.dropped()[0],
                testing::StartsWith("\u26a0\ufe0f The tool list's \"" + c.members.begin().key() +
                                    "\" for Kelvora Align is left out: " + c.dropped));
        }
        // The loader's one line is as it always was.
        EXPECT_EQ(diagnostics.str(), "Successfully loaded 1 tools from web.\n");
    }
}

TEST(ToolDetails, SupportedVersionsAndTheirWords) {
    const catalog::Tool both(Json::parse(R"({"id": 1, "sketchup": {"min": 2021, "max": 2024}})"));
    EXPECT_FALSE(both.supports(2020));
    EXPECT_TRUE(both.supports(2021));
    EXPECT_TRUE(both.supports(2024));
    EXPECT_FALSE(both.supports(2025));
    EXPECT_EQ(both.details().sketchup->text(), "SketchUp 2021 to 2024");
    EXPECT_EQ(catalog::Tool(Json::parse(R"({"id": 1, "sketchup": {"min": 2021}})"))
                  .details()
                  .sketchup->text(),
              "SketchUp 2021 or later");
    EXPECT_EQ(catalog::Tool(Json::parse(R"({"id": 1, "sketchup": {"max": 2024}})"))
                  .details()
                  .sketchup->text(),
              "SketchUp 2024 or earlier");
    // No range, or one left out: every version.
    EXPECT_TRUE(catalog::Tool(Json::parse(R"({"id": 1})")).supports(2019));
    EXPECT_TRUE(catalog::Tool(Json::parse(R"({"id": 1, "sketchup": "2021+"})")).supports(2019));
}

// The manager's own release: announced only when well formed and newer, by semantic version order.
TEST(ManagerRelease, NewerReleasesOnly) {
    const std::vector<std::tuple<std::string, std::string, bool>> order = {
        {"3.1.0", "3.0.0", true},
        {"3.0.0", "3.0.0", false},
        {"3.0", "3.0.0", false},
        {"3.0.1", "3.0", true},
        {"3.10.0", "3.9.9", true},
        {"2.9.9", "3.0.0", false},
        {"3.1.0-beta.2", "3.0.0", true},
        {"3.1.0-beta.2", "3.1.0", false},
        {"3.1.0", "3.1.0-rc.1", true},
        {"3.1.0-rc.1", "3.1.0-beta.11", true},
        {"3.1.0-beta.11", "3.1.0-beta.2", true},
        {"3.1.0-beta", "3.1.0-beta.1", false},
        {"3.1.0-1", "3.1.0-alpha", false},
        {"v3.1", "3.0.0", false},
        {"3..1", "3.0.0", false},
        {"", "3.0.0", false},
    };
    for (const auto& [a, b, after] : order) {
        EXPECT_EQ(catalog::version_after(a, b), after) << a << " after " << b;
    }
    auto held_with = [](const Json& manager) {
        catalog::Catalog held;
        std::ostringstream diagnostics;
        held.accept_document(Json{{"tools", Json::array()}, {"manager", manager}}.dump(),
                             diagnostics);
        return held;
    };
    const auto newer = held_with({{"version", "3.1.0"}, {"url", "https://kelvora.example/m"}});
    ASSERT_TRUE(newer.manager_update("3.0.0"));
    EXPECT_EQ(newer.manager_update("3.0.0")->url, "https://kelvora.example/m");
    EXPECT_FALSE(newer.manager_update("3.1.0"));
    EXPECT_THAT(newer.dropped(), testing::IsEmpty());
    for (const Json& wrong :
         {Json("3.1.0"), Json{{"version", "3.1.0"}, {"url", "http://kelvora.example/m"}},
          Json{{"version", "3.1.0"}}, Json{{"version", 31}, {"url", "https://kelvora.example"}},
          Json{{"version", "latest"}, {"url", "https://kelvora.example"}}}) {
        const auto held = held_with(wrong);
        EXPECT_FALSE(held.manager()) << wrong.dump();
        EXPECT_THAT(held.dropped(), testing::ElementsAre(testing::StartsWith(
                                        "\u26a0\ufe0f The tool list's \"manager\" is left out")))
            << wrong.dump();
    }
}

// What the window shows is what opens: an address is refused when its host could be other than
// it seems (a user name before it, a port that is none) or when it holds a character that shows
// as nothing, as space, or turns the text around.
TEST(Catalog, AnAddressOpensOnlyWhatItShows) {
    const struct {
        const char* address;
        bool kept;
    } cases[] = {
        {"https://kelvora.example/align", true},
        {"https://kelvora.example:8443/align?x=1#top", true},
        {"https://b\u00fccher.example/", true},
        {"https://[2001:db8::1]:443/", true},
        {"https://kelvora.example@evil.example/", false},
        {"https://user:password@kelvora.example/", false},
        {"https://kelvora.example:99999/", false},
        {"https://kelvora.example:0/", false},
        {"https://kelvora.example:/", false},
        {"https://kelvora.example:8o/", false},
        {"https://:443/", false},
        {"https://kelvora.example/\u0085next", false},
        {"https://kelvora.example/\u2028line", false},
        {"https://kelvora\u200b.example/", false},
        {"https://kelvora.example/\u202egnp.exe", false},
        {"https://kelvora.example/\u00a0", false},
        {"https://kelvora.example/\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalog::is_https_address(c.address), c.kept) << c.address;
    }
}

}  // namespace
