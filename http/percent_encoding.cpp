/*
 * Turns bytes into %XX escapes and back. Encoding asks the caller's rule about each position;
 * decoding goes through a local digit reader and gives up at the first bad escape. Neither
 * direction keeps state between calls.
 */
#include "http/percent_encoding.h"

namespace http {

std::string percent_encoded(std::string_view text, KeepByte keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        // Unsigned, so that the shift below yields 0 to 15: byte 0xE9 gives 14 and 9, written
        // "%E9".
        const auto c = static_cast<unsigned char>(text[at]);
        if (keep(text, at)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        // Both digits must lie inside the text: for "%4", at + 2 is 2 and so is the size, which
        // fails.
        const int high = at + 2 < text.size() ? hex_digit_value(text[at + 1]) : -1;
        const int low = high < 0 ? -1 : hex_digit_value(text[at + 2]);
        if (low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return out;
}

}  // namespace http
