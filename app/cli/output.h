#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <iostream>

#include "app/script_text.h"
#include "catalog/json.h"
#include "engine/batches/batches.h"
#include "platform/system.h"
#include "text/plain_text.h"

// What the command line prints: the lines of a batch and its progress line, tables and JSON.
namespace cli {

// Whether a byte begins a character: the continuation bytes of UTF-8 take no room of their own.
inline bool starts_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The width of a text in characters, not bytes.
inline size_t text_width(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

// How a command that changes tools prints.
struct Output {
    bool jsonl = false;    // each message to the window as one JSON object a line
    bool quiet = false;    // only the error lines, and a closing dialog that is no success
    bool summary = false;  // --json: only one summary object, at the end
    bool dry_run = false;  // upgrade: what would change, and nothing changed
};

// Prints what the window's page would receive: each log line, then the closing dialog as
// "TITLE: MESSAGE"; with --jsonl, one {"function", "args"} object per call into the page. Text
// that the page could not be sent (not UTF-8) is reported on standard error as the bridge would.
class Printer {
  public:
    Printer(const Output& output, std::shared_ptr<std::atomic<bool>> cancel)
        : jsonl_(output.jsonl),
          quiet_(output.quiet),
          silent_(output.summary),
          bar_(platform::standard_error_is_terminal() && !output.quiet && !output.summary),
          cancel_(std::move(cancel)) {}

    engine::BatchHost host() {
        engine::BatchHost host{.send_log =
                                   [this](const std::string& message, engine::LogType type) {
                                       if (quiet_ && type != engine::LogType::error) {
                                           return;
                                       }
                                       call(bridge::ADD_LOG_ENTRY, message,
                                            std::string(engine::log_type_text(type)));
                                   },
                               .reset_gui =
                                   [this](const engine::BatchOutcome& outcome) {
                                       if (quiet_ && outcome.complete()) {
                                           return;
                                       }
                                       call(bridge::RESET_GUI, outcome.title, outcome.message);
                                   },
                               .update_progress = {},
                               .cancel = cancel_};
        host.update_progress = [this](const engine::Progress& progress) {
            if (progress.phase == engine::Phase::done && !progress.ok) {
                failed_.push_back(progress);
            }
            if (bar_) {
                draw(progress);
            }
        };
        return host;
    }

    // The tools that failed, as their results came.
    const std::vector<engine::Progress>& failed() const { return failed_; }

  private:
    // One line on standard error, drawn over itself: the tool, its place, the download with its
    // speed and the time left. It is made to fit the terminal's width as it is at each drawing,
    // so that it never wraps onto a line of its own.
    void draw(const engine::Progress& progress) {
        std::string line;
        if (progress.phase != engine::Phase::done && progress.phase != engine::Phase::end) {
            // The catalog's name, never a terminal's command.
            std::string name = progress.tool.is_string()
                                   ? text::one_line_text(progress.tool.get<std::string>())
                                   : std::string("Shared data package");
            if (progress.count > 0 && progress.index > 0) {
                name += " (" + std::to_string(progress.index) + " of " +
                        std::to_string(progress.count) + ")";
            }
            std::vector<std::string> details;
            int bar_width = 0;
            if (progress.phase == engine::Phase::download) {
                details = download_details(name, progress);
                bar_width = 24;
            } else if (progress.phase == engine::Phase::retry) {
                // The bar would sit still: the wait is said instead.
                const auto seconds = std::max<int64_t>(1, (progress.wait_ms + 500) / 1000);
                details = {"retrying in " + std::to_string(seconds) + " s",
                           "(attempt " + std::to_string(progress.attempt) + " of " +
                               std::to_string(progress.attempts) + ")"};
            }
            line = fitted(name, bar_width, progress, details,
                          platform::terminal_columns().value_or(80) - 1);
        }
        std::cerr << "\r\x1b[2K" << line << std::flush;
        shown_ = !line.empty();
    }

    // "1.2 MB of 3.4 MB", "12 s left", "35 %", "2.1 MB/s": what is known of the download, the
    // least needed last (a narrow terminal keeps the time left before the speed).
    std::vector<std::string> download_details(const std::string& name,
                                              const engine::Progress& progress) {
        const auto now = std::chrono::steady_clock::now();
        if (name != download_name_ || progress.received < download_received_) {
            download_name_ = name;  // a new download: its speed is measured from here
            download_start_ = now;
        }
        download_received_ = progress.received;
        std::vector<std::string> details = {text::size_text(progress.received)};
        if (progress.total > 0) {
            details.front() += " of " + text::size_text(progress.total);
            details.push_back(std::to_string(progress.received * 100 / progress.total) + " %");
        }
        const double seconds = std::chrono::duration<double>(now - download_start_).count();
        if (seconds >= 0.5 && progress.received > 0) {
            const double speed = static_cast<double>(progress.received) / seconds;
            if (progress.total > progress.received) {
                const auto left =
                    static_cast<uint64_t>(static_cast<double>(progress.total - progress.received) /
                                          speed) +
                    1;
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
    static std::string fitted(const std::string& name, int bar_width,
                              const engine::Progress& progress,
                              const std::vector<std::string>& details, int room) {
        room = std::max(room, 2);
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
            if (starts_character(c) && ++kept > room - 1) {
                break;
            }
            cut += c;
        }
        return cut + "\u2026";
    }

    static std::string bar(uint64_t received, uint64_t total, int width) {
        const int full =
            total > 0 ? static_cast<int>(received * static_cast<uint64_t>(width - 2) / total) : 0;
        return "[" + std::string(full, '#') + std::string(width - 2 - full, '.') + "]";
    }

    void call(const char* function, const std::string& first, const std::string& second) {
        if (silent_) {
            return;  // the log file has every line; standard output only the summary
        }
        if (shown_) {
            std::cerr << "\r\x1b[2K" << std::flush;  // the bar makes way for the line
            shown_ = false;
        }
        std::string line;
        try {
            const catalog::Json args = {first, second};
            line = jsonl_
                       ? catalog::Json{{"function", function}, {"args", args}}.dump(-1, ' ', true)
                       : args.dump(-1, ' ', true);  // only to refuse what is not UTF-8
        } catch (const catalog::Json::exception& error) {
            std::cerr << "Error calling JS function " << function << ": " << error.what()
                      << std::endl;
            return;
        }
        // What the catalog or the server put in a line is shown, never obeyed by the terminal;
        // the leading line breaks are the program's own.
        if (jsonl_) {
            std::cout << line << std::endl;
        } else if (std::string_view(function) == bridge::ADD_LOG_ENTRY) {
            const size_t text = first.find_first_not_of('\n');
            std::cout << first.substr(0, std::min(text, first.size()))
                      << text::one_line_text(text == std::string::npos ? std::string_view()
                                                                       : first.substr(text))
                      << std::endl;
        } else {
            std::cout << text::one_line_text(first) << ": " << text::one_line_text(second)
                      << std::endl;
        }
    }

    bool jsonl_;
    bool quiet_;
    bool silent_;
    bool bar_;
    bool shown_ = false;
    std::string download_name_;
    uint64_t download_received_ = 0;
    std::chrono::steady_clock::time_point download_start_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::vector<engine::Progress> failed_;
};

// Prints rows as columns, each as wide as its widest cell, two spaces apart; the first row is
// the heading.
void print_table(std::vector<std::vector<std::string>> rows);

// A value of the catalog or the status as a table's cell: a text as it is, nothing as "".
std::string text_of(const catalog::Json& value);

// One summary object, on one line of standard output.
void print_summary(const catalog::Json& summary);

}  // namespace cli
