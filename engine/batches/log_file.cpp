#include "engine/batches/log_file.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "text/plain_text.h"

namespace engine {

namespace {

std::string now_text(const char* format) {
    const std::tm local = platform::local_time(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// A day's log file is named by its date: "2026-01-31.log".
constexpr const char* day_log_format = "%Y-%m-%d";
constexpr std::string_view day_log_example = "2026-01-31.log";

bool is_day_log(const std::string& name) {
    return name.size() == day_log_example.size() && name.ends_with(".log");
}

}  // namespace

LogFile::LogFile(const std::filesystem::path& folder, int keep) {
    if (folder.empty()) {
        return;
    }
    const std::string name = now_text(day_log_format) + ".log";
    path_ = folder / name;
    // The folder and the file are opened without following a link: the log is written where the
    // program keeps it, or nowhere.
    std::error_code error;
    platform::make_folders(folder.parent_path(), error);
    platform::make_private_folder(folder, error);
    const platform::Handle dir = platform::open_own_folder(folder, error);
    if (dir) {
        file_ = platform::open_beneath(dir, name, platform::Access::append, error);
    }
    if (!file_) {
        failure_ = "cannot open it: " + error.message();
        return;
    }
    if (platform::info_of(file_, error).kind != platform::ItemKind::file || error) {
        failure_ = "cannot open it: it is not a regular file";
        file_.reset();
        return;
    }
    // The names sort by date: the oldest go first. Today's file, the one in use, is never among
    // them, whatever dates the others bear.
    std::vector<std::string> days;
    for (const std::string& day : platform::list_folder(dir, error)) {
        std::error_code unknown;
        if (is_day_log(day) && day != name &&
            platform::info_beneath(dir, day, unknown).kind == platform::ItemKind::file &&
            !unknown) {
            days.push_back(day);
        }
    }
    std::sort(days.begin(), days.end());
    const size_t others = keep > 0 ? static_cast<size_t>(keep - 1) : 0;
    for (size_t i = 0; i + others < days.size(); ++i) {
        platform::remove_beneath(dir, days[i], error);
    }
}

void LogFile::write(const std::string& message, LogType type) {
    std::lock_guard lock(mutex_);
    if (!file_ || !failure_.empty()) {
        return;
    }
    std::string said = message;
    std::string line;
    if (said.starts_with("\n")) {
        line += '\n';
        said.erase(0, 1);
    }
    line += now_text("%Y-%m-%d %H:%M:%S") + ' ' + std::string(log_type_text(type)) + ' ' +
            text::one_line_text(said) + '\n';
    // One write per entry: appended whole, never interleaved with another process's.
    std::error_code error;
    platform::write_all(file_, line, error);
    if (error) {
        failure_ = "cannot write it: " + error.message();
    }
}

}  // namespace engine
