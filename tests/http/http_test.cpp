#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <thread>
#include <tuple>

#include "http/download_queue.h"
#include "http/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using testing_support::TestServer;

class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::write_file(server.root() / "http" / "file.bin", body);
    }
    std::string url(const std::string& scenario) const {
        return server.url() + "/root=http/" + scenario + "file.bin";
    }
    http::Options options(std::chrono::milliseconds timeout = 2s) const {
        return {.ca_file = server.ca_file(), .timeout = timeout};
    }
    TestServer& server = TestServer::instance();
    std::string body = std::string(100000, 'k') + "end";
};

TEST_F(HttpClient, FollowsRedirectsToTheBody) {
    EXPECT_EQ(http::get(url(""), options()), body);
    EXPECT_EQ(http::get(url("redirect=3/"), options()), body);
}

TEST_F(HttpClient, StatusTestComesBeforeTheBody) {
    for (auto [scenario, status] :
         std::vector<std::pair<std::string, long>>{{"status=404/", 404},
                                                   {"redirect=2/status=500/", 500},
                                                   {"status=400/", 400},
                                                   {"status=599/", 599}}) {
        try {
            http::request(url(scenario), options());
            ADD_FAILURE() << scenario << " passed the status test";
        } catch (const http::StatusError& error) {
            EXPECT_EQ(error.status(), status);
            EXPECT_EQ(std::string(error.what()), "HTTP Error " + std::to_string(status));
        }
    }
    EXPECT_EQ(http::request(url("status=399/"), options()).status(), 399);
}

TEST_F(HttpClient, TransferFailuresCarryLibcurlsWords) {
    auto failure = [&](const std::string& target, http::Options opts) -> std::string {
        try {
            http::get(target, opts);
        } catch (const http::StatusError& error) {
            return std::string("status: ") + error.what();
        } catch (const http::Error& error) {
            return error.what();
        }
        return "no failure";
    };
    EXPECT_EQ(failure(url("loop/"), options()), "Maximum (30) redirects followed");
    const std::string closed = "https://" + testing_support::server_host() + ":" +
                               std::to_string(testing_support::closed_port()) + "/x";
    EXPECT_THAT(failure(closed, options()), HasSubstr("Failed to connect"));
    // The server answers nothing at all: the wait for the headers times out.
    EXPECT_THAT(failure(url("hang/"), options(500ms)),
                HasSubstr("no data received for 500 milliseconds"));
    // Verification is always on: a certificate from another CA is refused.
    auto strangers = options();
    strangers.ca_file = (server.certs() / "rogue-ca.pem").string();
    // (OpenSSL says "certificate", Schannel names the "Certificate" chain.)
    EXPECT_THAT(failure(url(""), strangers),
                AnyOf(HasSubstr("certificate"), HasSubstr("Certificate")));
    EXPECT_THAT(failure("http://127.0.0.1:1/plain", options()), HasSubstr("not supported"));
}

TEST_F(HttpClient, TheStatusComesWithTheHeadersWhateverTheBodyDoes) {
    // A 404 whose body never comes, a 502 whose connection closes before its body: the status
    // test runs on the status, at once, not on a time-out or a transfer failure.
    for (auto [scenario, status] :
         std::vector<std::pair<std::string, long>>{{"status=404/stall=0/", 404},
                                                   {"status=502/drop=0/", 502},
                                                   {"redirect=2/status=503/stall=0/", 503}}) {
        try {
            http::request(url(scenario), options(30s));
            ADD_FAILURE() << scenario << " passed the status test";
        } catch (const http::StatusError& error) {
            EXPECT_EQ(error.status(), status) << scenario;
        } catch (const http::Error& error) {
            ADD_FAILURE() << scenario << ": " << error.what();
        }
    }
    // A good status whose body stalls is a response: the stall shows when the body is read.
    EXPECT_EQ(http::request(url("stall=0/"), options(30s)).status(), 200);
}

TEST_F(HttpClient, ABodyLargerThanTheLimitIsRefused) {
    auto limited = options();
    limited.max_body_bytes = 1 << 20;
    const std::string words = "the response is larger than the limit of 1 MiB";
    // Announced: refused before anything is received.
    try {
        http::request(url("big=2000000/"), limited);
        ADD_FAILURE() << "an announced body above the limit was accepted";
    } catch (const http::Error& error) {
        EXPECT_EQ(error.what(), words);
    }
    // Not announced: refused once it grows past the limit.
    auto response = http::request(url("big=2000000/chunked/"), limited);
    try {
        response.read_body();
        ADD_FAILURE() << "a body above the limit was read";
    } catch (const http::Error& error) {
        EXPECT_EQ(error.what(), words);
    }
    // At the limit is still allowed.
    EXPECT_EQ(http::get(url("big=1048576/chunked/"), limited).size(), 1048576u);
}

