#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/json.h"
#include "catalog/tool.h"
#include "engine/config/settings.h"
#include "engine/state/kept_versions.h"
#include "engine/state/manifests.h"

// What is installed where. The disk is the truth: a tool is installed in a version when all of
// its "plugins" names are there, partly installed when some are. The one thing the disk cannot
// tell, the installed version, comes from a small record the program keeps in the per-user data
// folder (installed.json), with the names the tool was installed under, so that a tool can be
// removed when the catalog is out of reach or no longer lists it. It is written when a version's
// change is made, updated on removal, always by
// writing beside it and renaming over it. A record that is missing or broken never stops
// anything: it counts as empty, and the next batch writes it anew.
namespace engine {

// Writes the record after a change was made, as one more step of the change: a test's step hook
// sees it as "record", and a run killed there leaves the record to the next run's recovery. What
// the hook throws is thrown again once the record is written. Worker threads, under the batch
// lock.
void note_in_record(const Settings& settings, const std::function<void()>& write);

// Notes that the tool is now installed in these years, at its catalog version. Never throws: the
// record is only a cache of what the disk holds. Worker threads, under the batch lock.
void record_installed(const Settings& settings, const catalog::Tool& tool,
                      const std::vector<int>& years);

// Notes that the tool is no longer installed in these years. Never throws. Worker threads, under
// the batch lock.
void record_removed(const Settings& settings, const catalog::ToolId& id,
                    const std::vector<int>& years);

// What a change of the tool in the year's Plugins folder does to the record, for its journal (see
// FolderChange::set_note): the year's line of the tool before the change, and after it (the tool
// given: its line; none: the line dropped). Null when the record cannot hold the tool. Worker
// threads, under the batch lock, before the change's journal is written.
catalog::Json record_note(const Settings& settings, const catalog::ToolId& id,
                          const catalog::Tool* tool, int year);

// The tool's line of the record in the year, as the record writes it; null when it has none.
// Never throws. Worker threads, under the batch lock.
catalog::Json recorded_line(const Settings& settings, const catalog::ToolId& id, int year);

// What putting the kept version back in the year does to the record, for the rollback's journal
// (see record_note): the tool's line becomes the kept version's, held from held_from (the version
// it replaces). Null when the record cannot hold the tool. Worker threads, under the batch lock.
catalog::Json rollback_note(const Settings& settings, const KeptVersion& kept, int year,
                            const catalog::Json& held_from);

// Brings the record to what the year's Plugins folder holds after a later run recovered a change
// with that note: its line after the change when the change was made, before it when it was
// undone or never began. A note of another year, or one this program does not write, changes
// nothing. Never throws. Worker threads, under the batch lock.
void apply_record_note(const Settings& settings, const catalog::Json& note, int year, bool made);

// A tool in one SketchUp version: whole or in part, at the version the record knows.
struct InstalledIn {
    enum class State { installed, partial };
    // The version kept there to roll back to.
    struct Kept {
        catalog::Json version;  // a text or a number
        std::string kept;       // when: "2026-12-17T10:20:00Z"
        uint64_t bytes = 0;
    };
    int year = 0;
    State state = State::installed;
    catalog::Json version;  // as the record has it, or null when it does not know
    std::optional<Kept> previous;
    catalog::Json held_from;  // while a rollback holds the tool back from that version; else null
    // Whether the record names the manifest of what was put in place (an older release's
    // installation is not yet verified), and where the files differ from it, by what is there
    // and each file's size (verify_installed reads them).
    bool verified = false;
    std::vector<FileDifference> changed{};
};

// What is installed of a tool, and where.
struct InstalledTool {
    catalog::Json id;
    catalog::Json name;
    catalog::Json version;           // the catalog's, or null
    std::optional<bool> in_catalog;  // whether the catalog lists it; none when none is held
    bool removable = true;           // a tool the catalog does not list: its names are known
    std::vector<InstalledIn> installed;
    std::vector<int> update_years;

    // Its place in that version, or nullptr.
    const InstalledIn* in(int year) const;
};

// How the files of a tool in one SketchUp version stand against their manifest.
struct Integrity {
    enum class State {
        intact,        // every file as it was put in place
        changed,       // files differ: modified, missing, added, or replaced by another kind
        not_verified,  // an older release installed it: no manifest to compare with
    };
    catalog::Json id;
    catalog::Json name;
    int year = 0;
    State state = State::intact;
    std::vector<FileDifference> differences;
};

// Reads every file of every installed tool (of ids and years, when given) and compares it with
// its manifest, changing nothing. Offline. Throws nothing for what the disk or the record holds:
// a version that cannot be read is changed. Any thread.
std::vector<Integrity> verify_installed(const Settings& settings, const std::vector<int>& years,
                                        const std::vector<catalog::ToolId>& ids);

// Deletes the manifests that no line of the record names (of changes undone, or of versions
// replaced since). Never throws. Worker threads, under the batch lock.
void sweep_unrecorded_manifests(const Settings& settings);

// The tool of that id in a listing, or nullptr.
const InstalledTool* find_installed(const std::vector<InstalledTool>& listing,
                                    const catalog::ToolId& id);

// For each tool of the catalog (or, without one, each tool the record knows) the supported
// versions where it is installed or partly installed, with the installed version when known, the
// version kept to roll back to, and the hold of a rollback (app/shared/installed_json.h gives the
// JSON the page and --json receive). `update_years` is the update rule, for the page and the
// command line alike: the versions that hold the whole tool at another version than the
// catalog's, unless a rollback holds the tool back from the catalog's version there or the
// catalog says the tool does not support that version (none for a tool the catalog does not
// list, or lists without a version). A tool without "plugins" names is taken from the record
// alone. A tool the catalog does not list is removable when the record kept the names it was
// installed with. Never throws for what the disk or the record holds. Any thread.
std::vector<InstalledTool> installed_tools(const catalog::Json& all_tools_data,
                                           const Settings& settings);

// Whether any of the tool's "plugins" names is there in the Plugins folder of any of the years.
// Never throws. Any thread.
bool holds_any_of(const Settings& settings, const catalog::Tool& tool,
                  const std::vector<int>& years);

// One installation batch of "Update all": tools whose updates are in the same versions.
struct UpdateBatch {
    std::vector<int> years;
    std::vector<catalog::ToolId> ids;
};

// "Update all" of a listing of installed_tools: every tool with an update, one batch for each
// set of versions, in the order the sets are first met (as the page runs them, one after the
// other). Any thread.
std::vector<UpdateBatch> update_batches(const std::vector<InstalledTool>& listing);

// The tools the record knows, the catalog's tools do not include, and the record kept the names
// of, as tools a removal can act on (of Origin::record: their names, version and "cleanup" as
// the record kept them). Never throws for what the record holds. Any thread.
std::vector<catalog::Tool> recorded_tools(const catalog::ToolList& listed,
                                          const Settings& settings);

}  // namespace engine
