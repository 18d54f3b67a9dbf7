/*
 * Turns untrusted text and byte counts into short strings for display. The text is walked once
 * from front to back: ASCII is handled byte by byte, anything higher goes through the UTF-8
 * decoder, and each piece is either copied or replaced by an escape. Sizes are formatted
 * separately, and no state is shared.
 */
#include "text/plain_text.h"

#include <cstdint>
#include <cstdio>

#include "locations/digits.h"

namespace text {

namespace {

// Characters that are shown as escapes although they are valid text: C1 controls, the line and
// paragraph separators, and the marks, embeddings, overrides and isolates of bidirectional text.
bool is_hidden_control(uint32_t code) {
    return (code >= 0x80 && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string one_line_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    for (size_t at = 0; at < text.size();) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast and would
        // pass the ASCII test below.
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (byte == '\t') {
                out += "\\t";
            } else if (byte < 0x20 || byte == 0x7f) {
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                out += escape;
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        const size_t start = at;
        // Moves at past the character on success; the failure branch steps one byte itself, so
        // decoding resumes at the very next byte.
        const auto code = locations::next_code_point(text, at);
        if (!code) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
            ++at;
        } else if (is_hidden_control(*code)) {
            // Four digits are enough, as the highest code hidden is 0x2069.
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(*code));
            out += escape;
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

std::string size_text(uint64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000) {
        // Adding 999 before the integer division rounds up: 1 byte gives 1 KB, 12001 give 13 KB,
        // and only 0 gives 0 KB.
        std::snprintf(text, sizeof text, "%llu KB",
                      static_cast<unsigned long long>((bytes + 999) / 1000));
    } else if (bytes < uint64_t{1000} * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

}  // namespace text
