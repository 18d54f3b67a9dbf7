#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Which programs count as which SketchUp version, from a given list (the machine's own list
// changes as other programs come and go).
TEST(SketchUpProcesses, VersionsOfTheProgramsListed) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<int>>> cases = {
        {{"C:\\Program Files\\SketchUp\\SketchUp 2024\\SketchUp.exe",
          "Z:/home/ann/.wine/drive_c/Program Files/SketchUp/SketchUp 2026/sketchup.exe",
          "C:\\Program Files\\SketchUp\\SketchUp 2030\\SketchUp.exe",
          "C:\\Program Files\\SketchUp\\SketchUp 2025\\LayOut.exe",
          "C:\\Tools\\NotSketchUp 2023\\xSketchUp.exe", "60"},
         {2024, 2026}},
        {{"C:/SketchUp 2026/SKETCHUP.EXE", "C:/SketchUp 2019/SketchUp.exe",
          "D:/Other/SketchUp 2026/SketchUp.exe"},
         {2019, 2026}},
        {{"SketchUp 2024/SketchUp.exe.bak", "/usr/bin/sleep", ""}, {}},
        {{}, {}},
    };
    for (const auto& [programs, years] : cases) {
        EXPECT_EQ(platform::sketchup_versions_of(programs, supported), years)
            << ::testing::PrintToString(programs);
    }
}

// The machine's list names a running process's program, and no longer once it has ended.
TEST(SketchUpProcesses, RunningProgramsAreListed) {
    const std::string program =
        "C:\\Users\\test-" + std::to_string(getpid()) + "\\SketchUp 2024\\SketchUp.exe";
    {
        Running running({program, "60"});
        EXPECT_THAT(platform::running_programs(), ::testing::Contains(program));
        EXPECT_THAT(platform::running_sketchup_versions(supported), ::testing::Contains(2024));
    }
    EXPECT_THAT(platform::running_programs(), ::testing::Not(::testing::Contains(program)));
}

}  // namespace
