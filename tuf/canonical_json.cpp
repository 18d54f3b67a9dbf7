#include "tuf/canonical_json.h"

#include <stdexcept>

namespace tuf {

namespace {

void write_string(const std::string& text, std::string& out) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

void write(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<uint64_t>());
            return;
        case Json::value_t::string:
            write_string(value.get_ref<const std::string&>(), out);
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write(element, out);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            // nlohmann's objects are ordered by the bytes of their names: UTF-8's order is the
            // order of the code points.
            out += '{';
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write_string(name, out);
                out += ':';
                write(member, out);
            }
            out += '}';
            return;
        }
        default:
            throw std::invalid_argument("canonical JSON has no numbers with a fraction");
    }
}

}  // namespace

std::string canonical_json(const Json& value) {
    std::string out;
    write(value, out);
    return out;
}

}  // namespace tuf
