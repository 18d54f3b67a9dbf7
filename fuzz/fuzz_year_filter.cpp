// The year filter on any JSON the page could send: for an array, the years that pass and no
// failure; for anything else, the one failure the batch expects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "app/shared/batch_call.h"
#include "catalog/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto document = catalog::Json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) {
        return 0;
    }
    try {
        const auto years = bridge::filter_years(document);
        if (!document.is_array() || years.size() > document.size()) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
        if (document.is_array()) {
            std::abort();
        }
    }
    return 0;
}