TEST_F(HttpClient, AStallDuringTheBodySurfacesWhenTheBodyIsRead) {
    http::Response response = http::request(url("stall=1000/"), options(500ms));
    EXPECT_EQ(response.status(), 200);
    EXPECT_THROW(response.read_body(), http::Error);
}

TEST_F(HttpClient, ASlowButSteadyBodyIsNoTimeout) {
    // Ten pieces 300 ms apart: longer than the time-out in all, never one wait near as long, even
    // on a loaded machine.
    EXPECT_EQ(http::get(url("slow=300/"), options(2000ms)), body);
}

TEST_F(HttpClient, EmptyBody) {
    testing_support::write_file(server.root() / "http" / "empty", "");
    EXPECT_EQ(http::get(server.url() + "/root=http/empty", options()), "");
}

// The download queue: bodies in order, fetched ahead, broken transfers resumed.
class Queue : public HttpClient {
  protected:
    http::Options queue_options() const {
        auto opts = options();
        opts.retry_wait = 10ms;
        return opts;
    }
    // The lines of the server's log for one file of this test.
    std::vector<std::string> requests_of(const std::string& name) const {
        std::vector<std::string> lines;
        for (const std::string& line : server.requests()) {
            if (line.find("/" + name) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::string file(const std::string& name) {
        testing_support::write_file(server.root() / "queue" / name, body + name);
        return server.url() + "/root=queue/" + name;
    }
};

TEST_F(Queue, FetchesTheNextBodiesAheadInOrder) {
    const std::vector<std::string> names = {"q1.bin", "q2.bin", "q3.bin", "q4.bin"};
    // Each file is written once, before anything asks for it.
    std::vector<std::string> urls, tight_urls;
    for (const std::string& name : names) {
        urls.push_back(file(name));
        tight_urls.push_back(file("tight-" + name));
    }
    http::DownloadQueue queue(queue_options(), {.ahead = 2, .memory_budget = 1 << 20});
    for (const std::string& url : urls) {
        queue.add(url);
    }
    const size_t first = queue.take(urls[0]);
    std::vector<uint64_t> seen;
    EXPECT_EQ(queue.read_body(first, [&](uint64_t received, uint64_t) { seen.push_back(received); })
                  .view(),
              body + names[0]);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), body.size() + names[0].size());
    // The next ones are asked for, once each, while the caller is busy with the first.
    for (int i = 0; i < 200 && requests_of(names[3]).empty(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    for (size_t i = 1; i < names.size(); ++i) {
        EXPECT_THAT(requests_of(names[i]), ::testing::SizeIs(1)) << names[i];
    }
    for (size_t i = 1; i < names.size(); ++i) {
        const size_t ticket = queue.take(urls[i]);
        EXPECT_EQ(queue.read_body(ticket).view(), body + names[i]);
    }
    // A memory budget smaller than each body: each waits for its turn and still comes whole.
    http::DownloadQueue tight(queue_options(), {.ahead = 3, .memory_budget = 1000});
    for (const std::string& url : tight_urls) {
        tight.add(url);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t ticket = tight.take(tight_urls[i]);
        EXPECT_EQ(tight.read_body(ticket).view(), body + "tight-" + names[i]);
    }
}

TEST_F(Queue, ABrokenDownloadIsResumedOrStartedOver) {
    struct Case {
        std::string scenario;
        std::string second_request;  // how the retry asked
        std::vector<http::DownloadNote::Kind> notes;
    };
    using Kind = http::DownloadNote::Kind;
    const std::vector<Case> cases = {
        // Only the bytes after the break are asked for again.
        {"breakonce=30000/", " range=bytes=30000-", {Kind::retrying}},
        // A server without ranges sends the whole file again.
        {"breakonce=30000/norange/", " range=bytes=30000-", {Kind::retrying, Kind::restarted}},
        // The file changed on the server: If-Range gets the whole new one.
        {"breakonce=30000/newetag/", " range=bytes=30000-", {Kind::retrying, Kind::restarted}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "resume" + std::to_string(++n) + ".bin";
        const std::string target = server.url() + "/root=queue/" + c.scenario + name;
        file(name);
        http::DownloadQueue queue(queue_options(), {});
        std::vector<http::DownloadNote> notes;
        auto note = [&](const http::DownloadNote& told) { notes.push_back(told); };
        const size_t ticket = queue.take(target, note);
        EXPECT_EQ(queue.read_body(ticket, {}, note).view(), body + name) << c.scenario;
        const auto lines = requests_of(name);
        ASSERT_THAT(lines, ::testing::SizeIs(2)) << c.scenario;
        EXPECT_THAT(lines[1], ::testing::EndsWith(name + c.second_request)) << c.scenario;
        ASSERT_EQ(notes.size(), c.notes.size()) << c.scenario;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].kind, c.notes[i]) << c.scenario;
        }
        EXPECT_EQ(notes[0].attempt, 2);
        EXPECT_EQ(notes[0].attempts, 4);
        EXPECT_EQ(notes[0].received, 30000u) << c.scenario;
        EXPECT_EQ(notes[0].total, body.size() + name.size()) << c.scenario;
        EXPECT_TRUE(notes[0].resuming) << c.scenario;
    }
}

// A resumed download is kept only when the answer is the rest of the same file: else the file is
// fetched again from its first byte, and what comes is always one whole file, never two spliced.
TEST_F(Queue, AResumeIsTakenOnlyWhenItIsTheRestOfTheSameFile) {
    struct Case {
        std::string scenario;
        bool resumed;  // the second request asked for the rest
        size_t requests;
        std::vector<http::DownloadNote::Kind> notes;
    };
    using Kind = http::DownloadNote::Kind;
    const std::vector<Case> cases = {
        // If-Range ignored: the 206 carries the new file's validator, and is refused.
        {"flip/ignoreifrange/", true, 3, {Kind::retrying, Kind::started_over}},
        // A range that ends short of the file.
        {"shortrange/", true, 3, {Kind::retrying, Kind::started_over}},
        // More or fewer bytes than the range said: the body is not the file's length.
        {"longrange/", true, 3, {Kind::retrying, Kind::retrying}},
        {"shortbody/", true, 3, {Kind::retrying, Kind::retrying}},
        // No length in the first answer, or no strong validator: never resumed.
        {"chunked/flip/", false, 2, {Kind::retrying}},
        {"weak/flip/", false, 2, {Kind::retrying}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "splice" + std::to_string(++n) + ".bin";
        const std::string path = "breakonce=30000/" + c.scenario + name;
        file(name);
        http::DownloadQueue queue(queue_options(), {});
        std::vector<http::DownloadNote> notes;
        auto note = [&](const http::DownloadNote& told) { notes.push_back(told); };
        const size_t ticket = queue.take(server.url() + "/root=queue/" + path, note);
        const std::string got(queue.read_body(ticket, {}, note).view());
        const std::string expected = body + name;
        if (c.scenario.find("flip") != std::string::npos) {
            // One letter throughout: the bytes of one answer only.
            ASSERT_EQ(got.size(), expected.size()) << c.scenario;
            EXPECT_EQ(got.find_first_not_of(got.front()), std::string::npos) << c.scenario;
        } else {
            EXPECT_EQ(got, expected) << c.scenario;
        }
        const auto lines = requests_of(name);
        ASSERT_THAT(lines, ::testing::SizeIs(c.requests)) << c.scenario;
        EXPECT_EQ(lines[1].ends_with(" range=bytes=30000-"), c.resumed) << c.scenario;
        EXPECT_THAT(lines.back(), ::testing::EndsWith(name)) << c.scenario;  // from byte 0
        ASSERT_EQ(notes.size(), c.notes.size()) << c.scenario;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].kind, c.notes[i]) << c.scenario << " note " << i;
        }
    }
}

