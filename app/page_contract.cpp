/*
 * Turns a call from the page, an operation name with its arguments as JSON text, into a call of
 * Api and gives the result back as JSON text. The operations array drives both sides:
 * page_operation_names hands out its names, and answer_page_call searches it from the top for the
 * name it was given.
 */
#include "app/page_contract.h"

#include <array>
#include <stdexcept>

namespace bridge {

namespace {

using catalog::Json;

// The argument at index, or null when the page passed fewer.
const Json& argument(const Json& arguments, size_t index) {
    // Static because a reference to it is returned: a local value would be gone before the caller
    // reads it. With one argument passed, index 1 gives this null instead of reading past the end
    // of the array.
    static const Json missing = nullptr;
    return index < arguments.size() ? arguments[index] : missing;
}

constexpr std::array operations = {
    PageOperation{"run_installation_from_js",
                  [](Api& api, const Json& arguments) {
                      api.run_installation_from_js(argument(arguments, 0), argument(arguments, 1));
                      return Json(nullptr);
                  }},
    PageOperation{"run_uninstallation_from_js",
                  [](Api& api, const Json& arguments) {
                      api.run_uninstallation_from_js(argument(arguments, 0),
                                                     argument(arguments, 1));
                      return Json(nullptr);
                  }},
    PageOperation{"get_available_versions",
                  [](Api& api, const Json&) { return api.get_available_versions(); }},
    PageOperation{"get_available_tools",
                  [](Api& api, const Json&) { return api.get_available_tools(); }},
    PageOperation{"open_external_link",
                  [](Api& api, const Json& arguments) {
                      return Json(api.open_external_link(argument(arguments, 0)));
                  }},
};

}  // namespace

std::span<const PageOperation> page_operations() {
    return operations;
}

std::vector<std::string> page_operation_names() {
    std::vector<std::string> names;
    for (const PageOperation& operation : operations) {
        names.emplace_back(operation.name);
    }
    return names;
}

std::string answer_page_call(Api& api, std::string_view name, std::string_view arguments_json) {
    for (const PageOperation& operation : operations) {
        if (name == operation.name) {
            // Parsed only once the name has matched, so an unknown name is reported as such even
            // when its arguments are not valid JSON.
            const Json arguments = Json::parse(arguments_json);
            if (!arguments.is_array()) {
                throw std::invalid_argument("the arguments of " + std::string(name) +
                                            " are not a list");
            }
            return operation.call(api, arguments).dump();
        }
    }
    throw std::invalid_argument("no operation " + std::string(name));
}

}  // namespace bridge
