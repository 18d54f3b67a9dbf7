/*
 * Drives the page's calls through the bridge with a fake page and a fake opener, and checks both
 * the answers and what the calls leave behind. A call enters either as an operation name plus an
 * argument list or as one whole message; a pair of callbacks turns the reply into text, so that
 * successes and failures compare as plain strings. Batches go on working after their call is
 * answered, so the tests wait for the workers before reading what the page was sent. The language
 * test needs none of this: it feeds made-up environment variables and language lists straight to
 * the chooser.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "app/shared/language.h"
#include "app/window/page_contract.h"
#include "tests/support/fake_page.h"
#include "tests/support/sandbox.h"

namespace {

using catalog::Json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// One call of the page, its answer waited for: the result's JSON text, or "FAILED: words".
std::string call(bridge::Api& api, const std::string& operation, const std::string& arguments) {
    // A promise can't be copied, so both callbacks share one through the pointer. This function
    // keeps its own share until it returns: if neither callback ran, the get() at the end would
    // block forever rather than throw a broken promise. A second answer to the same call would
    // make set_value throw.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    bridge::answer_page_call(
        api, operation, arguments,
        {.resolve = [answer](const Json& result) { answer->set_value(result.dump()); },
         .reject =
             [answer](const std::string& failure) { answer->set_value("FAILED: " + failure); }});
    // Blocks until one callback has run, on whichever thread that happens. This is what lets the
    // cases run strictly one after another.
    return future.get();
}

// The page's calls answered by the contract's table on an Api over a fake page: no window.
class PageContract : public ::testing::Test {
  protected:
    // The order matters: the served tools list and the SketchUp 2024 folder are written and the
    // context is filled before the Api is made, because making it already begins the catalog's
    // load. The list holds one free tool, "a"; the expected answers below repeat its name and
    // version but leave out rbz_file and cleanup.
    PageContract() : box("page_contract") {
        testing_support::write_file(
            box.served() / "kelvora-tools-list.json",
            R"({"tools": [{"id": "a", "name": "Tool A", "version": "1", "is_free": true,
                           "rbz_file": "a.rbz", "cleanup": {"plugins": ["a.rb"]}}]})");
        std::filesystem::create_directories(box.home() / "Program Files/SketchUp/SketchUp 2024");
        context.where = box.where();
        context.server = engine::server_settings(box.origin(),
                                                 testing_support::TestServer::instance().ca_file());
        context.temp_root = box.temp();
        api = std::make_unique<bridge::Api>(page, context, opener, workers, diagnostics);
    }

    // Members are destroyed from the bottom up. The Api is declared last so that it goes first,
    // while the page, opener, workers and diagnostics it was given still exist; the sandbox,
    // declared first, outlasts them all.
    testing_support::Sandbox box;
    bridge::AppContext context;
    testing_support::FakePage page;
    testing_support::FakeOpener opener;
    std::ostringstream diagnostics;
    bridge::Workers workers;
    std::unique_ptr<bridge::Api> api;
};

// ElementsAre checks the order of the names as well as their presence, so a new operation has to
// be added here at its place in the table.
TEST_F(PageContract, OneTableNamesAndAnswersEveryOperation) {
    EXPECT_THAT(bridge::page_operation_names(),
                ElementsAre("run_installation_from_js", "run_uninstallation_from_js",
                            "run_rollback_from_js", "repair_versions", "verify_installed",
                            "get_available_versions", "get_available_tools", "open_external_link",
                            "get_installed_tools", "get_catalog_status", "reload_tools_list",
                            "cancel_batch", "get_running_sketchup", "open_log_folder",
                            "get_language", "set_language", "get_batch_kinds"));
    struct Case {
        std::string operation;
        std::string arguments;
        std::string result;  // "FAILED: ..." for a call that fails
    };
    // Shared by the status and the reload cases: with the served list unchanged, reloading gives
    // the same words as the first load.
    const std::string loaded =
        R"({"state":"loaded","message":"Successfully loaded 1 tools from web.",)"
        R"("signing":{"state":"not_verified","line":"Not verified: this build has no signing key."}})";
    const std::string languages = R"(["en","de","fr","es","it","pt-BR","ja","ko","zh-Hans"])";
    // All cases run in this order on one Api, so earlier ones affect later ones. For example,
    // get_language answers "en" before set_language has stored "de" and "de" after it, with
    // "system" staying "en" throughout. Moving a language case changes what its neighbours must
    // expect.
    const std::vector<Case> cases = {
        {"get_available_versions", "[]", locations::get_available_versions(box.where()).dump()},
        // Answered once the catalog has loaded.
        {"get_available_tools", "[]",
         R"([{"id":"a","name":"Tool A","version":"1","is_free":true}])"},
        // Extra arguments are ignored, missing ones read as null.
        {"get_available_tools", "[1, 2]",
         R"([{"id":"a","name":"Tool A","version":"1","is_free":true}])"},
        {"open_external_link", R"(["kelvora.example"])", "true"},
        {"open_external_link", "[]", "false"},
        {"open_external_link", "[7]", "false"},
        {"get_catalog_status", "[]", loaded},
        {"reload_tools_list", "[]", loaded},
        {"get_installed_tools", "[]",
         R"([{"id":"a","name":"Tool A","version":"1","in_catalog":true,"removable":true,)"
         R"("installed":[],"update_years":[]}])"},
        {"cancel_batch", "[]", "false"},
        {"get_running_sketchup", "[]", "[]"},
        {"open_log_folder", "[]", "true"},
        {"run_uninstallation_from_js", R"([[2024], ["a"]])", "null"},
        {"run_rollback_from_js", R"([[2024], ["a"]])", "null"},
        {"repair_versions", "[]", R"({"repaired":true})"},
        {"verify_installed", "[]", "[]"},
        {"run_installation_from_js", "[]", "null"},
        // The system's language, until the page chooses one, kept in window.json.
        {"get_language", "[]", R"({"language":"en","system":"en","languages":)" + languages + "}"},
        {"set_language", R"(["de"])",
         R"({"language":"de","system":"en","languages":)" + languages + "}"},
        {"get_language", "[]", R"({"language":"de","system":"en","languages":)" + languages + "}"},
        {"set_language", R"(["xx"])", R"(FAILED: the page has no language "xx")"},
        {"set_language", "[]", "FAILED: the page has no language null"},
        {"set_language", R"([""])",
         R"({"language":"en","system":"en","languages":)" + languages + "}"},
        // The kinds of batch, each with its call, its command and its message keys' stem.
        {"get_batch_kinds", "[]",
         R"([{"kind":"installation","operation":"run_installation_from_js","command":"install",)"
         R"("stem":"installation","downloads":true},)"
         R"({"kind":"removal","operation":"run_uninstallation_from_js","command":"uninstall",)"
         R"("stem":"uninstallation","downloads":false},)"
         R"({"kind":"rollback","operation":"run_rollback_from_js","command":"rollback",)"
         R"("stem":"rollback","downloads":false},)"
         R"({"kind":"repair","operation":"repair_versions","command":"repair","stem":"repair",)"
         R"("downloads":false}])"},
        {"delete_everything", "[]", "FAILED: no operation delete_everything"},
        {"get_available_tools", "{}",
         "FAILED: the arguments of get_available_tools are not a list"},
        {"get_available_tools", "[", "FAILED: the arguments of get_available_tools are not a list"},
        {"", "[]", "FAILED: no operation "},
    };
    // An answer of "null" from a run_ operation tells nothing of how its batch ended:
    // run_installation_from_js with no arguments answers "null" too, and its error shows up only
    // in the page's calls checked further down.
    for (const Case& c : cases) {
        EXPECT_EQ(call(*api, c.operation, c.arguments), c.result)
            << c.operation << " " << c.arguments;
    }
    // "file:///C:/…" on Windows.
    const std::string home = box.home().generic_string();
    EXPECT_THAT(opener.opened,
                ElementsAre("http://kelvora.example",
                            "file://" + std::string(home.starts_with("/") ? "" : "/") + home +
                                "/AppData/Roaming/Kelvora%20Tools/logs/"));

    // The two starters ran their batches on workers; each ended with its closing call.
    workers.wait_all();
    // Must come after wait_all, or a batch still running might not have sent its closing call yet.
    // Contains is used because the page receives other calls as well.
    const auto calls = page.decoded();
    EXPECT_THAT(calls, Contains("reset_gui_after_complete | Uninstallation Complete | "
                                "Nothing to remove for 1 tool(s): not installed in the chosen "
                                "SketchUp versions."));
    // Without arguments the years are null, not a list: the critical path, one dialog.
    EXPECT_THAT(calls, Contains(StartsWith("reset_gui_after_complete | Installation Error | ")));
}

// A whole message of the page, as the window receives it, is read once and answered the same way.
TEST_F(PageContract, AWholeMessageIsAnsweredOrRefused) {
    // The catalog's load, begun when the bridge was made, has ended: both ways of asking for its
    // status then see the same.
    api->held_catalog();
    // The counterpart of call() for a whole message: name and arguments arrive in one text, so
    // parsing and its refusals are tested too.
    auto message = [&](const std::string& text) {
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        bridge::answer_page_message(
            *api, text,
            {.resolve = [answer](const Json& result) { answer->set_value(result.dump()); },
             .reject =
                 [answer](const std::string& failure) {
                     answer->set_value("FAILED: " + failure);
                 }});
        return future.get();
    };
    // Compared with the direct call's answer instead of a fixed text, to show that both entrances
    // lead to the same result.
    EXPECT_EQ(message(R"({"name": "get_catalog_status", "args": []})"),
              call(*api, "get_catalog_status", "[]"));
    // A missing "args" is refused, unlike a list that is merely too short, whose missing arguments
    // read as null.
    EXPECT_EQ(message(R"({"name": "get_catalog_status"})"),
              "FAILED: the arguments of get_catalog_status are not a list");
    // Text that isn't an object, an object without a name and a name that is a number all get the
    // same failure, since none yields an operation to report.
    for (const char* broken : {"", "[1]", R"({"args": []})", R"({"name": 5, "args": []})"}) {
        EXPECT_EQ(message(broken), "FAILED: the page's message names no operation") << broken;
    }
    EXPECT_EQ(message(R"({"name": "no_such", "args": []})"), "FAILED: no operation no_such");

    // Past the bounds a message is refused unread, with a log line, and the next is answered.
    const std::string deep = R"({"name": "get_catalog_status", "args": )" +
                             std::string(100000, '[') + std::string(100000, ']') + "}";
    // 100,000 opening and as many closing brackets make about 200,000 characters, well under 1
    // MiB, so only the depth limit can refuse this message.
    EXPECT_EQ(message(deep), "FAILED: the page's message is nested deeper than 16 levels");
    const std::string large = R"({"name": "get_catalog_status", "args": [")" +
                              std::string(size_t{2} << 20, 'x') + R"("]})";
    // The other way round: 2 << 20 is 2,097,152 characters, twice the limit, but nested only two
    // levels deep, so only the size can be the reason.
    EXPECT_EQ(message(large), "FAILED: the page's message is larger than 1 MiB");
    EXPECT_EQ(message(R"({"name": "get_catalog_status", "args": []})"),
              call(*api, "get_catalog_status", "[]"));
    workers.wait_all();
    const auto calls = page.decoded();
    EXPECT_THAT(calls, Contains("add_log_entry | \u274c A message of the page was refused: it is "
                                "nested deeper than 16 levels. | error"));
    EXPECT_THAT(calls, Contains("add_log_entry | \u274c A message of the page was refused: it is "
                                "larger than 1 MiB. | error"));
}

// The language the window speaks, from what the system says: the first the page has, else English.
TEST(Language, ChosenFromTheSystemsList) {
    // LC_ALL outranks LC_MESSAGES, which outranks LANG. LANGUAGE is a colon-separated list that
    // goes before LANG: "sr:ja_JP:de" skips sr, which the page lacks, and gives "ja" although LANG
    // says en_US. A LANG of C.UTF-8 is the exception and makes LANGUAGE count for nothing.
    // Suffixes such as ".UTF-8" and "@euro" play no part, and a region may differ from the page's,
    // as pt_PT gives "pt-BR"; but zh_TW does not fall to "zh-Hans".
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "pt"}}, "pt-BR"},
        {{{"LANG", "pt_PT.UTF-8"}}, "pt-BR"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_SG"}}, "zh-Hans"},
        {{{"LANG", "zh_TW.UTF-8"}}, "en"},
        {{{"LANG", "sr_RS"}}, "en"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, "en"},
        {{{"LANGUAGE", "fr:de"}}, "fr"},
        {{{"LANGUAGE", "sr:ja_JP:de"}, {"LANG", "en_US.UTF-8"}}, "ja"},
        {{{"LC_ALL", "ko_KR.UTF-8"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "es_ES"}}, "ko"},
        {{{"LC_MESSAGES", "it_IT@euro"}, {"LANG", "es_ES"}}, "it"},
        {{{"LANG", "es_MX.UTF-8"}}, "es"},
        {{{"LANG", "fr_CA"}}, "fr"},
        {{}, "en"},
    };
    for (const auto& [variables, language] : cases) {
        // Looks variables up in the case's map, so the machine's own environment can't affect the
        // result. An unset variable is nullopt, not an empty text. It refers to this round's map
        // and must not outlive the round.
        const locations::Environment env = [&](const std::string& name) {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt
                                            : std::optional<std::string>(found->second);
        };
        // The variables as text, so that a failure names the case it came from.
        std::string shown;
        for (const auto& [name, value] : variables) {
            shown += name + "=" + value + " ";
        }
        EXPECT_EQ(bridge::choose_language(bridge::languages_from_environment(env)), language)
            << shown;
    }
    // As Windows gives its preferred UI languages.
    EXPECT_EQ(bridge::choose_language({"sr-Latn-RS", "zh-Hans-CN", "en-US"}), "zh-Hans");
    // Traditional Chinese is passed over without ending the search, so the next entry decides;
    // English is the answer only when the whole list yields nothing.
    EXPECT_EQ(bridge::choose_language({"zh-Hant-TW", "ja-JP"}), "ja");
    EXPECT_EQ(bridge::choose_language({"pt-BR"}), "pt-BR");
}

}  // namespace
