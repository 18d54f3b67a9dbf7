#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The local HTTPS server, started once per test program with a CA made at test time. Tests
// write files under root() and reach them through origin(); scenario segments in a path change
// how the server answers (see tests/server/https_server.py).
class TestServer {
  public:
    static TestServer& instance();

    int port() const { return port_; }
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& certs() const { return certs_; }
    std::string ca_file() const { return (certs_ / "ca.pem").string(); }
    // Every request the server has had, one line each: its path, and " range=VALUE" when it
    // asked for part of a file.
    std::vector<std::string> requests() const;
    // Waits until a request whose line holds `text` has come, or gives up after `limit` (a hang
    // made a failure).
    bool wait_for_request(const std::string& text,
                          std::chrono::milliseconds limit = std::chrono::minutes(1)) const;
    // Lets the answers held by the scenario hold=NAME go on (see tests/server/https_server.py).
    void release(const std::string& name) const;
    // https://HOST:PORT (HOST as server_host() says).
    std::string url() const;
    // url()/root=NAME, whose files live under root()/NAME.
    std::string origin(const std::string& name) const;
    // The folder under root()/NAME that holds the catalog and the archives.
    std::filesystem::path tools_folder(const std::string& name) const;
    // A second server on another port with the given certificate (server, othername,
    // untrusted, expired) and the same root.
    int start_extra(const std::string& cert_name);

    ~TestServer();

  private:
    TestServer();
    int start(const std::string& cert_name, int* pid);

    std::filesystem::path base_;
    std::filesystem::path root_;
    std::filesystem::path certs_;
    int port_ = 0;
    int pid_ = -1;
    std::vector<int> extra_pids_;
};

// The name the server is reached by: 127.0.0.1; "localhost" on Windows, where Schannel
// matches a certificate's host names only.
std::string server_host();

// A port on 127.0.0.1 that nothing listens on.
int closed_port();

}  // namespace testing_support
