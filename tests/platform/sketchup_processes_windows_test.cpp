#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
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

// The machine's list names a running process's program, and no longer once it has ended; its
// version counts as SketchUp's only for SketchUp.exe in a "SketchUp YEAR" folder.
TEST(SketchUpProcesses, RunningProgramsAreListed) {
    testing_support::TempDir folder;
    // Compared by the end of the path, which names the test's own folder: the system may spell
    // the start of it otherwise.
    auto plain = [](std::string path) {
        std::replace(path.begin(), path.end(), '\\', '/');
        std::transform(path.begin(), path.end(), path.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return path;
    };
    auto listed = [&](const std::string& place) {
        const std::string wanted = plain(platform::utf8_of(folder.path().filename()) + "/" + place);
        for (const std::string& program : platform::running_programs()) {
            if (plain(program).ends_with(wanted)) {
                return true;
            }
        }
        return false;
    };
    {
        Running current(folder.path(), "SketchUp/SketchUp 2024/SketchUp.exe");
        Running other(folder.path(), "SketchUp/SketchUp 2025/LayOut.exe");
        ASSERT_TRUE(current.started() && other.started());
        EXPECT_TRUE(listed("SketchUp/SketchUp 2024/SketchUp.exe"));
        EXPECT_TRUE(listed("SketchUp/SketchUp 2025/LayOut.exe"));
        EXPECT_THAT(platform::running_sketchup_versions(supported), ::testing::Contains(2024));
    }
    EXPECT_FALSE(listed("SketchUp/SketchUp 2024/SketchUp.exe"));
}

}  // namespace
