/*
 * Turns the outcome of a signature check into text: sentences for people, and one fixed identifier
 * per kind of problem for machine-readable output. Both refusal lines take their cause from
 * refusal_reason, except a download whose content does not match, which has its own sentence.
 * Dates in the success line and in the expiry reason pass through day_words, so they read alike.
 */
#include "engine/words/signing_lines.h"

#include <array>

namespace engine {

std::string day_words(std::string_view day) {
    static constexpr std::array<const char*, 12> months = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // Midnight UTC is added because the parser is given a full timestamp; its failure also serves
    // as the test for text that is no date.
    const auto time = tuf::parse_time(std::string(day) + "T00:00:00Z");
    if (!time) {
        return std::string(day);
    }
    const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(*time));
    // The month counts from 1 and the table from 0, hence the subtraction: "2027-01-05" has month
    // 1, takes entry 0 and gives "5 January 2027", the day without a leading zero.
    return std::to_string(static_cast<unsigned>(date.day())) + " " +
           months[static_cast<unsigned>(date.month()) - 1] + " " +
           std::to_string(static_cast<int>(date.year()));
}

std::string verified_line(const tuf::Trusted& trusted) {
    // Only the first ten characters of the time text, the date, reach day_words, so the hour of
    // expiry is not shown.
    return "Verified: signed by Kelvora (root version " + std::to_string(trusted.root_version) +
           "); the signatures hold until " +
           day_words(tuf::time_text(trusted.expires).substr(0, 10)) + ".";
}

std::string problem_name(tuf::Problem problem) {
    switch (problem) {
        case tuf::Problem::unavailable:
            return "unavailable";
        case tuf::Problem::malformed:
            return "malformed";
        case tuf::Problem::bad_signature:
            return "bad_signature";
        case tuf::Problem::rollback:
            return "rollback";
        case tuf::Problem::expired:
            return "expired";
        case tuf::Problem::mix_and_match:
            return "mix_and_match";
        case tuf::Problem::too_large:
            return "too_large";
        case tuf::Problem::delegations:
            return "delegations";
        // Leaves the switch for the final return, which also covers a value outside the
        // enumerators. Without a default label, compilers can warn when a new problem has no case.
        case tuf::Problem::target_mismatch:
            break;
    }
    return "target_mismatch";
}

std::string refusal_reason(const tuf::Failure& failure) {
    // Starts with a space so that it can be appended directly to a clause; the expired and
    // delegations cases leave it out.
    const std::string detail = " (" + failure.role + ": " + failure.detail + ")";
    switch (failure.problem) {
        case tuf::Problem::expired:
            return "its signature has expired (" + day_words(failure.expired_on) + ")";
        case tuf::Problem::rollback:
            return "the server offered an older version than one already seen" + detail;
        case tuf::Problem::mix_and_match:
            return "its signed parts do not belong together" + detail;
        case tuf::Problem::too_large:
            return "the server sent more than its signing information may have" + detail;
        case tuf::Problem::bad_signature:
            return "it is not signed with Kelvora's keys" + detail;
        case tuf::Problem::delegations:
            return "it is signed through delegated roles, which this program does not accept";
        case tuf::Problem::target_mismatch:
            return "it does not match what Kelvora signed" + detail;
        case tuf::Problem::malformed:
            return "its signing information is damaged" + detail;
        case tuf::Problem::unavailable:
            break;
    }
    return "its signing information could not be downloaded" + detail;
}

// The reason is a clause without a full stop, so the callers supply the punctuation.
std::string tool_list_refused_line(const tuf::Failure& failure) {
    return "\u274c The tool list could not be verified: " + refusal_reason(failure) +
           ". Nothing was changed.";
}

std::string download_refused_line(const std::string& name, const tuf::Failure& failure) {
    if (failure.problem == tuf::Problem::target_mismatch) {
        return "\u274c The download of " + name +
               " does not match what Kelvora signed: nothing was installed.";
    }
    return "\u274c The download of " + name + " could not be verified: " + refusal_reason(failure) +
           ": nothing was installed.";
}

}  // namespace engine
