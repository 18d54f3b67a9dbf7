#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/json.h"
#include "engine/batches/batches.h"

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

// A batch's progress line in at most `room` characters, for a terminal: the tool with its place
// ("Kelvora Align (1 of 2)"), and for a download a bar and what is known of it; from half a
// second of the download (`seconds`) on, its speed and the time left. Empty once a tool is done.
std::string progress_line(const engine::Progress& progress, double seconds, int room);

// How a command that changes tools prints.
struct Output {
    bool jsonl = false;    // each message to the window as one JSON object a line
    bool quiet = false;    // only the error lines, and a closing dialog that is no success
    bool summary = false;  // --json: only one summary object, at the end
    bool dry_run = false;  // upgrade, rollback: what would change, and nothing changed
    bool check = false;    // upgrade --check: a dry run that exits 100 when there is an update
};

// Prints rows as columns, each as wide as its widest cell, two spaces apart; the first row is
// the heading.
void print_table(std::vector<std::vector<std::string>> rows);

// A value of the catalog or the status as a table's cell: a text as it is, nothing as "".
std::string text_of(const catalog::Json& value);

// One summary object, on one line of standard output.
void print_summary(const catalog::Json& summary);

// A line on standard error for each member of the tool list left out as wrong.
void print_dropped(const catalog::Catalog& held);

// "Kelvora Tools Manager 3.1.0 is available: https://…" on standard error, when the tool list
// announces a release newer than this program; nothing otherwise.
void print_manager_update(const catalog::Catalog& held);

}  // namespace cli
