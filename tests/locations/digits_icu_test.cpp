#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "locations/digits.h"

// The generated table against ICU, over every code point: the years' digit rules stay ICU's.
TEST(DecimalDigits, TableAgreesWithIcuOnEveryCodePoint) {
    int digits = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const bool icu_digit = u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
        const int expected = icu_digit ? u_charDigitValue(c) : -1;
        ASSERT_EQ(locations::decimal_digit_value(static_cast<char32_t>(c)), expected)
            << "U+" << std::hex << c;
        digits += icu_digit;
    }
    EXPECT_EQ(digits, 680);
}
