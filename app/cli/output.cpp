/*
 * Turns a command's results and a batch's progress into text for the terminal. Results go to
 * standard output and notices about the tool list to standard error, so that a program reading the
 * output gets the data alone. Widths are counted in characters, not bytes. A progress line is
 * built in steps: progress_line picks the name and details for the phase, and fitted shrinks them
 * to the room there is.
 */
#include "app/cli/output.h"

#include <iostream>

#include "kelvora/build_info.h"
#include "text/plain_text.h"

namespace cli {

void print_table(std::vector<std::vector<std::string>> rows) {
    // Cleaned before anything is measured, since the widths below must be those of the text
    // printed.
    for (auto& row : rows) {
        for (std::string& cell : row) {
            cell = text::one_line_text(cell);  // a catalog's text, never a terminal's command
        }
    }
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length: the list grows to the longest one, and a new column starts at
        // 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], text_width(row[i]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - text_width(row[i]) + 2, ' ');
            }
        }
        // Drops the padding left by empty last cells. On a blank line find_last_not_of gives npos,
        // and npos + 1 is 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << '\n';
    }
}

std::string text_of(const catalog::Json& value) {
    return value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
}

void print_summary(const catalog::Json& summary) {
    // The last argument escapes everything outside ASCII, so the line does not depend on the
    // console's encoding.
    std::cout << summary.dump(-1, ' ', true) << std::endl;
}

void print_dropped(const catalog::Catalog& held) {
    for (const std::string& line : held.dropped()) {
        std::cerr << text::one_line_text(line) << '\n';
    }
}

void print_manager_update(const catalog::Catalog& held) {
    if (const auto update = held.manager_update(KELVORA_VERSION)) {
        std::cerr << "Kelvora Tools Manager " << text::one_line_text(update->version)
                  << " is available: " << text::one_line_text(update->url) << '\n';
    }
}

namespace {

// "[####....]": the part of the download in hand.
std::string bar(uint64_t received, uint64_t total, int width) {
    // Multiplied before dividing, as these are integers: 50 of 200 bytes at width 24 gives 50 * 22
    // / 200 = 5 marks and 17 dots. An unknown total leaves the bar empty.
    const int full =
        total > 0 ? static_cast<int>(received * static_cast<uint64_t>(width - 2) / total) : 0;
    return "[" + std::string(full, '#') + std::string(width - 2 - full, '.') + "]";
}

// "1.2 MB of 3.4 MB", "12 s left", "35 %", "2.1 MB/s": what is known of the download, the
// least needed last (a narrow terminal keeps the time left before the speed).
std::vector<std::string> download_details(const engine::Progress& progress, double seconds) {
    std::vector<std::string> details = {text::size_text(progress.received)};
    if (progress.total > 0) {
        details.front() += " of " + text::size_text(progress.total);
        details.push_back(std::to_string(progress.received * 100 / progress.total) + " %");
    }
    if (seconds >= 0.5 && progress.received > 0) {
        const double speed = static_cast<double>(progress.received) / seconds;
        if (progress.total > progress.received) {
            // The added 1 keeps a running download from showing "0 s left": 6,000,000 bytes left
            // at 1,000,000 a second shows 7 s.
            const auto left = static_cast<uint64_t>(
                                  static_cast<double>(progress.total - progress.received) / speed) +
                              1;
            // Placed second because fitted drops details from the end: the speed first, then the
            // percentage, then the time.
            details.insert(details.begin() + 1,
                           (left >= 60 ? std::to_string(left / 60) + " min " : "") +
                               std::to_string(left % 60) + " s left");
        }
        details.push_back(text::size_text(static_cast<uint64_t>(speed)) + "/s");
    }
    return details;
}

// The line in at most `room` characters: the bar narrows, then goes, then the details go from
// the last, and a name too long is cut with "…".
std::string fitted(const std::string& name, int bar_width, const engine::Progress& progress,
                   const std::vector<std::string>& details, int room) {
    room = std::max(room, 2);
    // Starts with all the details and goes down to none. With a name of 10 characters and details
    // of 20, a room of 40 leaves a bar of 9; a room of 38 would leave 7, below the least of 8, so
    // the bar goes.
    for (size_t keep = details.size() + 1; keep-- > 0;) {
        std::string info;
        for (size_t i = 0; i < keep; ++i) {
            info += " " + details[i];
        }
        const int fixed = static_cast<int>(text_width(name) + text_width(info));
        const int width = std::min(bar_width, room - fixed - 1);
        if (bar_width > 0 && width >= 8) {
            return name + " " + bar(progress.received, progress.total, width) + info;
        }
        if (fixed <= room) {
            return name + info;
        }
    }
    // Cut at a character's start, leaving room for the ellipsis.
    std::string cut;
    int kept = 0;
    for (const char c : name) {
        // Only a byte that starts a character counts, so the later bytes of the last one kept
        // still follow it.
        if (starts_character(c) && ++kept > room - 1) {
            break;
        }
        cut += c;
    }
    return cut + "\u2026";
}

}  // namespace

std::string progress_line(const engine::Progress& progress, double seconds, int room) {
    if (progress.phase == engine::Phase::done || progress.phase == engine::Phase::end) {
        return "";
    }
    // The catalog's name, never a terminal's command.
    std::string name = progress.tool.is_string()
                           ? text::one_line_text(progress.tool.get<std::string>())
                           : std::string("Shared data package");
    if (progress.count > 0 && progress.index > 0) {
        name +=
            " (" + std::to_string(progress.index) + " of " + std::to_string(progress.count) + ")";
    }
    std::vector<std::string> details;
    int bar_width = 0;
    if (progress.phase == engine::Phase::download) {
        details = download_details(progress, seconds);
        bar_width = 24;
    } else if (progress.phase == engine::Phase::retry) {
        // The bar would sit still: the wait is said instead.
        const auto wait = std::max<int64_t>(1, (progress.wait_ms + 500) / 1000);
        details = {"retrying in " + std::to_string(wait) + " s",
                   "(attempt " + std::to_string(progress.attempt) + " of " +
                       std::to_string(progress.attempts) + ")"};
    }
    return fitted(name, bar_width, progress, details, room);
}

}  // namespace cli
