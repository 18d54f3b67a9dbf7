/*
 * Checks that running SketchUp versions are found by the folder of the program each process runs.
 * Each Running copies a waiting program to a place laid out like an installation, starts it there
 * and ends it when its scope closes. The test compares the versions found before, during and
 * after, so a SketchUp already running on the machine does not upset it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sketchup_processes.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A real process whose program is a copy of the waiting program at the given place below the
// test's folder, as SketchUp's installer lays it out.
class Running {
  public:
    Running(const fs::path& folder, const std::string& place) {
        const fs::path program = folder / platform::path_of(place);
        fs::create_directories(program.parent_path());
        fs::copy_file(platform::path_of(KELVORA_FAKE_SKETCHUP), program);
        // Quoted because the path holds spaces; the string must be writable, since CreateProcessW
        // may change its command line in place.
        std::wstring command = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
    }
    ~Running() {
        if (process_) {
            TerminateProcess(process_, 0);
            // TerminateProcess returns before the process has ended, and the reading after the
            // block needs it gone.
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
    }
    bool started() const { return process_ != nullptr; }

  private:
    HANDLE process_ = nullptr;
};

const std::vector<int> supported = {2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026};

TEST(SketchUpProcesses, RunningVersionsAreFoundByTheirProgramsFolder) {
    // Declared before the processes, so it is destroyed after them: Windows does not delete a
    // program file that is still running.
    testing_support::TempDir folder;
    const auto before = platform::running_sketchup_versions(supported);
    {
        Running current(folder.path(), "SketchUp/SketchUp 2024/SketchUp.exe");
        Running lower_case(folder.path(), "Programme/SketchUp 2026/sketchup.exe");
        Running unsupported(folder.path(), "SketchUp/SketchUp 2030/SketchUp.exe");
        Running other(folder.path(), "SketchUp/SketchUp 2025/LayOut.exe");
        Running lookalike(folder.path(), "Tools/NotSketchUp 2023/xSketchUp.exe");
        // Had LayOut.exe failed to start, the 2025 check below would pass without testing
        // anything.
        ASSERT_TRUE(current.started() && lower_case.started() && other.started());
        const auto found = platform::running_sketchup_versions(supported);
        EXPECT_THAT(found, ::testing::IsSupersetOf({2024, 2026}));
        for (int year : {2023, 2025}) {
            EXPECT_EQ(std::count(found.begin(), found.end(), year),
                      std::count(before.begin(), before.end(), year))
                << year;
        }
    }
    EXPECT_EQ(platform::running_sketchup_versions(supported), before);
}

}  // namespace
