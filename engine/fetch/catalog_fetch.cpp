/*
 * Downloads the catalog and passes its text to the holder, which decides whether to accept it.
 * Failures end as a diagnostic line and false, not as an exception.
 */
#include "engine/fetch/catalog_fetch.h"

#include <exception>

#include "text/plain_text.h"

namespace engine {

bool load_tools_list(catalog::Catalog& held, const std::string& tools_list_url,
                     const http::Options& options, std::ostream& diagnostics) {
    try {
        std::string body;
        try {
            body = http::get(tools_list_url, options);
        } catch (const http::Error& error) {
            // Only a server's refusal has a status to keep; after other transfer failures the
            // holder is left as it was.
            if (const auto* refused = dynamic_cast<const http::StatusError*>(&error)) {
                held.set_refused_status(refused->status());
            }
            diagnostics << "ERROR: Failed to download tool list JSON: "
                        << text::one_line_text(error.what()) << std::endl;
            return false;
        }
        return held.accept_document(body, diagnostics);
    } catch (const std::exception& error) {
        // Also covers what accept_document throws; the message is put on one line, so the
        // diagnostic stays a single line.
        diagnostics << "ERROR: Unexpected error loading tools list: "
                    << text::one_line_text(error.what()) << std::endl;
        return false;
    }
}

}  // namespace engine
