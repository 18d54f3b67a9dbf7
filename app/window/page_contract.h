#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/api.h"
#include "catalog/json.h"

// The page contract, the program's side: the operations the page may call, by name. One table
// serves both for making the names callable and for answering the calls.
namespace bridge {

// The answer to one call of the page: exactly one of the two, once, from any thread.
struct PageReply {
    std::function<void(const catalog::Json& result)> resolve;
    std::function<void(const std::string& failure)> reject;
};

struct PageOperation {
    const char* name;
    // Takes the arguments the page passed, an array whose missing elements read as null, and
    // answers through the reply, at once or (for a call that waits for the catalog) later.
    void (*call)(Api& api, const catalog::Json& arguments, const PageReply& reply);
};

// Every operation the page may call, in the order in which they are made callable.
std::span<const PageOperation> page_operations();

// The kinds of batch as the page reads them (get_batch_kinds): [{"kind": "installation",
// "operation": "run_installation_from_js", "command": "install", "stem": "installation",
// "downloads": true}, ...], in the order of engine::BatchKind.
catalog::Json batch_kinds_json();

// Their names, in the same order.
std::vector<std::string> page_operation_names();

// Answers one call of the page: arguments_json is the JSON array of the arguments passed. The
// reply is rejected when the operation fails, the arguments are not a JSON array or no operation
// has that name. Never throws. Any thread.
void answer_page_call(Api& api, std::string_view name, std::string_view arguments_json,
                      const PageReply& reply);

// The most a message of the page may be: far more than any call of the page's needs (its largest
// is a list of tool ids), far less than could exhaust the memory or, nested, the stack.
inline constexpr size_t max_page_message_bytes = size_t{1} << 20;
inline constexpr int max_page_message_depth = 16;

// The same for a whole message of the page, {"name": NAME, "args": [...]} as the window receives
// it, read once. A message larger or deeper than the bounds above is refused unread: rejected,
// with a log line (Api::refuse_page_message). Never throws. Any thread.
void answer_page_message(Api& api, std::string_view message_json, const PageReply& reply);

}  // namespace bridge
