/*
 * Turns a fetched body into the held catalog and answers questions from it. accept_document parses
 * and tests first and only then replaces the held members, so a refused body leaves them as they
 * were. get_available_tools works from the JSON alone and reads each entry's details afresh, with
 * the same checks.
 */
#include "catalog/catalog.h"

#include <stdexcept>

#include "catalog/cleanup_names.h"
#include "text/plain_text.h"

namespace catalog {

// A catalog is four levels deep.
constexpr int max_depth = 64;

bool Catalog::accept_document(std::string_view body, std::ostream& diagnostics) {
    Json document;
    try {
        document = parse_bounded(body, max_depth, Deeper::refuse);
    } catch (const std::exception& error) {
        // The parser's words quote the text it stopped at: the server's bytes, shown as text.
        diagnostics << "ERROR: Failed to decode tool list JSON: "
                    << text::one_line_text(error.what()) << std::endl;
        return false;
    }
    // end() stands for a document that is no object as well as for a missing member, so one test
    // covers both.
    auto tools = document.is_object() ? document.find("tools") : document.end();
    if (tools == document.end() || !tools->is_array()) {
        diagnostics << "ERROR: Invalid JSON format. Missing 'tools' list." << std::endl;
        return false;
    }
    // Counted before the move below, which takes the array out of document.
    const size_t count = tools->size();
    tools_ = ToolList(document);
    // Assigned before read_manager runs, because that call appends its own line to this list.
    dropped_ = tools_.dropped();
    manager_ = read_manager(document, dropped_);
    all_tools_data_ = std::move(document);
    diagnostics << "Successfully loaded " << count << " tools from web." << std::endl;
    return true;
}

std::optional<ManagerRelease> Catalog::manager_update(std::string_view own_version) const {
    // A version that cannot be read on either side makes version_after false, so no update is
    // announced.
    if (manager_ && version_after(manager_->version, own_version)) {
        return manager_;
    }
    return std::nullopt;
}

Json get_available_tools(const Json& all_tools_data) {
    auto summaries = Json::array();
    if (all_tools_data.empty()) {
        return summaries;
    }
    for (const Json& entry : all_tools_data.at("tools")) {
        if (!entry.is_object()) {
            throw std::runtime_error("a tool entry is not an object: " + entry.dump());
        }
        // The fallback stands in only for an absent member: "is_free": null stays null and does
        // not become false.
        auto member = [&](const char* name, Json fallback) {
            auto found = entry.find(name);
            return found == entry.end() ? fallback : *found;
        };
        Json summary{{"id", member("id", nullptr)},
                     {"name", member("name", nullptr)},
                     {"version", member("version", nullptr)},
                     {"is_free", member("is_free", false)}};
        // A description is optional and only ever shown as text.
        if (auto description = entry.find("description");
            description != entry.end() && description->is_string()) {
            summary["description"] = *description;
        }
        std::vector<std::string> ignored;  // said once, when the catalog was loaded
        const std::string name = entry.contains("name") ? display_text(entry["name"]) : "(unnamed)";
        // Adds only the members that passed; none of their names clashes with those set above.
        summary.update(read_details(entry, name, ignored).json());
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

}  // namespace catalog
