#pragma once

#include <optional>
#include <string>

#include "app/cli/arguments.h"
#include "app/cli/output.h"
#include "app/shared/app_context.h"
#include "catalog/json.h"
#include "engine/batches/batches.h"

// install, uninstall, rollback and upgrade: batches of the engine, run as the window's worker runs
// them.
namespace cli {

using Context = bridge::AppContext;

// Loads the catalog (a rollback needs none), checks the ids against it (and for a removal or a
// rollback the record's), and runs one batch. A rollback with --dry-run says what each version
// would go back to, and changes nothing.
int batch(const Context& context, engine::BatchKind kind, const catalog::Json& years,
          const catalog::Json& tools, const Output& output);

// Updates every tool that has an update, each in the versions that hold another version of it,
// one batch for each set of versions as the window's "Update all" does. Stops at a cancel.
// With --dry-run, says what would change and changes nothing: one line a tool, or with --json
// the summary with the versions it would update.
int upgrade(const Context& context, const Output& output);

// Finishes or undoes what earlier runs left unfinished, in the versions of --years or in all, as
// the window's Repair does: 0 when no version needs attention afterwards, 1 otherwise.
int repair(const Context& context, const Invocation& invocation);

// The supported versions whose Plugins folder is there: what "--years installed" names.
catalog::Json versions_with_plugins(const Context& context);

// The usage error for the first version chosen that has no Plugins folder (nothing can be
// installed there or removed from there); nothing when every one has it.
std::optional<std::string> without_plugins(const Context& context, const catalog::Json& years);

}  // namespace cli
