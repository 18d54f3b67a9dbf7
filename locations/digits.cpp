/*
 * Reads UTF-8 text as a number: decodes one code point at a time, maps it to a digit through a
 * table of zeros, and accumulates in base ten. The decoder moves the offset only on success, so
 * the number reader stops at the first refusal.
 */
#include "locations/digits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

#include "locations/unicode_digits.h"

namespace locations {

std::optional<char32_t> next_code_point(std::string_view text, size_t& offset) {
    const auto lead = static_cast<uint8_t>(text[offset]);
    size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++offset;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - offset < length) {
        return std::nullopt;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(text[offset + i]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    // The least value for each length catches overlong forms: E0 80 AF decodes to 0x2F, below
    // 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    offset += length;
    return c;
}

int decimal_digit_value(char32_t c) {
    const auto* after =
        std::upper_bound(std::begin(unicode_digit_zeros), std::end(unicode_digit_zeros), c);
    if (after == std::begin(unicode_digit_zeros)) {
        return -1;
    }
    // The table must be ascending: the last zero not above c is the only candidate. From a zero at
    // 0x30, '7' gives 7, while ':' is 10 away and gives -1.
    const char32_t zero = *std::prev(after);
    return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

std::optional<int> decimal_digits_value(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    size_t offset = 0;
    while (offset < text.size()) {
        const auto c = next_code_point(text, offset);
        const int digit = c ? decimal_digit_value(*c) : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        // Tested after each digit, so the long long stays far from overflowing however long the
        // text is.
        if (value > INT_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<int>(value);
}

}  // namespace locations
