#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using namespace std::chrono_literals;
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
    // Ten pieces 250 ms apart: longer than the time-out in all, never one wait that long.
    EXPECT_EQ(http::get(url("slow=250/"), options(700ms)), body);
}

TEST_F(HttpClient, EmptyBody) {
    testing_support::write_file(server.root() / "http" / "empty", "");
    EXPECT_EQ(http::get(server.url() + "/root=http/empty", options()), "");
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
