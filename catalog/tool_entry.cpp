/*
 * Reads members of a tool entry on demand, straight from the JSON it refers to, storing nothing of
 * its own. Mandatory members go through required(), which gives the missing-member error its
 * wording; the lenient readers look the member up themselves and do not throw when it is absent.
 */
#include "catalog/tool_entry.h"

#include <stdexcept>

#include "catalog/cleanup_names.h"

namespace catalog {

const Json& ToolEntry::required(const char* member) const {
    const auto found = entry_.find(member);
    // An entry that is not an object also ends here, because find() then returns end().
    if (found == entry_.end()) {
        throw std::runtime_error(std::string("the tool entry has no \"") + member + "\"");
    }
    return *found;
}

const Json& ToolEntry::id() const {
    return required("id");
}

std::string ToolEntry::name() const {
    return display_text(required("name"));
}

std::string ToolEntry::version() const {
    return display_text(required("version"));
}

std::string ToolEntry::name_or_unnamed() const {
    const auto found = entry_.find("name");
    return found == entry_.end() ? std::string("(unnamed)") : display_text(*found);
}

// A number counts as present, so true does not promise that rbz_file() will succeed.
bool ToolEntry::has_rbz_file() const {
    const auto rbz = entry_.find("rbz_file");
    return rbz != entry_.end() && !rbz->is_null() &&
           !(rbz->is_string() && rbz->get_ref<const std::string&>().empty());
}

std::string ToolEntry::rbz_file() const {
    const Json& rbz = required("rbz_file");
    if (!rbz.is_string()) {
        throw std::runtime_error("the tool entry's \"rbz_file\" is not a text: " + rbz.dump());
    }
    return rbz.get<std::string>();
}

std::vector<Json> ToolEntry::plugins() const {
    return cleanup_list(entry_, "plugins");
}

std::vector<Json> ToolEntry::data_docs() const {
    return cleanup_list(entry_, "data_docs");
}

}  // namespace catalog