// A download fetched ahead that failed before its turn is tried again when its turn comes.
TEST_F(Queue, ADownloadThatFailedAheadIsTriedAfreshWhenTaken) {
    auto opts = queue_options();
    opts.retries = 0;
    const std::string first = file("ahead1.bin");
    file("ahead2.bin");
    file("ahead3.bin");
    // The second answers 404 the first time only.
    const std::string second = server.url() + "/root=queue/failonce=404/ahead2.bin";
    const std::string third = server.url() + "/root=queue/ahead3.bin";
    http::DownloadQueue queue(opts, {});
    queue.add(first);
    queue.add(second);
    queue.add(third);
    EXPECT_EQ(queue.read_body(queue.take(first)).view(), body + "ahead1.bin");
    // The server's connection carries one transfer at a time: the third is asked for once the
    // second's 404 has come back.
    ASSERT_TRUE(server.wait_for_request("/ahead3.bin"));
    EXPECT_EQ(queue.read_body(queue.take(second)).view(), body + "ahead2.bin");
    EXPECT_THAT(requests_of("ahead2.bin"), ::testing::SizeIs(2));
}

TEST_F(Queue, RetriesEndWithTheLastFailure) {
    auto opts = queue_options();
    opts.retries = 2;
    file("always.bin");
    // A status from 500 up is tried again; one below is final at once.
    for (auto [scenario, status, asked] : std::vector<std::tuple<std::string, long, size_t>>{
             {"status=503/", 503, 3}, {"status=404/", 404, 1}}) {
        const std::string target = server.url() + "/root=queue/" + scenario + "always.bin";
        const size_t before = requests_of(scenario + "always.bin").size();
        http::DownloadQueue queue(opts, {});
        int notes = 0;
        try {
            queue.take(target, [&](const http::DownloadNote& told) {
                ++notes;
                EXPECT_EQ(told.reason, "HTTP Error 503");
                EXPECT_FALSE(told.resuming);
            });
            ADD_FAILURE() << scenario;
        } catch (const http::StatusError& error) {
            EXPECT_EQ(error.status(), status);
        }
        EXPECT_EQ(requests_of(scenario + "always.bin").size() - before, asked) << scenario;
        EXPECT_EQ(notes, static_cast<int>(asked) - 1);
    }
    // Every attempt breaks off at the same byte: the retries ask for the rest, then give up.
    http::DownloadQueue queue(opts, {});
    const size_t ticket = queue.take(server.url() + "/root=queue/drop=30000/always.bin");
    EXPECT_THROW(queue.read_body(ticket), http::Error);
    const auto lines = requests_of("drop=30000/always.bin");
    EXPECT_THAT(lines, ::testing::ElementsAre(::testing::EndsWith("always.bin"),
                                              ::testing::EndsWith("range=bytes=30000-"),
                                              ::testing::EndsWith("range=bytes=30000-")));
}

