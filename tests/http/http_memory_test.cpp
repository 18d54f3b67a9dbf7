/*
 * Forks a child whose address space is capped at 256 MiB, lets it fetch a 300,000,000-byte body,
 * and reads from its exit code whether the failed allocation came out as an http::Error with the
 * expected words.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "http/http_client.h"
#include "tests/support/test_server.h"

// Run where a child process can be given a smaller address space: Linux.
TEST(HttpMemory, AnAllocationFailureIsAnHttpErrorInWords) {
    auto& server = testing_support::TestServer::instance();
    const std::string url = server.url() + "/root=http/big=300000000/chunked/file.bin";
    const http::Options options{.ca_file = server.ca_file()};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
    const pid_t child = fork();
    if (child == 0) {
        // Room for the program, not for a 300 MB body.
        const rlimit space{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &space);
        try {
            http::get(url, options);
        } catch (const http::Error& error) {
            // _exit ends the child without running the exit handlers and static destructors it
            // shares with the parent. Code 1 means other words, 2 another exception, 3 no failure
            // at all.
            _exit(std::string(error.what()) == "the response is too large for memory" ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
