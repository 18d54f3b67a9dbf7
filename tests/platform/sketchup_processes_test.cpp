/*
 * Checks that running SketchUp versions are read from the command lines of real processes. Each
 * Running starts a sleeping program under a made-up argv and kills it when its scope ends, so the
 * test can compare readings taken before, during and after. The first reading is the baseline,
 * because the machine may have a SketchUp of its own running.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sketchup_processes.h"

extern char** environ;

namespace {

// A real process whose command line is the given one, as Wine shows SketchUp's.
class Running {
  public:
    explicit Running(std::vector<std::string> argv) : argv_(std::move(argv)) {
        std::vector<char*> pointers;
        for (auto& argument : argv_) {
            pointers.push_back(argument.data());
        }
        // posix_spawn finds the end of the arguments by this null pointer.
        pointers.push_back(nullptr);
        // The program run is /bin/sleep whatever argv[0] claims; "60" is the seconds it sleeps.
        if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Running() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
};

const std::vector<int> supported = {2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026};

TEST(SketchUpProcesses, RunningVersionsAreFoundByTheirCommandLine) {
    const auto before = platform::running_sketchup_versions(supported);
    {
        Running windows_path({"C:\\Program Files\\SketchUp\\SketchUp 2024\\SketchUp.exe", "60"});
        Running wine_path(
            {"Z:/home/ann/.wine/drive_c/Program Files/SketchUp/SketchUp 2026/"
             "sketchup.exe",
             "60"});
        Running unsupported({"C:\\Program Files\\SketchUp\\SketchUp 2030\\SketchUp.exe", "60"});
        Running other({"C:\\Program Files\\SketchUp\\SketchUp 2025\\LayOut.exe", "60"});
        Running lookalike({"C:\\Tools\\NotSketchUp 2023\\xSketchUp.exe", "60"});
        const auto found = platform::running_sketchup_versions(supported);
        EXPECT_THAT(found, ::testing::IsSupersetOf({2024, 2026}));
        // The 2025 folder holds only LayOut.exe here, and the 2023 names merely contain
        // SketchUp's, so neither count may rise.
        for (int year : {2023, 2025}) {
            EXPECT_EQ(std::count(found.begin(), found.end(), year),
                      std::count(before.begin(), before.end(), year))
                << year;
        }
    }
    EXPECT_EQ(platform::running_sketchup_versions(supported), before);
}

}  // namespace
