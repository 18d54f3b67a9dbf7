#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <future>
#include <map>
#include <sstream>
#include <tuple>

#include "app/shared/progress_json.h"
#include "app/window/api.h"
#include "app/window/batch_view.h"
#include "app/window/message_files.h"
#include "app/window/window_words.h"
#include "tests/support/fake_page.h"
#include "tests/support/sandbox.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVORA_UNDER_TSAN 1
#endif
#endif
#ifndef KELVORA_UNDER_TSAN
#define KELVORA_UNDER_TSAN 0
#endif

namespace {

using catalog::Json;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_support::FakeOpener;
using testing_support::FakePage;
using namespace std::chrono_literals;

// An Api on a fake page, with a catalog served from the sandbox's corner of the test server.
struct Bridge {
    explicit Bridge(const std::string& name, const std::string& catalog_text) : box(name) {
        testing_support::write_file(box.served() / "kelvora-tools-list.json", catalog_text);
        context.where = box.where();
        context.server = engine::server_settings(box.origin(),
                                                 testing_support::TestServer::instance().ca_file());
        context.temp_root = box.temp();
    }
    bridge::Api& api() {
        if (!api_) {
            api_ = std::make_unique<bridge::Api>(page, context, opener, workers, diagnostics);
            api_->held_catalog();  // the load has ended, and written its line
        }
        return *api_;
    }
    std::vector<std::string> diagnostic_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(diagnostics.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    testing_support::Sandbox box;
    bridge::AppContext context;
    FakePage page;
    FakeOpener opener;
    std::ostringstream diagnostics;
    bridge::Workers workers;
    std::unique_ptr<bridge::Api> api_;
};

const char* const two_tools = R"({"tools": [
    {"id": "a", "name": "Tool A", "version": "1", "rbz_file": "a.rbz", "cleanup": {"plugins": ["a.rb"]}},
    {"id": "b", "name": "Tool B", "version": "1", "rbz_file": "b.rbz", "cleanup": {"plugins": ["b.rb"]}}]})";

// How a batch of two tools stands on the desktop, report by report: each tool half the way, a
// download's bytes within its half, the wait before a retry, and a failed tool from then on.
TEST(BatchView, FollowsTheReports) {
    using engine::Phase;
    using State = platform::BatchView::State;
    bridge::BatchViewTracker tracker;
    auto at = [](Phase phase, int index, uint64_t received = 0, uint64_t total = 0,
                 bool ok = true) {
        return engine::Progress{.phase = phase,
                                .index = index,
                                .count = 2,
                                .received = received,
                                .total = total,
                                .ok = ok};
    };
    const std::vector<std::tuple<engine::Progress, State, double, bool>> steps = {
        {at(Phase::data, 0), State::running, -1, false},
        {at(Phase::install, 1), State::running, 0, false},
        {at(Phase::download, 1, 0, 0), State::running, 0, false},
        {at(Phase::download, 1, 50, 100), State::running, 0.25, false},
        {at(Phase::retry, 1, 50, 100), State::waiting, 0.25, false},
        {at(Phase::done, 1, 0, 0, false), State::running, 0.5, true},
        {at(Phase::install, 2), State::running, 0.5, true},
        {at(Phase::download, 2, 300, 200), State::running, 1, true},
        {at(Phase::done, 2), State::running, 1, true},
    };
    for (const auto& [progress, state, fraction, failed] : steps) {
        const platform::BatchView view = tracker.next(progress);
        EXPECT_EQ(view.state, state);
        EXPECT_DOUBLE_EQ(view.fraction, fraction);
        EXPECT_EQ(view.failed, failed);
    }
    const auto ended = tracker.ended({.ending = engine::BatchEnding::warning});
    EXPECT_EQ(ended.state, State::ended);
    EXPECT_TRUE(ended.failed);
    EXPECT_EQ(ended.title, "Installation Warning");
}

// The window's own boxes speak every language of the page, from its message files; a language
// the page does not have gets English.
TEST(WindowWords, EveryLanguageOfThePageFromItsMessageFile) {
    using bridge::WindowText;
    ASSERT_EQ(bridge::message_files().size(), 9u);
    for (const bridge::MessageFile& file : bridge::message_files()) {
        for (int text = 0; text <= static_cast<int>(WindowText::close); ++text) {
            EXPECT_FALSE(
                bridge::window_text(std::string(file.language), static_cast<WindowText>(text))
                    .empty())
                << file.language << " " << text;
        }
    }
    EXPECT_EQ(bridge::window_text("de", WindowText::startup_title), "Fehler beim Start");
    EXPECT_EQ(bridge::window_text("ja", WindowText::close), "閉じる");
    EXPECT_EQ(bridge::window_text("tlh", WindowText::startup_title), "Startup Error");
    // The question after each kind of batch.
    for (const engine::BatchKindRow& row : engine::batch_kinds) {
        EXPECT_FALSE(bridge::finished_text("ko", row.kind).empty()) << row.name;
    }
    EXPECT_EQ(bridge::finished_text("de", engine::BatchKind::removal),
              "Die Deinstallation ist abgeschlossen. Das Fenster schließen?");
    EXPECT_EQ(bridge::window_text("en", WindowText::page_missing,
                                  {{"page", "/p/page.html"}, {"file", "page.html"}}),
              "HTML UI file not found:\n/p/page.html\nPlease make sure 'page.html' is packaged "
              "with the executable.");
}

