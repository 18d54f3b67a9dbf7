/*
 * Downloads the tool catalog by one of two routes, chosen by whether the settings carry a trusted
 * root. Without one, the body comes straight from the list's URL. With one, signed metadata is
 * refreshed first, through a store and a fetch function built here, and it then decides the
 * catalog's name, its size limit and whether its bytes pass. Both routes end in held, which
 * receives the refusal, status, trusted metadata or document. The ids of an accepted catalog are
 * written to the data folder as a by-product, and read back separately.
 */
#include "engine/fetch/catalog_fetch.h"

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <variant>

#include "engine/basics/data_folder.h"
#include "engine/files/file_ops.h"
#include "engine/words/signing_lines.h"
#include "text/plain_text.h"

namespace engine {

namespace {

// More than any catalog's ids take.
constexpr size_t max_known_bytes = size_t{1} << 20;
// More than any role's metadata the client accepts.
constexpr size_t max_metadata_bytes = size_t{16} << 20;

// Tools whose id is not a JSON string are left out: ids "a", 7 and "b" are stored as
// {"ids":["a","b"]}.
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

// A missing, oversized or malformed file gives an empty list, and entries that are not strings are
// skipped.
std::vector<std::string> known_tool_ids(const std::filesystem::path& data_dir) {
    std::vector<std::string> ids;
    try {
        const auto text = read_own_file(DataFolder(data_dir).known_tools(), max_known_bytes);
        if (text) {
            // The form written by remember_ids is just a list inside an object, so the depth limit
            // of 4 leaves room to spare.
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

namespace {

// The maker's metadata trusted so far, as files of the data folder; in memory alone without one.
tuf::Store metadata_store(const std::filesystem::path& data_dir,
                          std::map<std::string, std::string>& memory) {
    // The map belongs to load_tools_list and ends with that call, so without a data folder no
    // trusted metadata carries over to the next run.
    if (data_dir.empty()) {
        return tuf::memory_store(memory);
    }
    const std::filesystem::path folder = DataFolder(data_dir).signed_metadata();
    // The functions hold their own copy of folder, because they are called after this function has
    // returned. A failed read counts as nothing kept, but a failed write is passed on to the
    // caller.
    return {.read = [folder](const std::string& name) -> std::optional<std::string> {
                try {
                    return read_own_file(folder / name, max_metadata_bytes);
                } catch (const std::exception&) {
                    return std::nullopt;  // unreadable: as if none was kept
                }
            },
            .write = [folder](const std::string& name,
                              std::string_view bytes) { write_own_file(folder / name, bytes); },
            .remove =
                [folder](const std::string& name) {
                    try {
                        if (anything_at(folder / name)) {
                            delete_tree(folder / name);
                        }
                    } catch (const std::exception&) {
                    }
                }};
}

tuf::Fetch metadata_fetch(const ServerSettings& server) {
    // server is held by reference, so the returned function must not outlive it. StatusError and
    // TooLarge are caught ahead of http::Error, their base, which would otherwise take them both.
    return [&server](const std::string& name, uint64_t max_bytes) -> std::optional<std::string> {
        http::Options options = server.catalog_http;
        // The limit given for this one file replaces the one in the settings' options.
        options.max_body_bytes = max_bytes;
        try {
            return http::get(server.metadata_url + name, options);
        } catch (const http::StatusError& error) {
            // Static servers answer 403 for a file they do not have, as often as 404.
            if (error.status() == 404 || error.status() == 403) {
                // Absence is an answer, not a failure: a 404 returns nothing, while a 500 becomes
                // FetchFailed. A TUF client needs the difference, since it looks for newer root
                // versions until one is not there.
                return std::nullopt;
            }
            throw tuf::FetchFailed(error.what());
        } catch (const http::TooLarge& error) {
            throw tuf::FetchTooLarge(error.what());
        } catch (const http::Error& error) {
            throw tuf::FetchFailed(error.what());
        }
    };
}

// Holds the refusal, and says it in the loader's one line. Returns false, for the loader.
bool refuse(catalog::Catalog& held, const tuf::Failure& failure, std::ostream& diagnostics) {
    diagnostics << tool_list_refused_line(failure) << std::endl;
    held.set_refused(failure);
    return false;
}

// The catalog's bytes, as the server sends them. With signed_path, the download is bounded by its
// signed length, and one that passes it is refused as not the file signed.
std::optional<std::string> fetch_catalog(catalog::Catalog& held, const std::string& url,
                                         const http::Options& options, std::ostream& diagnostics,
                                         const std::string* signed_path = nullptr) {
    // An empty result means the diagnostic line has already been written, so the caller must not
    // add another.
    try {
        return http::get(url, options);
    } catch (const http::Error& error) {
        // Only with signed_path does the limit come from the signed length. Without it, the same
        // error is an ordinary download failure.
        if (signed_path && dynamic_cast<const http::TooLarge*>(&error)) {
            refuse(held, tuf::longer_than_signed(*signed_path, error.what()), diagnostics);
            return std::nullopt;
        }
        // A status is kept only when the server answered with one; a broken connection, for
        // example, leaves none in held.
        if (const auto* refused = dynamic_cast<const http::StatusError*>(&error)) {
            held.set_refused_status(refused->status());
        }
        diagnostics << "ERROR: Failed to download tool list JSON: "
                    << text::one_line_text(error.what()) << std::endl;
        return std::nullopt;
    }
}

tuf::Time now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

bool load_tools_list(catalog::Catalog& held, const ServerSettings& server,
                     std::ostream& diagnostics, const std::filesystem::path& data_dir) {
    try {
        std::optional<std::string> body;
        if (!server.trusted_root) {
            body = fetch_catalog(held, server.tools_list_url, server.catalog_http, diagnostics);
        } else {
            const std::string path(TOOLS_LIST_FILE);
            std::map<std::string, std::string> in_memory;
            // This has to come before the catalog's download, whose name and size limit are both
            // taken from the refreshed metadata.
            auto refreshed = tuf::refresh(*server.trusted_root, metadata_store(data_dir, in_memory),
                                          metadata_fetch(server), now());
            if (const auto* failure = std::get_if<tuf::Failure>(&refreshed)) {
                return refuse(held, *failure, diagnostics);
            }
            const auto trusted =
                std::make_shared<const tuf::Trusted>(std::get<tuf::Trusted>(refreshed));
            // Set before the download, so held keeps what was signed for the other files even if
            // fetching the catalog then fails.
            held.set_verified(trusted);
            http::Options options = server.catalog_http;
            options.max_body_bytes = tuf::download_bound(*trusted, path);
            body = fetch_catalog(held, server.tools_base_url + tuf::target_name(*trusted, path),
                                 options, diagnostics, &path);
            if (body) {
                // The body is checked before accept_document sees it, so bytes that fail are never
                // parsed as a catalog. The clock is read again because time has passed during the
                // download.
                if (auto failure = tuf::check_target(*trusted, path, *body, now())) {
                    return refuse(held, *failure, diagnostics);
                }
            }
        }
        if (!body) {
            return false;
        }
        const bool accepted = held.accept_document(*body, diagnostics);
        // A rejected document leaves the ids of the earlier catalog in place. remember_ids
        // swallows its own failures, so they can neither turn an accepted catalog into an error
        // nor cause a second diagnostic line.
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
