// The half of the web-view window that WebKitGTK and WebView2 share, tested here for both: the
// page's calls answered exactly once, links kept to http and https, a close question that cannot
// be asked, the evaluations that workers wait for when the window goes, and the envelope of the
// calls on WebView2's web messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/web_view_base.h"

namespace {

using testing::ElementsAre;

// The shared half with no web engine under it.
class BareWindow : public platform::WebViewBase {
  public:
    std::string bridge;
    void install_bridge(const std::string& script) override { bridge = script; }
    platform::Answer ask(const std::string&, const std::string&, const std::string&,
                         const std::string&) override {
        return platform::Answer::second;
    }
    void withdraw_question() override {}
    void show_batch(const platform::BatchView&) override {}
    void run() override {}
    void evaluate(const std::string& script) override { hold_evaluation(script)->wait(); }

    using WebViewBase::answer_page_call;
    using WebViewBase::close_evaluations;
    using WebViewBase::may_close;
    using WebViewBase::open_outside;
    using WebViewBase::zoom_changed;
};

TEST(WebViewBase, EachCallOfThePageIsAnsweredExactlyOnce) {
    BareWindow window;
    window.expose({"get_language", "set_language"},
                  [](const std::string& message, const platform::PageCallReply& reply) {
                      if (message == "throw") {
                          throw std::runtime_error("the handler failed");
                      }
                      reply(true, "1");
                      reply(true, "2");  // a second answer is never delivered
                  });
    EXPECT_THAT(window.bridge, testing::HasSubstr(R"(["get_language","set_language"])"));
    std::vector<std::string> answers;
    auto deliver = [&](bool ok, const std::string& answer) {
        answers.push_back((ok ? "ok " : "failed ") + answer);
    };
    window.answer_page_call("call", deliver);
    window.answer_page_call("throw", deliver);
    EXPECT_THAT(answers, ElementsAre("ok 1", "failed the handler failed"));

    // Before the operations are exposed, a call fails rather than go unanswered.
    BareWindow bare;
    answers.clear();
    bare.answer_page_call("call", deliver);
    EXPECT_THAT(answers, ElementsAre("failed the page's operations are not exposed"));
}

TEST(WebViewBase, LinksZoomAndTheCloseQuestion) {
    BareWindow window;
    std::vector<std::string> opened;
    window.on_external_link([&](const std::string& url) { opened.push_back(url); });
    for (const char* uri : {"https://kelvora.example/", "http://a.example", "file:///etc/passwd",
                            "javascript:alert(1)", "mailto:a@example.com"}) {
        window.open_outside(uri);
    }
    EXPECT_THAT(opened, ElementsAre("https://kelvora.example/", "http://a.example"));

    std::vector<double> zooms;
    window.on_zoom_change([&](double zoom) {
        zooms.push_back(zoom);
        throw std::runtime_error("cannot keep it");  // kept for this run all the same
    });
    window.zoom_changed(1.25);
    EXPECT_THAT(zooms, ElementsAre(1.25));

    EXPECT_TRUE(window.may_close());  // nobody asked
    window.on_close_request([] { return false; });
    EXPECT_FALSE(window.may_close());
    window.on_close_request([]() -> bool { throw std::runtime_error("cannot ask"); });
    EXPECT_TRUE(window.may_close());  // what cannot be asked closes as asked
}

TEST(WebViewBase, AWorkerWaitingForThePageIsFreedWhenTheWindowGoes) {
    BareWindow window;
    std::promise<std::string> failure;
    std::thread worker([&] {
        try {
            window.evaluate("update_progress({})");
            failure.set_value("");
        } catch (const std::exception& error) {
            failure.set_value(error.what());
        }
    });
    // The evaluation is held before the window goes, or refused at once after: either way the
    // worker ends with the same words.
    window.close_evaluations();
    auto answer = failure.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(answer.get(), "the window has been closed");
    worker.join();
    EXPECT_THROW(window.evaluate("later()"), std::runtime_error);
}

TEST(WebViewBase, TheEnvelopeOfACallOnWebMessages) {
    EXPECT_EQ(platform::page_call_number(R"({"id":7,"name":"get_language","args":[]})"), 7);
    EXPECT_FALSE(platform::page_call_number(R"({"name":"get_language","id":"7"})"));
    EXPECT_FALSE(platform::page_call_number(R"({"args":{"id":3}})"));
    EXPECT_FALSE(platform::page_call_number("not json"));
    // The number is read before a message too deep for anyone to read whole.
    EXPECT_EQ(platform::page_call_number(R"({"id":2,"args":)" + std::string(100000, '[')), 2);

    EXPECT_EQ(platform::page_call_answer(7, true, R"({"language":"de"})"),
              R"({"id":7,"ok":true,"value":{"language":"de"}})");
    EXPECT_EQ(platform::page_call_answer(7, false, "no operation x"),
              R"({"error":"no operation x","id":7,"ok":false})");
    EXPECT_EQ(platform::page_call_answer(8, true, "{not json"),
              R"({"error":"the answer is not JSON","id":8,"ok":false})");
}

}  // namespace
