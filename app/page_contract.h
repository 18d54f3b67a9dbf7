#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"
#include "catalog/json.h"

// The page contract, the program's side: the operations the page may call, by name. One table
// serves both for making the names callable and for answering the calls.
namespace bridge {

struct PageOperation {
    const char* name;
    // Takes the arguments the page passed, an array whose missing elements read as null, and
    // gives the result the page receives.
    catalog::Json (*call)(Api& api, const catalog::Json& arguments);
};

// Every operation the page may call, in the order in which they are made callable.
std::span<const PageOperation> page_operations();

// Their names, in the same order.
std::vector<std::string> page_operation_names();

// Answers one call of the page: arguments_json is the JSON array of the arguments passed. Returns
// the result as JSON text. Throws std::exception when the operation fails, the arguments are not
// a JSON array or no operation has that name; the page's call then ends in failure. Any thread.
std::string answer_page_call(Api& api, std::string_view name, std::string_view arguments_json);

}  // namespace bridge
