#include "catalog/catalog.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace catalog {

bool Catalog::load_tools_list(const std::string& tools_list_url, const http::Options& options,
                              std::ostream& diagnostics) {
    try {
        std::string body;
        try {
            body = http::get(tools_list_url, options);
        } catch (const http::Error& error) {
            if (const auto* refused = dynamic_cast<const http::StatusError*>(&error)) {
                refused_status_ = refused->status();
            }
            diagnostics << "ERROR: Failed to download tool list JSON: " << error.what()
                        << std::endl;
            return false;
        }
        return accept_document(body, diagnostics);
    } catch (const std::exception& error) {
        diagnostics << "ERROR: Unexpected error loading tools list: " << error.what() << std::endl;
        return false;
    }
}

// A catalog is four levels deep.
constexpr int max_depth = 64;

bool Catalog::accept_document(std::string_view body, std::ostream& diagnostics) {
    Json document;
    try {
        document = parse_bounded(body, max_depth, Deeper::refuse);
    } catch (const std::exception& error) {
        diagnostics << "ERROR: Failed to decode tool list JSON: " << error.what() << std::endl;
        return false;
    }
    auto tools = document.is_object() ? document.find("tools") : document.end();
    if (tools == document.end() || !tools->is_array()) {
        diagnostics << "ERROR: Invalid JSON format. Missing 'tools' list." << std::endl;
        return false;
    }
    const size_t count = tools->size();
    all_tools_data_ = std::move(document);
    diagnostics << "Successfully loaded " << count << " tools from web." << std::endl;
    return true;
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
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

std::optional<std::string> id_key(const Json& id) {
    switch (id.type()) {
        case Json::value_t::string:
            return "s:" + id.get<std::string>();
        case Json::value_t::number_integer:
            return "i:" + std::to_string(id.get<int64_t>());
        case Json::value_t::number_unsigned:
            return "i:" + std::to_string(id.get<uint64_t>());
        case Json::value_t::number_float: {
            const double value = id.get<double>();
            // An integral value compares with integers exactly, however large.
            if (std::isfinite(value) && std::trunc(value) == value) {
                if (value >= -0x1p63 && value < 0x1p63) {
                    return "i:" + std::to_string(static_cast<int64_t>(value));
                }
                if (value >= 0 && value < 0x1p64) {
                    return "i:" + std::to_string(static_cast<uint64_t>(value));
                }
            }
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", value);
            return std::string("f:") + text;
        }
        case Json::value_t::boolean:
            return id.get<bool>() ? "b:true" : "b:false";
        case Json::value_t::null:
            return "null";
        default:
            return std::nullopt;
    }
}

ToolsMap::ToolsMap(const Json& all_tools_data) {
    for (const Json& entry : all_tools_data.at("tools")) {
        if (!entry.is_object()) {
            throw std::runtime_error("a tool entry is not an object: " + entry.dump());
        }
        auto id = entry.find("id");
        if (id == entry.end()) {
            throw std::runtime_error("a tool entry has no \"id\": " + entry.dump());
        }
        auto key = id_key(*id);
        if (!key) {
            throw std::runtime_error("a tool entry has an \"id\" that is not a text or a number: " +
                                     id->dump());
        }
        entries_[*key] = &entry;
    }
}

const Json* ToolsMap::find(const Json& id) const {
    auto key = id_key(id);
    if (!key) {
        return nullptr;
    }
    auto found = entries_.find(*key);
    return found == entries_.end() ? nullptr : found->second;
}

}  // namespace catalog
