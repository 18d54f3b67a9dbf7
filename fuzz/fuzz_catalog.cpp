// The catalog on any document: the document test, the tool summaries, the tools and the id
// lookups give a result or a handled failure, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/cleanup_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    catalog::Catalog held;
    std::ostringstream diagnostics;
    if (!held.accept_document(std::string_view(reinterpret_cast<const char*>(data), size),
                              diagnostics)) {
        return 0;
    }
    const catalog::Json& all = held.all_tools_data();
    try {
        catalog::get_available_tools(all).dump();
    } catch (const std::runtime_error&) {
    }
    // Every tool the batches could meet, each member read and shown as they read and show it.
    for (const catalog::Tool& tool : held.tools().tools()) {
        held.tools().find(tool.id());
        tool.id().text();
        tool.name_or_unnamed();
        catalog::display_text(tool.version_value());
        if (tool.archive_is_text()) {
            tool.archive();
        }
        if (tool.has_cleanup()) {
            for (const auto* list : {&tool.plugins(), &tool.data_docs()}) {
                for (const catalog::Json& name : *list) {
                    catalog::is_valid_cleanup_name(name);
                    catalog::display_text(name);
                }
            }
        }
    }
    return 0;
}
