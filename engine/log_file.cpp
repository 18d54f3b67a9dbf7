/*
 * Appends stamped messages to a log file named after the day it was opened, and deletes the oldest
 * such files beyond the number to keep. The first failure is stored in failure_, and from then on
 * write() does nothing.
 */
#include "engine/log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace engine {

namespace {

std::string now_text(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

LogFile::LogFile(const std::filesystem::path& folder, int keep) {
    if (folder.empty()) {
        return;
    }
    try {
        std::filesystem::create_directories(folder);
        path_ = folder / (now_text("%Y-%m-%d") + ".log");
        out_.open(path_, std::ios::app);
        if (!out_) {
            failure_ = std::string("cannot open it: ") + std::strerror(errno);
            return;
        }
        // The names sort by date: the oldest go first.
        std::vector<std::filesystem::path> days;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Ten characters of date plus ".log" make 14; files with names of another length are
            // never deleted.
            if (name.size() == 14 && name.ends_with(".log") && entry.is_regular_file()) {
                days.push_back(entry.path());
            }
        }
        std::sort(days.begin(), days.end());
        // With keep at 7 and ten files, i runs over 0, 1 and 2, so the three oldest go. The file
        // just opened is among those counted.
        for (size_t i = 0; i + keep < days.size(); ++i) {
            std::error_code ignored;
            std::filesystem::remove(days[i], ignored);
        }
    } catch (const std::exception& error) {
        failure_ = error.what();
        out_.close();
    }
}

void LogFile::write(const std::string& message, LogType type) {
    std::lock_guard lock(mutex_);
    if (!out_.is_open() || !failure_.empty()) {
        return;
    }
    std::string text = message;
    // A leading line break is written before the stamp, which keeps stamp and text on one line.
    if (text.starts_with("\n")) {
        out_ << '\n';
        text.erase(0, 1);
    }
    out_ << now_text("%Y-%m-%d %H:%M:%S") << ' ' << log_type_text(type) << ' ' << text << std::endl;
    if (!out_) {
        failure_ = std::string("cannot write it: ") + std::strerror(errno);
    }
}

}  // namespace engine
