/*
 * Checks the optional members of a tool list and puts version texts in order. read_details and
 * read_manager look a member up, pass it to a helper that tests it, and add a line to the caller's
 * list when it fails, so that a wrong member costs only itself. version_of reads versions for both
 * uses: read_manager takes it as a test, and version_after compares what it returns.
 * is_https_address likewise serves both the homepage and the manager's url. Nothing is kept
 * between calls.
 */
#include "catalog/details.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "locations/digits.h"

namespace catalog {

namespace {

// In bytes, measured before line breaks are folded, so a CR LF counts as two.
constexpr size_t max_release_notes = 16 * 1024;
// The 64-bit operand is needed, as 2 << 30 does not fit a 32-bit int. The bound, 2,147,483,648, is
// itself allowed.
constexpr uint64_t max_size = uint64_t{2} << 30;  // no tool's archive comes near it
constexpr size_t max_address = 2048;
constexpr int first_year = 2000;
constexpr int last_year = 2100;

// The reason is set in the middle of a sentence, so callers pass it without a capital or a full
// stop.
void drop(std::vector<std::string>& dropped, std::string_view member, std::string_view tool_name,
          std::string_view why) {
    dropped.push_back("\u26a0\ufe0f The tool list's \"" + std::string(member) + "\" for " +
                      std::string(tool_name) + " is left out: " + std::string(why) + ".");
}

// Line breaks (CR LF and a lone CR become LF) and tabs are kept; any other C0 control, DEL or C1
// control leaves the text out.
std::optional<std::string> notes_text(const std::string& text) {
    // The result is never longer than the text, so one reservation is enough. "a\r\nb\rc" becomes
    // "a\nb\nc".
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            kept += '\n';
            // The LF of a CR LF is skipped here; otherwise the next turn would add a second line
            // break.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n' || c == '\t') {
            kept += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            return std::nullopt;
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            return std::nullopt;  // U+0080 to U+009F, as UTF-8
        } else {
            kept += static_cast<char>(c);
        }
    }
    return kept;
}

// Only JSON integers count: 2021.0 and "2021" give nothing. The range is tested in 64 bits before
// narrowing to int, and an unsigned value too large for int64_t turns negative and fails the lower
// bound.
std::optional<int> year_of(const Json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    const auto year = value.get<int64_t>();
    if (year < first_year || year > last_year) {
        return std::nullopt;
    }
    return static_cast<int>(year);
}

std::optional<SupportedYears> years_of(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    SupportedYears years;
    for (const auto& [name, member] : value.items()) {
        // An unknown member refuses the whole value, so a misspelt end is reported and not taken
        // as an open one.
        if (name != "min" && name != "max") {
            return std::nullopt;
        }
        const auto year = year_of(member);
        if (!year) {
            return std::nullopt;
        }
        (name == "min" ? years.min : years.max) = year;
    }
    // At least one end is required, so {} fails. Equal ends pass: 2021 to 2021 means that one
    // year.
    if ((!years.min && !years.max) || (years.min && years.max && *years.min > *years.max)) {
        return std::nullopt;
    }
    return years;
}

// "3", "3.1", "3.1.0", "3.1.0-beta.2": the numbers and the pre-release; nothing for anything
// else.
struct Version {
    std::vector<uint64_t> numbers;
    // Empty means a release; version_of refuses a bare trailing dash so that this stays true.
    std::string pre_release;
};

std::optional<Version> version_of(std::string_view text) {
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    Version version;
    // Only the first dash splits: "3.1.0-beta-2" gives the numbers 3.1.0 and the pre-release
    // "beta-2". Without a dash, npos makes substr take the whole text.
    const size_t dash = text.find('-');
    std::string_view numbers = text.substr(0, dash);
    if (dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (version.pre_release.empty()) {
            return std::nullopt;
        }
        for (const char c : version.pre_release) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') {
                return std::nullopt;
            }
        }
    }
    while (true) {
        const size_t dot = numbers.find('.');
        const std::string_view part = numbers.substr(0, dot);
        uint64_t number = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // from_chars stops at the first character that is no digit, so the end test is what
        // refuses "1a". An empty part catches "3..1" and "3.", the error catches a number too
        // large for 64 bits, and the count refuses a fifth number.
        if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
            version.numbers.size() == 4) {
            return std::nullopt;
        }
        version.numbers.push_back(number);
        if (dot == std::string_view::npos) {
            break;
        }
        numbers = numbers.substr(dot + 1);
    }
    return version;
}

