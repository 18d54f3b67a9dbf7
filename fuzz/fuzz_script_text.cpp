// The script text of a call into the page: for any argument bytes, either pure ASCII that reads
// back to the very same arguments, or the encoding failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shared/script_text.h"
#include "catalog/json.h"
#include "tests/support/script_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Two arguments, split at the first NUL when there is one.
    const size_t split = input.find('\0');
    std::vector<std::string> arguments = {
        input.substr(0, split), split == std::string::npos ? "" : input.substr(split + 1)};
    std::string script;
    try {
        script = bridge::script_call("add_log_entry", arguments);
    } catch (const catalog::Json::type_error&) {
        return 0;  // not UTF-8: refused, as it must be
    }
    for (unsigned char c : script) {
        if (c >= 0x80) {
            std::abort();
        }
    }
    auto call = testing_support::parse_script_call(script);
    if (!call || call->function != "add_log_entry" || call->arguments != arguments) {
        std::abort();
    }
    return 0;
}
