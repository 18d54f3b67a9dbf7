#include <winsock2.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

// The parts of the test support that differ on Windows. The test server is not started here: a
// Windows program under Wine cannot start the Linux server, so tests/server/for_wine.sh starts it
// before the tests and names its folder in KELVORA_TEST_SERVER.
namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / (prefix + "-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool set_immutable(const fs::path&, bool) {
    return false;
}

TestServer& TestServer::instance() {
    static TestServer server;
    return server;
}

TestServer::TestServer() {
    const char* folder = std::getenv("KELVORA_TEST_SERVER");
    if (!folder || !*folder) {
        throw std::runtime_error("KELVORA_TEST_SERVER is not set: the server is started by ctest");
    }
    base_ = platform::path_of(folder);
    root_ = base_ / "root";
    certs_ = base_ / "certs";
    std::ifstream port(base_ / "port");
    if (!(port >> port_)) {
        throw std::runtime_error("the test server's port cannot be read");
    }
}

int TestServer::start(const std::string&, int*) {
    throw std::runtime_error("more test servers are started on Linux only");
}

int TestServer::start_extra(const std::string& cert_name) {
    return start(cert_name, nullptr);
}

TestServer::~TestServer() = default;

std::string server_host() {
    return "localhost";
}

int closed_port() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

}  // namespace testing_support
