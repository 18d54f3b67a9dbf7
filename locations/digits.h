#pragma once

#include <optional>
#include <string_view>

namespace locations {

// The value of a UTF-8 text made only of decimal digits (Unicode category Nd, of any script, each
// with its digit value). Nothing for an empty text, any other character, invalid UTF-8, or a value
// that does not fit an int. Any thread.
std::optional<int> decimal_digits_value(std::string_view text);

// The digit value of one code point of category Nd, or -1 for any other. Any thread.
int decimal_digit_value(char32_t c);

// Reads one code point of strict UTF-8 at offset (below text.size()) and moves past it: nothing,
// and offset unmoved, for a truncated, overlong or surrogate sequence, a stray byte, or one beyond
// U+10FFFF. Any thread.
std::optional<char32_t> next_code_point(std::string_view text, size_t& offset);

}  // namespace locations
