#include "app/window/page_contract.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "engine/words/batch_kinds.h"

namespace bridge {

catalog::Json batch_kinds_json() {
    catalog::Json kinds = catalog::Json::array();
    for (const engine::BatchKindRow& row : engine::batch_kinds) {
        kinds.push_back({{"kind", row.name},
                         {"operation", row.page_operation},
                         {"command", row.command},
                         {"stem", row.message_stem},
                         {"downloads", row.downloads}});
    }
    return kinds;
}

namespace {

using catalog::Json;

// The argument at index, or null when the page passed fewer.
const Json& argument(const Json& arguments, size_t index) {
    static const Json missing = nullptr;
    return index < arguments.size() ? arguments[index] : missing;
}

// Answers with what `make` gives, or with its failure's words.
template <typename Make>
void answer(const PageReply& reply, Make make) {
    Json result;
    try {
        result = make();
    } catch (const std::exception& error) {
        reply.reject(error.what());
        return;
    } catch (...) {
        reply.reject("an unknown failure");
        return;
    }
    reply.resolve(result);
}

// A batch of tools of one kind, started on a worker: run_installation_from_js(years, ids), ...
template <engine::BatchKind Kind>
void run_batch(Api& api, const Json& arguments, const PageReply& reply) {
    answer(reply, [&] {
        api.run_batch_from_js(Kind, argument(arguments, 0), argument(arguments, 1));
        return Json(nullptr);
    });
}
// Its operation, named by its kind's row.
template <engine::BatchKind Kind>
constexpr PageOperation batch_operation() {
    return {engine::kind_row(Kind).page_operation.data(), &run_batch<Kind>};
}

constexpr std::array operations = {
    batch_operation<engine::BatchKind::installation>(),
    batch_operation<engine::BatchKind::removal>(),
    batch_operation<engine::BatchKind::rollback>(),
    // Answered once the repair has ended, so that the page can read the versions again.
    PageOperation{engine::kind_row(engine::BatchKind::repair).page_operation.data(),
                  [](Api& api, const Json&, const PageReply& reply) {
                      api.repair_versions([reply](const Json& result) { reply.resolve(result); });
                  }},
    // Answered once every installed file has been read, so that the page can show what differs.
    PageOperation{"verify_installed",
                  [](Api& api, const Json&, const PageReply& reply) {
                      api.verify_installed([reply](const Json& result) { reply.resolve(result); });
                  }},
    PageOperation{"get_available_versions",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return api.get_available_versions(); });
                  }},
    // Answered once the catalog's load has ended, so that the page need not ask again.
    PageOperation{"get_available_tools",
                  [](Api& api, const Json&, const PageReply& reply) {
                      api.when_catalog_loaded([&api, reply] {
                          answer(reply, [&] { return api.get_available_tools(); });
                      });
                  }},
    PageOperation{"open_external_link",
                  [](Api& api, const Json& arguments, const PageReply& reply) {
                      answer(reply,
                             [&] { return Json(api.open_external_link(argument(arguments, 0))); });
                  }},
    PageOperation{"get_installed_tools",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return api.get_installed_tools(); });
                  }},
    PageOperation{"get_catalog_status",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return api.get_catalog_status(); });
                  }},
    // Loads the catalog again (Retry); answered with the new status once the load has ended.
    PageOperation{"reload_tools_list",
                  [](Api& api, const Json&, const PageReply& reply) {
                      api.reload_tools_list([&api, reply] {
                          answer(reply, [&] { return api.get_catalog_status(); });
                      });
                  }},
    PageOperation{"cancel_batch",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return Json(api.cancel_batch()); });
                  }},
    PageOperation{"get_running_sketchup",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return api.get_running_sketchup(); });
                  }},
    PageOperation{"open_log_folder",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return Json(api.open_log_folder()); });
                  }},
    // The language the page speaks, and the user's choice of it, kept for the next run.
    PageOperation{"get_language",
                  [](Api& api, const Json&, const PageReply& reply) {
                      answer(reply, [&] { return api.get_language(); });
                  }},
    PageOperation{"set_language",
                  [](Api& api, const Json& args, const PageReply& reply) {
                      answer(reply, [&] { return api.set_language(argument(args, 0)); });
                  }},
    // The kinds of batch, one row each: the page finds a kind's names and keys there.
    PageOperation{"get_batch_kinds",
                  [](Api&, const Json&, const PageReply& reply) {
                      answer(reply, [] { return batch_kinds_json(); });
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

namespace {

void answer(Api& api, std::string_view name, const Json& arguments, const PageReply& reply) {
    for (const PageOperation& operation : operations) {
        if (name == operation.name) {
            if (arguments.is_discarded() || !arguments.is_array()) {
                reply.reject("the arguments of " + std::string(name) + " are not a list");
                return;
            }
            try {
                operation.call(api, arguments, reply);
            } catch (const std::exception& error) {
                reply.reject(error.what());
            }
            return;
        }
    }
    reply.reject("no operation " + std::string(name));
}

// The page's text read within the bounds of a message; discarded when it is no JSON. Nothing
// when it was refused unread: then the refusal has been said and the call rejected.
std::optional<Json> read_bounded(Api& api, std::string_view text, const PageReply& reply) {
    // Checked before anything is built: a value is copied and printed by recursion as deep as it
    // nests.
    auto refuse = [&](const std::string& why) {
        api.refuse_page_message(why);
        reply.reject("the page's message " + why);
        return std::nullopt;
    };
    if (text.size() > max_page_message_bytes) {
        return refuse("is larger than " + std::to_string(max_page_message_bytes >> 20) + " MiB");
    }
    try {
        return catalog::parse_bounded(text, max_page_message_depth, catalog::Deeper::refuse);
    } catch (const Json::exception&) {
        return Json(Json::value_t::discarded);
    } catch (const std::exception&) {
        return refuse("is nested deeper than " + std::to_string(max_page_message_depth) +
                      " levels");
    }
}

}  // namespace

void answer_page_call(Api& api, std::string_view name, std::string_view arguments_json,
                      const PageReply& reply) {
    if (const auto arguments = read_bounded(api, arguments_json, reply)) {
        answer(api, name, *arguments, reply);
    }
}

void answer_page_message(Api& api, std::string_view message_json, const PageReply& reply) {
    const auto read = read_bounded(api, message_json, reply);
    if (!read) {
        return;
    }
    const Json& message = *read;
    const auto name = message.is_object() ? message.find("name") : message.end();
    if (message.is_discarded() || !message.is_object() || name == message.end() ||
        !name->is_string()) {
        reply.reject("the page's message names no operation");
        return;
    }
    const auto arguments = message.find("args");
    answer(api, name->get_ref<const std::string&>(),
           arguments == message.end() ? Json(Json::value_t::discarded) : *arguments, reply);
}

}  // namespace bridge