// Empty pieces are kept, so the result has at least one part: "beta.2" gives "beta" and "2", and
// "a." gives "a" and "".
std::vector<std::string> dotted_parts(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t dot = text.find('.', from);
        parts.push_back(text.substr(from, dot - from));
        if (dot == std::string::npos) {
            return parts;
        }
        from = dot + 1;
    }
}

// An empty part is no number and is therefore compared as a word.
bool is_number(const std::string& part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
}

// Pre-releases compared as semantic versions do: part by part, numbers as numbers and before
// words, and of two alike so far the one with more parts after.
bool pre_release_after(const std::string& a, const std::string& b) {
    const auto pa = dotted_parts(a);
    const auto pb = dotted_parts(b);
    for (size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        if (pa[i] == pb[i]) {
            continue;
        }
        const bool na = is_number(pa[i]);
        const bool nb = is_number(pb[i]);
        if (na && nb) {
            // Leading zeros go, but the last digit stays, so "007" becomes "7" and "000" becomes
            // "0". Then the longer text is the larger number, and at equal length text order is
            // number order. "10" thus comes after "9", and parts too long for any integer type
            // still compare.
            const std::string x =
                pa[i].substr(std::min(pa[i].find_first_not_of('0'), pa[i].size() - 1));
            const std::string y =
                pb[i].substr(std::min(pb[i].find_first_not_of('0'), pb[i].size() - 1));
            return x.size() != y.size() ? x.size() > y.size() : x > y;
        }
        // Just one of the two is a number here, and a comes after when that one is b's: "beta" is
        // after "2".
        if (na != nb) {
            return nb;
        }
        return pa[i] > pb[i];
    }
    return pa.size() > pb.size();
}

}  // namespace

std::string SupportedYears::text() const {
    if (min && max) {
        return "SketchUp " + std::to_string(*min) + " to " + std::to_string(*max);
    }
    // years_of gives no value with both ends open, so when min is absent here, max is set.
    return min ? "SketchUp " + std::to_string(*min) + " or later"
               : "SketchUp " + std::to_string(max.value_or(0)) + " or earlier";
}

Json ToolDetails::json() const {
    Json members = Json::object();
    if (release_notes) {
        members["release_notes"] = *release_notes;
    }
    if (size) {
        members["size"] = *size;
    }
    // An open end is left out of the object, not written as null, which is the form years_of
    // reads.
    if (sketchup) {
        Json years = Json::object();
        if (sketchup->min) {
            years["min"] = *sketchup->min;
        }
        if (sketchup->max) {
            years["max"] = *sketchup->max;
        }
        members["sketchup"] = std::move(years);
    }
    if (homepage) {
        members["homepage"] = *homepage;
    }
    return members;
}

namespace {

// A code point that shows as nothing, as space, or turns the text around: C0 and C1 controls,
// every space but the plain one, the zero-width and joining marks, the bidirectional marks and
// embeddings, the line and paragraph separators, the byte order mark and the interlinear marks.
bool is_unseen(char32_t c) {
    // The first range takes in the plain space too, so an address that holds one is refused. The
    // second runs from DEL through the C1 controls to the no-break space.
    return c <= 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad || c == 0x034f || c == 0x061c ||
           c == 0x1680 || c == 0x180e || (c >= 0x2000 && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f) || c == 0x3000 ||
           c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

}  // namespace

bool is_https_address(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    // The scheme must be in lower case, and its eight characters count towards the limit, which is
    // in bytes.
    if (!text.starts_with(scheme) || text.size() > max_address) {
        return false;
    }
    const std::string_view rest = text.substr(scheme.size());
    // The authority: the host and, after a colon, the port; no user name or password, which
    // would show one host and open another ("https://kelvora.example@evil.example/").
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return false;
    }
    std::string_view host = authority;
    // A colon with a "]" after it lies inside a bracketed IPv6 host and starts no port: "[::1]"
    // has none, while "[::1]:8443" has 8443.
    if (const size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // "example.org:" fails on its empty port. The limit of five digits also stops ports padded
        // with more zeros.
        if (port.empty() || port.size() > 5 || error != std::errc() ||
            end != port.data() + port.size() || value == 0 || value > 65535) {
            return false;
        }
    }
    // Reached by an authority such as ":443", which is not empty but names no host.
    if (host.empty()) {
        return false;
    }
    // The scan covers path, query and fragment as well as the host; next_code_point moves offset
    // on. A backslash is refused because browsers read it as a slash, which could end the host
    // earlier than the authority cut out above.
    for (size_t offset = 0; offset < rest.size();) {
        const auto c = locations::next_code_point(rest, offset);
        if (!c || is_unseen(*c) || *c == '\\' || *c == '"' || *c == '<' || *c == '>') {
            return false;
        }
    }
    return true;
}