TEST(Bridge, ScriptCallsArePureAsciiAndDecodeExactly) {
    Bridge b("bridge_ascii", two_tools);
    const std::string line = "\n\u2705 \"quoted\" back\\slash\ttab \U0001F600 done";
    b.api().send_log(line, "success");
    b.api()._reset_gui("Title \u26a0\ufe0f", "Message\r\n");
    const auto calls = b.page.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        for (unsigned char c : call.script) {
            ASSERT_TRUE(c >= 0x20 && c < 0x7f) << call.script;
        }
    }
    EXPECT_EQ(
        calls[0].script,
        R"(add_log_entry("\n\u2705 \"quoted\" back\\slash\ttab \ud83d\ude00 done", "success"))");
    EXPECT_THAT(b.page.decoded(),
                ElementsAre("add_log_entry | " + line + " | success",
                            "reset_gui_after_complete | Title \u26a0\ufe0f | Message\r\n"));
    // The loader's line is the only diagnostic so far.
    EXPECT_THAT(b.diagnostic_lines(), ElementsAre("Successfully loaded 2 tools from web."));
}

// Each line of a batch carries its event for the page to word, and the closing dialog the
// batch's end, after the English words the page contract has always had.
TEST(Bridge, EachLineCarriesItsEventAndTheDialogItsEnd) {
    Bridge b("bridge_events", two_tools);
    b.api().run_uninstallation_from_js(Json::array({2024}), Json::array({"a"}));
    b.workers.wait_all();
    const auto events = b.page.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), R"({"event":"BatchStarted","kind":"removal"})");
    EXPECT_EQ(events.back(),
              R"({"ending":"complete","event":"BatchEnded","kind":"removal","nothing":1,)"
              R"("succeeded":0,"total":1})");
    // One event for each line and one for the dialog: none goes without.
    const auto calls = b.page.decoded();
    EXPECT_EQ(events.size(), calls.size());
}

TEST(Bridge, APageWithoutAddLogEntryStillGetsItsClosingCall) {
    Bridge b("bridge_no_log", two_tools);
    b.page.lack("add_log_entry");
    b.api().run_uninstallation_from_js(Json::array({2024}), Json::array({"a"}));
    b.workers.wait_all();
    const auto calls = b.page.decoded();
    ASSERT_FALSE(calls.empty());
    // Nothing of it is installed there: nothing to remove, said so.
    EXPECT_EQ(calls.back(),
              "reset_gui_after_complete | Uninstallation Complete | Nothing to remove for 1 "
              "tool(s): not installed in the chosen SketchUp versions.");
    auto lines = b.diagnostic_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Successfully loaded 2 tools from web.");
    lines.erase(lines.begin());
    // One diagnostic per log line; the lock was free again after each failure.
    EXPECT_EQ(lines.size(), calls.size() - 1);
    EXPECT_THAT(lines, Each("Error calling JS function add_log_entry: ReferenceError: Can't find "
                            "variable: add_log_entry"));
    // Text that cannot be encoded fails the call the same way.
    b.api().send_log("bad \xff", "info");
    EXPECT_THAT(b.diagnostic_lines().back(), StartsWith("Error calling JS function add_log_entry: "
                                                        "[json.exception.type_error.316]"));
}

TEST(Bridge, OpenExternalLink) {
    Bridge b("bridge_links", two_tools);
    const std::vector<std::pair<std::string, std::string>> urls = {
        {"https://kelvora.example/a?b=c", "https://kelvora.example/a?b=c"},
        {"http://kelvora.example", "http://kelvora.example"},
        {"kelvora.example", "http://kelvora.example"},
        {"HTTPS://kelvora.example", "http://HTTPS://kelvora.example"},
        {"mailto:help@kelvora.example", "http://mailto:help@kelvora.example"},
        {" https://x", "http:// https://x"},
        {"", "http://"},
    };
    for (const auto& [url, opened] : urls) {
        EXPECT_TRUE(b.api().open_external_link(url)) << url;
        EXPECT_EQ(b.opener.opened.back(), opened);
    }
    const size_t opened_before = b.opener.opened.size();
    for (const Json& argument : {Json(7), Json(nullptr), Json::array({"https://x"})}) {
        EXPECT_FALSE(b.api().open_external_link(argument));
    }
    EXPECT_FALSE(b.api().open_external_link("https://fail.example"));
    EXPECT_EQ(b.opener.opened.size(), opened_before);
    EXPECT_THAT(
        b.diagnostic_lines(),
        ElementsAre("Successfully loaded 2 tools from web.",
                    "Error opening external link 7: the URL is not a text",
                    "Error opening external link null: the URL is not a text",
                    "Error opening external link [\"https://x\"]: the URL is not a text",
                    "Error opening external link https://fail.example: cannot make the request"));
}

