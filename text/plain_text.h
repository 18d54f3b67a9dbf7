#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// A text that may hold anything a catalog or a server sent, made safe to write as one line of a
// log file or of a terminal: nothing in it can start a new line, move the cursor, set a terminal's
// title or clipboard, or turn the rest of the line around. Written as escapes: \n, \r, \t and
// \xNN for the other C0 controls, DEL and bytes that are not UTF-8; \uNNNN for the C1 controls,
// the line and paragraph separators and the bidirectional controls. Everything else stays as it
// is. Any thread.
std::string one_line_text(std::string_view text);

// "12 KB", "3.4 MB", "4.0 GB": a size for a person to read, in decimal units, kilobytes rounded
// up (the page's progress line writes sizes by the same rule). Every line of the engine and the
// command line that shows a size uses it.
std::string size_text(uint64_t bytes);

}  // namespace text
