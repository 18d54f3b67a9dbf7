/*
 * Gives the tests their Linux temporary folders, child processes and local HTTPS server.
 * run_process collects a child's output in files, while run_in_terminal reads it from a
 * pseudo-terminal until the child's side closes. The first call of TestServer::instance() makes a
 * folder, runs the certificate script through run_process, starts the Python server and learns its
 * port through a pipe. The server's destructor stops the main server and the extra ones before it
 * deletes the folder they use. Setup steps that fail are reported as std::runtime_error.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelvora/build_info.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

// mkdtemp writes the name it chose over the X's in place, so the pattern must be a writable string
// and holds the real path afterwards.
TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders and immutable items behind; open them up so that
    // everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The attribute has to go before the permissions change, since the kernel refuses chmod on
        // an immutable item. Links are passed over so that nothing outside the folder is altered.
        if (!it->is_symlink(ignored)) {
            set_immutable(it->path(), false);
        }
        // This happens before the iterator steps on, because only then does it open the folder:
        // one without read permission could not be entered otherwise.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

bool set_immutable(const fs::path& path, bool immutable) {
    // O_NOFOLLOW makes a link fail instead of reaching its target, and O_NONBLOCK keeps a pipe
    // without a writer from blocking the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only this one bit changes; the item's other attributes are written back as they were
        // read. Setting it needs a privilege on Linux, so false can also mean that the user may
        // not do it.
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

const char* no_immutable_attribute() {
    return "this file system has no immutable attribute";
}

namespace {

// Starts from this process's own environment, then applies the changes: a value of "1" for A gives
// "A=1", whether or not A was set, and nullopt drops A.
std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // Splits at the first "=", so "A=b=c" is the name A with the value "b=c".
        auto eq = entry.find('=');
        vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : vars) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers lead into texts, which must outlive them and not change meanwhile. The null at the
// end is how exec and posix_spawn find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

bool terminals_can_be_made() {
    return true;
}

ProcessResult run_in_terminal(const std::vector<std::string>& argv,
                              const std::map<std::string, std::optional<std::string>>& env,
                              int columns) {
    // Everything is prepared before the fork, so the child has nothing left to do but execve. The
    // copies are there because execve takes pointers to non-const characters.
    auto args = argv;
    auto vars = merged_environment(env);
    auto arg_ptrs = pointers(args);
    auto env_ptrs = pointers(vars);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = static_cast<unsigned short>(columns);
    int terminal = -1;
    // The child gets the terminal as its input, output and errors, and this process holds the
    // other end in terminal.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot make a pseudo-terminal: ") +
                                 std::strerror(errno));
    }
    if (pid == 0) {
        // execve returns only when it fails, and it does not search PATH. _exit skips the static
        // destructors, among them TestServer's, which would stop the server the parent still uses.
        // 127 is the shells' status for a command not found.
        execve(argv[0].c_str(), arg_ptrs.data(), env_ptrs.data());
        _exit(127);
    }
    ProcessResult result;
    char buffer[4096];
    for (;;) {
        // Reading comes before waiting: a child that filled the terminal's buffer would block, and
        // waitpid would then never return.
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // EIO once the program has ended and closed its side
        }
        result.out.append(buffer, static_cast<size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool under_wine() {
    return false;
}

// argv[0] must be a path, as posix_spawn does not search PATH. An interrupt_when that does not
// return keeps this call from returning too.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::function<void()>& interrupt_when) {
    // Output goes to files so that a chatty child never blocks on a full pipe.
    TempDir io("kelvora-proc");
    const std::string out_path = (io / "out").string();
    const std::string err_path = (io / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input sees the end at once instead of waiting on the tests' own
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
    auto args = argv;
    auto vars = merged_environment(env);
    auto arg_ptrs = pointers(args);
    auto env_ptrs = pointers(vars);
    pid_t pid;
    // posix_spawn returns the error number itself, so the message is made from rc and not from
    // errno.
    int rc =
        posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    int status = 0;
    if (interrupt_when) {
        interrupt_when();
        // The child has not been waited for yet, so pid still belongs to it even if it has already
        // ended.
        kill(pid, SIGINT);
    }
    waitpid(pid, &status, 0);
    ProcessResult result;
    // A child ended by SIGINT, signal 2, gives 130; one that handles the signal and exits gives
    // its own status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read after the child has ended, so the output is complete, and before io's destructor
    // deletes the files.
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

TestServer& TestServer::instance() {
    static TestServer server;
    return server;
}

TestServer::TestServer() {
    char pattern[] = "/tmp/kelvora-server-XXXXXX";
    if (!mkdtemp(pattern)) {
        throw std::runtime_error("mkdtemp failed");
    }
    base_ = pattern;
    root_ = base_ / "root";
    certs_ = base_ / "certs";
    fs::create_directories(root_);
    const std::string script = std::string(KELVORA_SOURCE_DIR) + "/tests/server/make_certs.sh";
    // The certificates must exist before start(), which passes their paths to the server.
    auto made = run_process({"/bin/bash", script, certs_.string()});
    if (made.status != 0) {
        throw std::runtime_error("making test certificates failed: " + made.err);
    }
    port_ = start("server", &pid_);
}

// Returns the port, which the server prints as its first line. pid_out is set only once a line has
// come.
int TestServer::start(const std::string& cert_name, int* pid_out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args = {
        "/usr/bin/python3",
        std::string(KELVORA_SOURCE_DIR) + "/tests/server/https_server.py",
        "--root",
        root_.string(),
        "--cert",
        (certs_ / (cert_name + ".pem")).string(),
        "--key",
        (certs_ / (cert_name + ".key")).string(),
        "--log",
        (base_ / "requests.log").string()};
    auto arg_ptrs = pointers(args);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The server has its own copy of this end. If ours stayed open, a server that died early would
    // show no end of input, only the timeout below.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start the test server");
    }
    std::string line;
    char c;
    pollfd waiting{pipe_fds[0], POLLIN, 0};
    // Reads byte by byte up to the line's end, waiting at most 10 seconds for each byte: "43211"
    // and a newline give 43211. Nothing read by the timeout or the end of input counts as a failed
    // start.
    while (poll(&waiting, 1, 10000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(pipe_fds[0]);
    if (line.empty()) {
        kill(pid, SIGKILL);
        throw std::runtime_error("the test server did not start");
    }
    *pid_out = pid;
    return std::stoi(line);
}

// The pid is kept so that the destructor stops this server as well; the caller gets only the port.
int TestServer::start_extra(const std::string& cert_name) {
    int pid = -1;
    int port = start(cert_name, &pid);
    extra_pids_.push_back(pid);
    return port;
}

// Each server is waited for after SIGTERM, so none is still writing its log when the folder is
// removed.
TestServer::~TestServer() {
    extra_pids_.push_back(pid_);
    for (int pid : extra_pids_) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

// The address is bound with port 0, which makes the system choose a free one, and getsockname
// tells which. No listen is called and the socket is closed again, so a connection to that port
// finds no server of ours.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string server_host() {
    return "127.0.0.1";
}

}  // namespace testing_support
