// The catalog on any document: the document test, the tool summaries, the id map and the id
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
    try {
        const catalog::ToolsMap map(all);
        for (const catalog::Json& entry : all.at("tools")) {
            // Every member an entry may have, looked up and shown as the batches do.
            for (const char* member : {"id", "name", "version", "rbz_file"}) {
                if (auto found = entry.find(member); found != entry.end()) {
                    map.find(*found);
                    catalog::display_text(*found);
                }
            }
            for (const char* list : {"plugins", "data_docs"}) {
                try {
                    for (const catalog::Json& name : catalog::cleanup_list(entry, list)) {
                        catalog::is_valid_cleanup_name(name);
                        catalog::display_text(name);
                    }
                } catch (const std::runtime_error&) {
                }
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
