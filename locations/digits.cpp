#include "locations/digits.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>

namespace locations {

std::optional<int> decimal_digits_value(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    long long value = 0;
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
            return std::nullopt;
        }
        value = value * 10 + u_charDigitValue(c);
        if (value > INT_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<int>(value);
}

}  // namespace locations