TEST_F(Queue, CancelStopsTheDownloadsAhead) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto opts = queue_options();
    opts.cancel = cancel;
    const std::string first_url = file("c1.bin");
    file("c2.bin");
    http::DownloadQueue queue(opts, {});
    queue.add(first_url);
    queue.add(server.url() + "/root=queue/slow=500/" + "c2.bin");
    const size_t first = queue.take(first_url);
    EXPECT_EQ(queue.read_body(first).view(), body + "c1.bin");
    cancel->store(true);
    EXPECT_THROW(queue.take(server.url() + "/root=queue/slow=500/c2.bin"), http::Cancelled);
}

// The downloads fetched ahead share one connection only over HTTP/2: the libcurl linked in (on
// Windows, the one built with nghttp2) must speak it.
TEST(Libcurl, SpeaksHttp2) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_TRUE(info->features & CURL_VERSION_HTTP2) << info->version;
    EXPECT_NE(info->nghttp2_version, nullptr);
}

TEST(HttpBody, GrowsAndHoldsEveryByte) {
    // Without a reservation the body grows by remapping; with one it is filled in place.
    for (size_t reserved : {size_t{0}, size_t{5} << 20}) {
        http::Body body;
        body.reserve(reserved);
        std::string expected;
        for (int i = 0; expected.size() < (size_t{5} << 20); ++i) {
            const std::string chunk(1000 + i % 5000, static_cast<char>('a' + i % 26));
            body.append(chunk.data(), chunk.size());
            expected += chunk;
        }
        EXPECT_TRUE(body.view() == expected) << "reserved " << reserved;
        http::Body moved = std::move(body);
        EXPECT_EQ(moved.size(), expected.size());
        EXPECT_EQ(body.size(), 0u);
    }
}

TEST(UrlEncoding, EncodesOnlyWhatMayNotStandInAUrl) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h/a b.rbz", "https://h/a%20b.rbz"},
        {"https://h/Ä.rbz", "https://h/%C3%84.rbz"},
        {"https://h/a%20b.rbz", "https://h/a%20b.rbz"},
        {"https://h/p?q=a b&r=1#f", "https://h/p?q=a%20b&r=1#f"},
        {"https://h/!$&'()*+,;=:@[]~-._", "https://h/!$&'()*+,;=:@[]~-._"},
        {"https://h/\"<>\\^`{|}", "https://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"https://h/100%.rbz", "https://h/100%25.rbz"},
        {"https://h/%zz%4", "https://h/%25zz%254"},
        {"https://h/%e4%C3%84", "https://h/%e4%C3%84"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(http::encode_url(in), out);
    }
}

}  // namespace