TEST(Bridge, StartersReturnAtOnceAndTheEndWaitsForEveryWorker) {
    Bridge b("bridge_starters", two_tools);
    b.api();
    // Every script call waits until released: a starter that waited for its batch would hang
    // here, and the test's time-out would say so.
    b.page.hold(true);
    b.api().run_installation_from_js(Json::array({2024}), Json::array());
    b.api().run_uninstallation_from_js(Json::array({2024}), Json::array());
    EXPECT_TRUE(b.page.calls().empty());
    std::atomic<bool> waiting{false};
    std::thread releaser([&] {
        while (!waiting) {
            std::this_thread::yield();
        }
        b.page.hold(false);
    });
    waiting = true;
    b.workers.wait_all();
    releaser.join();
    // Both batches ended before wait_all returned.
    const auto calls = b.page.decoded();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("reset_gui"); }),
              2);
}

TEST(Bridge, ABatchWhoseThreadCannotStartEndsWithItsCriticalLineAndDialog) {
#if defined(__SANITIZE_THREAD__) || KELVORA_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer cannot follow a fork of a process that has run threads";
#elif defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork and no limit on a user's threads to set for a child";
#else
    Bridge b("bridge_no_thread", two_tools);
    b.api();
    // A child of another user, allowed no more threads than it has.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit none{1, 1};
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) {
            _exit(200);
        }
        b.api().run_installation_from_js(Json::array({2024}), Json::array({"a"}));
        const auto calls = b.page.decoded();
        const bool right =
            calls.size() == 2 &&
            calls[0].starts_with(
                "add_log_entry | \u274c CRITICAL ERROR in main installation "
                "thread: the batch could not be started: ") &&
            calls[1] ==
                "reset_gui_after_complete | Installation Error | A critical error occurred. See "
                "log for details.";
        _exit(right ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 200) {
        GTEST_SKIP() << "this process cannot run as another user";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(Bridge, ASecondBatchWaitsForTheFirstAndEveryLineStaysWhole) {
    auto ids = [](const char* id) { return Json::array({id, id, id, id, id, id, id, id}); };
    // Tool A is installed in 2024, so that its removal changes the disk.
    auto with_tool_a = [](Bridge& bridge) -> Bridge& {
        testing_support::write_file(bridge.box.add_plugins(2024) / "a.rb", "a");
        return bridge;
    };
    // Each batch alone first, for the order its lines must keep.
    Bridge a("bridge_concurrent", two_tools);
    with_tool_a(a).api()._uninstallation_thread_logic(Json::array({2024, 2025}), ids("a"));
    const auto solo_a = a.page.decoded();
    Bridge c("bridge_concurrent_b", two_tools);
    with_tool_a(c).api()._uninstallation_thread_logic(Json::array({2024, 2025}), ids("b"));
    auto solo_b = c.page.decoded();
    solo_b.insert(solo_b.begin() + 2,
                  "add_log_entry | \u23f3 Another installation or removal of Kelvora tools is "
                  "running (in another window, or in kelvora-tools). Waiting for it to end, for up "
                  "to 10 minutes... | info");

    // The second starts while the first holds the folders: the first batch's first change to the
    // disk waits until the second has said that it waits.
    Bridge both("bridge_concurrent_both", two_tools);
    std::promise<void> first_holds_the_lock;
    std::atomic<bool> first_step{true};
    both.context.step_hook = [&](const char*) {
        if (first_step.exchange(false)) {
            first_holds_the_lock.set_value();
            EXPECT_TRUE(both.page.wait_for_call_with("\\u23f3"));
        }
    };
    with_tool_a(both).api().run_uninstallation_from_js(Json::array({2024, 2025}), ids("a"));
    ASSERT_EQ(first_holds_the_lock.get_future().wait_for(1min), std::future_status::ready);
    both.api().run_uninstallation_from_js(Json::array({2024, 2025}), ids("b"));
    both.workers.wait_all();
    // Each call with its thread, the progress reports left out.
    std::vector<std::pair<std::thread::id, std::string>> calls;
    for (const auto& call : both.page.calls()) {
        if (!call.script.starts_with("update_progress(")) {
            auto parsed = testing_support::parse_script_call(call.script);
            ASSERT_TRUE(parsed) << call.script;
            calls.emplace_back(call.thread, testing_support::call_words(*parsed));
        }
    }
    std::vector<std::string> first, second;
    const std::thread::id first_thread = calls.front().first;
    size_t first_closing = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        (calls[i].first == first_thread ? first : second).push_back(calls[i].second);
        if (calls[i].first == first_thread && calls[i].second.starts_with("reset_gui")) {
            first_closing = i;
        }
    }
    EXPECT_EQ(first, solo_a);
    EXPECT_EQ(second, solo_b);
    // Nothing of the second batch's work comes before the first batch has ended.
    for (size_t i = 0; i < first_closing; ++i) {
        if (calls[i].first != first_thread) {
            EXPECT_THAT(calls[i].second,
                        ::testing::AnyOf(StartsWith("add_log_entry | \n--- Starting"),
                                         StartsWith("add_log_entry | Selected"),
                                         StartsWith("add_log_entry | \u23f3")));
        }
    }
}

}  // namespace