ToolDetails read_details(const Json& entry, std::string_view tool_name,
                         std::vector<std::string>& dropped) {
    ToolDetails details;
    if (!entry.is_object()) {
        return details;
    }
    if (const auto notes = entry.find("release_notes"); notes != entry.end()) {
        // The kind is tested first, since get_ref throws on a value of another type; the later
        // members keep the same order.
        if (!notes->is_string()) {
            drop(dropped, "release_notes", tool_name, "it is not a text");
        } else if (notes->get_ref<const std::string&>().size() > max_release_notes) {
            drop(dropped, "release_notes", tool_name, "it is longer than 16 KiB");
        } else if (auto kept = notes_text(notes->get_ref<const std::string&>())) {
            details.release_notes = std::move(*kept);
        } else {
            drop(dropped, "release_notes", tool_name, "it holds control characters");
        }
    }
    if (const auto size = entry.find("size"); size != entry.end()) {
        // The parser stores whole numbers without a minus sign as unsigned, so -5, 10.0 and 1e3
        // all fail this test.
        if (size->is_number_unsigned() && size->get<uint64_t>() >= 1 &&
            size->get<uint64_t>() <= max_size) {
            details.size = size->get<uint64_t>();
        } else {
            drop(dropped, "size", tool_name, "it is not a whole number of bytes up to 2 GiB");
        }
    }
    if (const auto years = entry.find("sketchup"); years != entry.end()) {
        if (auto supported = years_of(*years)) {
            details.sketchup = *supported;
        } else {
            drop(dropped, "sketchup", tool_name,
                 "it is not {\"min\": YEAR, \"max\": YEAR} with either end and min no later than "
                 "max");
        }
    }
    if (const auto homepage = entry.find("homepage"); homepage != entry.end()) {
        if (homepage->is_string() && is_https_address(homepage->get_ref<const std::string&>())) {
            details.homepage = homepage->get<std::string>();
        } else {
            drop(dropped, "homepage", tool_name, "it is not an https:// address");
        }
    }
    return details;
}

std::optional<ManagerRelease> read_manager(const Json& document,
                                           std::vector<std::string>& dropped) {
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto manager = document.find("manager");
    // An absent member is normal and leaves no line; one that is present but wrong, even null,
    // falls through to the line at the end.
    if (manager == document.end()) {
        return std::nullopt;
    }
    if (manager->is_object()) {
        const auto version = manager->find("version");
        const auto url = manager->find("url");
        // Each end() test must come before its iterator is used. Other members of the object are
        // ignored.
        if (version != manager->end() && version->is_string() &&
            version_of(version->get_ref<const std::string&>()) && url != manager->end() &&
            url->is_string() && is_https_address(url->get_ref<const std::string&>())) {
            return ManagerRelease{version->get<std::string>(), url->get<std::string>()};
        }
    }
    dropped.emplace_back(
        "\u26a0\ufe0f The tool list's \"manager\" is left out: it is not {\"version\": "
        "\"3.1.0\", \"url\": \"https://…\"}.");
    return std::nullopt;
}

bool version_after(std::string_view a, std::string_view b) {
    const auto va = version_of(a);
    const auto vb = version_of(b);
    // False here does not mean that b is later: with an unreadable version on either side, both
    // orders give false.
    if (!va || !vb) {
        return false;
    }
    const size_t parts = std::max(va->numbers.size(), vb->numbers.size());
    for (size_t i = 0; i < parts; ++i) {
        // Padding with 0 makes "3.1" equal to "3.1.0". Numbers are compared by value, so 3.10
        // comes after 3.9.
        const uint64_t x = i < va->numbers.size() ? va->numbers[i] : 0;
        const uint64_t y = i < vb->numbers.size() ? vb->numbers[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    if (va->pre_release.empty() || vb->pre_release.empty()) {
        // The numbers are equal and at least one side is a release, so a comes after only when it
        // is the release and b is not. Two equal releases give false.
        return va->pre_release.empty() && !vb->pre_release.empty();
    }
    return pre_release_after(va->pre_release, vb->pre_release);
}

}  // namespace catalog
