#include "engine/fetch/catalog_fetch.h"

#include <exception>

#include "engine/basics/data_folder.h"
#include "engine/files/file_ops.h"
#include "text/plain_text.h"

namespace engine {

namespace {

// More than any catalog's ids take.
constexpr size_t max_known_bytes = size_t{1} << 20;

void remember_ids(const std::filesystem::path& data_dir, const catalog::Catalog& held) {
    try {
        catalog::Json ids = catalog::Json::array();
        for (const catalog::Tool& tool : held.tools().tools()) {
            if (tool.id().json().is_string()) {
                ids.push_back(tool.id().json());
            }
        }
        write_own_file(DataFolder(data_dir).known_tools(),
                       catalog::Json{{"ids", ids}}.dump() + "\n");
    } catch (const std::exception&) {
        // Only for the completion: it offers what the record knows.
    }
}

}  // namespace

std::vector<std::string> known_tool_ids(const std::filesystem::path& data_dir) {
    std::vector<std::string> ids;
    try {
        const auto text = read_own_file(DataFolder(data_dir).known_tools(), max_known_bytes);
        if (text) {
            const catalog::Json document =
                catalog::parse_bounded(*text, 4, catalog::Deeper::refuse);
            for (const catalog::Json& id : document.at("ids")) {
                if (id.is_string()) {
                    ids.push_back(id.get<std::string>());
                }
            }
        }
    } catch (const std::exception&) {
    }
    return ids;
}

bool load_tools_list(catalog::Catalog& held, const std::string& tools_list_url,
                     const http::Options& options, std::ostream& diagnostics,
                     const std::filesystem::path& data_dir) {
    try {
        std::string body;
        try {
            body = http::get(tools_list_url, options);
        } catch (const http::Error& error) {
            if (const auto* refused = dynamic_cast<const http::StatusError*>(&error)) {
                held.set_refused_status(refused->status());
            }
            diagnostics << "ERROR: Failed to download tool list JSON: "
                        << text::one_line_text(error.what()) << std::endl;
            return false;
        }
        const bool accepted = held.accept_document(body, diagnostics);
        if (accepted && !data_dir.empty()) {
            remember_ids(data_dir, held);
        }
        return accepted;
    } catch (const std::exception& error) {
        diagnostics << "ERROR: Unexpected error loading tools list: "
                    << text::one_line_text(error.what()) << std::endl;
        return false;
    }
}

}  // namespace engine
