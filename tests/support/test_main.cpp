// The main of every test program: GoogleTest's, and a list of the cases that were skipped, with
// their reasons, at the end. Where every case can run (KELVORA_SKIPS_FAIL "as root", as the Linux
// presets set it, in a process run as root: CI's), a skip whose reason does not match the regular
// expression KELVORA_EXPECTED_SKIPS fails the program, so that a case that did not run never
// passes unseen. A program all of whose cases were skipped ends with 77, which CTest reports as
// skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

namespace {

class SkipRecorder : public ::testing::EmptyTestEventListener {
  public:
    struct Skip {
        std::string test;
        std::string reason;
    };

    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult& result = *info.result();
        ++ended_;
        if (!result.Skipped()) {
            return;
        }
        std::string reason;
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.skipped() && part.message()) {
                reason = part.message();
            }
        }
        skips_.push_back({std::string(info.test_suite_name()) + "." + info.name(), reason});
    }

    const std::vector<Skip>& skips() const { return skips_; }
    int ended() const { return ended_; }

  private:
    std::vector<Skip> skips_;
    int ended_ = 0;
};

bool running_as_root() {
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    auto* recorder = new SkipRecorder;  // owned by the listeners from here on
    ::testing::UnitTest::GetInstance()->listeners().Append(recorder);
    int status = RUN_ALL_TESTS();

    const bool skips_fail = variable("KELVORA_SKIPS_FAIL") == "as root" && running_as_root();
    const std::string expected = variable("KELVORA_EXPECTED_SKIPS");
    int unexpected = 0;
    for (const auto& [test, reason] : recorder->skips()) {
        const bool allowed =
            !skips_fail || (!expected.empty() && std::regex_search(reason, std::regex(expected)));
        std::cout << (allowed ? "SKIPPED " : "UNEXPECTED SKIP ") << test << ": " << reason
                  << "\n";
        unexpected += allowed ? 0 : 1;
    }
    if (unexpected > 0) {
        std::cout << unexpected
                  << " case(s) skipped where every case must run (KELVORA_SKIPS_FAIL): a failure"
                  << std::endl;
        return 1;
    }
    if (status == 0 && recorder->ended() > 0 &&
        static_cast<int>(recorder->skips().size()) == recorder->ended()) {
        return 77;
    }
    return status;
}
