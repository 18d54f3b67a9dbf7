#pragma once

#include <vector>

#include "app/shared/app_context.h"
#include "catalog/catalog.h"
#include "catalog/json.h"

// versions, tools and status: what is there, as a table or JSON.
namespace cli {

using Context = bridge::AppContext;

int versions(const Context& context, bool json);
int tools(const Context& context, bool json);
int status(const Context& context, bool json);
// Reads every installed file and compares it with what was put in place; offline, changing
// nothing. 0 when all is intact, 1 when something differs.
int verify(const Context& context, const std::vector<int>& years,
           const std::vector<catalog::ToolId>& ids, bool json);

// How the maker's signatures stand for the download server's repository.
int repository(const Context& context, bool json);

// The years where a tool of the status has an update, as the window offers them for "Update".
std::vector<int> update_years(const catalog::Json& tool);

// The status as the window shows it, each tool with "update_available".
catalog::Json status_of(const catalog::Catalog& held, const Context& context);

// "completion-words years": the supported versions with a Plugins folder, and "installed";
// "completion-words tools": the ids of the last tool list seen and of the record, one a line,
// those only that a shell can take as one word. Never the network. Exit 0, or 2 for another
// argument.
int completion_words(const std::vector<std::string>& args);

}  // namespace cli
