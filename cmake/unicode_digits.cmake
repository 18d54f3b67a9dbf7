# Writes OUTPUT, a C++ table of the first code point of every run of ten decimal digits (Unicode
# category Nd, digit values 0 to 9 in order), read from Debian's UnicodeData.txt at INPUT.
# Fails when a digit does not sit in such a run, so that a later Unicode that breaks the rule is
# noticed at build time rather than read wrongly.
# Fields are separated by ";", which CMake reads as a list separator: they are read as "|".
file(READ "${INPUT}" data)
string(REPLACE ";" "|" data "${data}")
string(REGEX MATCHALL "\n[0-9A-F]+\\|[^|\n]*\\|Nd\\|[^|\n]*\\|[^|\n]*\\|[^|\n]*\\|[0-9]\\|" digit_lines
       "${data}")
string(REGEX MATCHALL "\\|Nd\\|" every_digit "${data}")
list(LENGTH every_digit digit_count)
list(LENGTH digit_lines read_count)
if(NOT digit_count EQUAL read_count)
    message(FATAL_ERROR "unicode digits: read ${read_count} of ${digit_count} digits")
endif()
set(starts "")
set(expected_value 0)
set(expected_code -1)
foreach(line IN LISTS digit_lines)
    string(REGEX MATCH "^\n([0-9A-F]+)\\|.*\\|([0-9])\\|$" match "${line}")
    if(NOT match)
        message(FATAL_ERROR "unicode digits: cannot read '${line}'")
    endif()
    set(hex "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    math(EXPR code "0x${hex}")
    if(NOT value EQUAL expected_value OR (value GREATER 0 AND NOT code EQUAL expected_code))
        message(FATAL_ERROR "unicode digits: U+${hex} (value ${value}) is not in a run of ten")
    endif()
    if(value EQUAL 0)
        list(APPEND starts "0x${hex}")
    endif()
    math(EXPR expected_value "(${value} + 1) % 10")
    math(EXPR expected_code "${code} + 1")
endforeach()
if(NOT expected_value EQUAL 0)
    message(FATAL_ERROR "unicode digits: the last run is not complete")
endif()
list(LENGTH starts count)
list(JOIN starts ",\n    " body)
file(WRITE "${OUTPUT}.tmp" "// Made at build time from ${INPUT}; do not edit.\n\
#pragma once\n\n\
// The first code point (digit zero) of each run of ten decimal digits, in ascending order.\n\
inline constexpr char32_t unicode_digit_zeros[${count}] = {\n    ${body}};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
