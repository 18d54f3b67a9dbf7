// Times the ways of making a staged tree durable before its journal is renamed, on the file
// system of FOLDER: each writes COUNT files of SIZE bytes in a fresh folder tree (write-back
// started as each is written, as the program's copy does), then makes them durable, then writes
// and flushes a journal and renames it. With --busy MB, another process writes that many
// megabytes to the same file system (not flushed) just before each round.
//
//   flush_strategies FOLDER COUNT SIZE ROUNDS [--busy MB]
//
// FLUSH_THREADS sets how many flush at once (default: twice the cores, at least four).
// Prints the median milliseconds of each way, from the first write to the journal's rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void check(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::exit(1);
    }
}

// Runs work(i) for every i below count on up to `threads` threads.
void in_parallel(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++) {
                work(i);
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
}

struct Tree {
    std::vector<int> files;
    std::vector<int> folders;
};

// COUNT files in folders of 50, write-back started as each is written.
Tree write_tree(const fs::path& root, size_t count, size_t size) {
    Tree tree;
    check(::mkdir(root.c_str(), 0700) == 0, "mkdir");
    tree.folders.push_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    std::string data(size, 'x');
    for (size_t i = 0; i < count; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i / 50));
        if (i % 50 == 0) {
            check(::mkdir(folder.c_str(), 0700) == 0, "mkdir");
            tree.folders.push_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
        }
        const int fd =
            ::open((folder / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        check(fd >= 0, "open");
        check(::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()), "write");
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        tree.files.push_back(fd);
    }
    return tree;
}

void journal(const fs::path& root) {
    const int fd = ::open((root / "plan").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    check(::write(fd, "{}", 2) == 2, "write");
    check(::fdatasync(fd) == 0, "fdatasync");
    ::close(fd);
    check(::rename((root / "plan").c_str(), (root / "journal").c_str()) == 0, "rename");
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    check(::fsync(folder) == 0, "fsync");
    ::close(folder);
}

void folders(const Tree& tree, unsigned threads) {
    in_parallel(tree.folders.size(), threads,
                [&](size_t i) { check(::fsync(tree.folders[i]) == 0, "fsync"); });
}

const unsigned threads = std::getenv("FLUSH_THREADS")
                             ? std::stoul(std::getenv("FLUSH_THREADS"))
                             : std::max(4u, std::thread::hardware_concurrency() * 2);

const std::vector<std::pair<const char*, std::function<void(const Tree&, const fs::path&)>>> ways{
    {"nothing (not durable: the cost of the rest)", [](const Tree&, const fs::path&) {}},
    {"syncfs",
     [](const Tree& tree, const fs::path&) { check(::syncfs(tree.folders[0]) == 0, "syncfs"); }},
    {"fdatasync, one after another",
     [](const Tree& tree, const fs::path&) {
         for (int fd : tree.files) {
             check(::fdatasync(fd) == 0, "fdatasync");
         }
         folders(tree, 1);
     }},
    {"fdatasync in parallel",
     [](const Tree& tree, const fs::path&) {
         in_parallel(tree.files.size(), threads,
                     [&](size_t i) { check(::fdatasync(tree.files[i]) == 0, "fdatasync"); });
         folders(tree, threads);
     }},
    {"sync_file_range wait, then folders",
     [](const Tree& tree, const fs::path&) {
         for (int fd : tree.files) {
             ::sync_file_range(
                 fd, 0, 0,
                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
         }
         folders(tree, threads);
     }},
};

// Another program's unflushed writing: MB megabytes in a file of its own, left dirty.
void busy(const fs::path& folder, size_t megabytes) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open((folder / "busy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string block(1 << 20, 'b');
        for (size_t i = 0; i < megabytes; ++i) {
            if (::write(fd, block.data(), block.size()) < 0) {
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT SIZE ROUNDS [--busy MB]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const size_t count = std::stoul(argv[2]);
    const size_t size = std::stoul(argv[3]);
    const int rounds = std::stoi(argv[4]);
    const size_t busy_mb = argc > 6 && std::string(argv[5]) == "--busy" ? std::stoul(argv[6]) : 0;
    std::vector<std::vector<double>> times(ways.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t way = 0; way < ways.size(); ++way) {
            const fs::path root = folder / ("tree-" + std::to_string(way));
            fs::remove_all(root);
            fs::remove(folder / "busy");
            ::sync();
            if (busy_mb) {
                busy(folder, busy_mb);
            }
            const auto start = Clock::now();
            const Tree tree = write_tree(root, count, size);
            ways[way].second(tree, root);
            journal(root);
            times[way].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            for (int fd : tree.files) {
                ::close(fd);
            }
            for (int fd : tree.folders) {
                ::close(fd);
            }
        }
    }
    for (size_t way = 0; way < ways.size(); ++way) {
        std::sort(times[way].begin(), times[way].end());
        std::printf("%-40s %9.1f ms\n", ways[way].first, times[way][times[way].size() / 2]);
    }
    fs::remove(folder / "busy");
    for (size_t way = 0; way < ways.size(); ++way) {
        fs::remove_all(folder / ("tree-" + std::to_string(way)));
    }
    return 0;
}
