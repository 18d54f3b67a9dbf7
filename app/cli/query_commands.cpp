/*
 * Prints what is known of the SketchUp versions, the installed tools and the tool list, as a table
 * or as JSON, and turns the answer into an exit status. status, tools and repository each fill a
 * catalog of their own with load_tools_list before they read from it, and go on with an empty one
 * when nothing was loaded. Results go to standard output and remarks beside them to standard
 * error, so that a script can parse the JSON. The engine's installed state passes through
 * status_of, which adds what the catalog knows before status prints it.
 */
#include "app/cli/query_commands.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/output.h"
#include "app/shared/installed_json.h"
#include "app/shared/signing_json.h"
#include "engine/batches/batch_guard.h"
#include "engine/fetch/catalog_fetch.h"
#include "engine/files/file_ops.h"
#include "engine/state/installed_state.h"
#include "locations/locations.h"
#include "platform/utf8_path.h"
#include "text/plain_text.h"

namespace cli {

// A tool without "update_years" gives an empty list, which status_of takes as no update and status
// shows as a blank cell. An entry that is no number makes get throw.
std::vector<int> update_years(const catalog::Json& tool) {
    std::vector<int> years;
    for (const catalog::Json& year : tool.value("update_years", catalog::Json::array())) {
        years.push_back(year.get<int>());
    }
    return years;
}

// The list is built and read whole before anything is printed, so a failure there leaves standard
// output empty and shows as one line on standard error and status 1.
int versions(const Context& context, bool json) {
    try {
        auto list = locations::get_available_versions(context.where);
        // Changes the list in place, so it has to come before the JSON branch for both forms to
        // show the marks.
        engine::mark_unfinished_versions(list, context.where);
        if (json) {
            std::cout << list.dump() << '\n';
            return 0;
        }
        std::vector<std::vector<std::string>> rows = {{"Version", "SketchUp", "Plugins folder"}};
        for (const catalog::Json& version : list) {
            // get<bool> throws on anything but a JSON boolean, and the catch below turns that into
            // status 1. The folder's path is read only where plugins_found is true.
            rows.push_back({text_of(version["year"]),
                            version["is_installed"].get<bool>() ? "installed" : "not installed",
                            version["plugins_found"].get<bool>()
                                ? text_of(version["plugins_folder"])
                                : "none yet"});
        }
        print_table(rows);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: the version list failed: " << error.what() << '\n';
        return 1;
    }
}

// Also works on an empty catalog: the installed tools are still listed, with "catalog_loaded"
// false.
catalog::Json status_of(const catalog::Catalog& held, const Context& context) {
    catalog::Json tools = bridge::installed_json(
        engine::installed_tools(held.all_tools_data(), context.engine_settings()));
    for (catalog::Json& tool : tools) {
        tool["update_available"] = !update_years(tool).empty();
        tool["catalog_loaded"] = !held.empty();
        // What the tool list says of it besides (release notes, size, versions, homepage).
        if (const catalog::Tool* listed = held.tools().find(catalog::ToolId(tool.at("id")))) {
            // update overwrites keys of the same name, so the catalog's details win over the
            // installed state and over the two keys set just above. A tool the catalog does not
            // list keeps what it has.
            tool.update(listed->details().json());
        }
    }
    return tools;
}

int verify(const Context& context, const std::vector<int>& years,
           const std::vector<catalog::ToolId>& ids, bool json) {
    using State = engine::Integrity::State;
    const std::vector<engine::Integrity> found =
        engine::verify_installed(context.engine_settings(), years, ids);
    // Only State::changed counts against the result, so a tool that is not_verified leaves the
    // exit status at 0. With nothing found none_of is true, which gives 0 as well. This is settled
    // before printing, so that JSON and text end with the same status.
    const bool intact = std::ranges::none_of(found, [](const engine::Integrity& integrity) {
        return integrity.state == State::changed;
    });
    if (json) {
        std::cout << bridge::integrity_json(found).dump() << '\n';
        return intact ? 0 : 1;
    }
    for (const engine::Integrity& integrity : found) {
        // The id stands in for a tool whose name is null.
        const std::string where =
            (integrity.name.is_null() ? text_of(integrity.id) : text_of(integrity.name)) +
            " in SketchUp " + std::to_string(integrity.year);
        if (integrity.state == State::intact) {
            std::cout << text::one_line_text("\u2611\ufe0f " + where + " is intact.") << '\n';
        } else if (integrity.state == State::not_verified) {
            std::cout << text::one_line_text("\u2139\ufe0f " + where +
                                             " is not yet verified: an earlier release installed "
                                             "it; its next installation records its files.")
                      << '\n';
        } else {
            const size_t count = integrity.differences.size();
            std::cout << text::one_line_text("\u274c " + where + ": " + std::to_string(count) +
                                             (count == 1 ? " file differs" : " files differ") +
                                             " from what was installed:")
                      << '\n';
            for (const engine::FileDifference& difference : integrity.differences) {
                std::cout << "   "
                          << text::one_line_text(
                                 std::string(bridge::difference_name(difference.kind)) + ": " +
                                 difference.path)
                          << '\n';
            }
        }
    }
    if (found.empty()) {
        std::cout << "No tool is installed.\n";
    } else if (intact) {
        std::cout << "\u2611\ufe0f Every installed tool is intact.\n";
    } else {
        std::cout << "\"kelvora-tools repair\" puts back what was installed.\n";
    }
    return intact ? 0 : 1;
}

// Has no try block, unlike versions and tools: an exception from the engine or from reading the
// JSON goes on to the caller.
int status(const Context& context, bool json) {
    catalog::Catalog held;
    // Standard output carries only the result, so the loader's line goes to standard error.
    engine::load_tools_list(held, context.server, std::cerr, context.where.appdata_kelvora_dir);
    // Whether the maker's signatures vouch for what is offered (a refusal was the loader's line).
    const catalog::Json signing = bridge::signing_json(held);
    if (signing["state"] != "refused") {
        std::cerr << signing["line"].get<std::string>() << '\n';
    }
    print_dropped(held);
    print_manager_update(held);
    const catalog::Json tools = status_of(held, context);
    if (json) {
        std::cout << tools.dump() << '\n';
    } else {
        std::vector<std::vector<std::string>> rows = {
            {"Id", "Name", "Catalog", "Installed", "Update"}};
        // Summed only while the table is built; a reader of the JSON finds the same "bytes" under
        // each "previous".
        uint64_t kept_bytes = 0;
        for (const catalog::Json& tool : tools) {
            std::string installed;
            for (const catalog::Json& where : tool["installed"]) {
                // On a const JSON value, operator[] requires the key to be there. The optional
                // keys "held_from" and "previous" are therefore tested with contains before they
                // are read.
                const catalog::Json& version = where["version"];
                std::vector<std::string> notes;
                if (where["state"] == "partial") {
                    notes.emplace_back("in part");
                }
                if (where.contains("held_from")) {
                    notes.push_back("rolled back from v" + text_of(where["held_from"]));
                }
                if (where.contains("previous")) {
                    const catalog::Json& previous = where["previous"];
                    // The fallback's type also sets the type returned: a plain 0 would read the
                    // size as an int and cut a large one short.
                    kept_bytes += previous.value("bytes", uint64_t{0});
                    notes.push_back("v" + text_of(previous["version"]) + " kept, " +
                                    text::size_text(previous.value("bytes", uint64_t{0})));
                }
                // Joins the notes inside one pair of brackets. For version 2.0 in 2024, held in
                // part, with 1.9 kept, the first note opens with " (" and the second follows "; ",
                // so the cell reads "2024 v2.0 (in part; v1.9 kept, SIZE)". Without notes no
                // bracket is opened, and so none is closed.
                std::string noted;
                for (const std::string& note : notes) {
                    noted += (noted.empty() ? " (" : "; ") + note;
                }
                installed += (installed.empty() ? "" : ", ") + text_of(where["year"]) + " " +
                             (version.is_null() ? "version unknown" : "v" + text_of(version)) +
                             (noted.empty() ? "" : noted + ")");
            }
            std::string update;
            // Years 2024 and 2025 give "available in 2024, 2025".
            for (int year : update_years(tool)) {
                update += (update.empty() ? "available in " : ", ") + std::to_string(year);
            }
            // "in_catalog" has three values: null is shown as "not checked", which is kept apart
            // from false, a tool that is not listed. The null test must come first, since
            // get<bool> throws on null.
            rows.push_back({text_of(tool["id"]), text_of(tool["name"]),
                            tool["in_catalog"].is_null()     ? "not checked"
                            : tool["in_catalog"].get<bool>() ? "v" + text_of(tool["version"])
                                                             : "not listed",
                            installed.empty() ? "not installed" : installed, update});
        }
        print_table(rows);
        if (kept_bytes > 0) {
            std::cout << "The versions kept to roll back to take " << text::size_text(kept_bytes)
                      << ".\n";
        }
    }
    // Runs for both forms; on standard error it leaves the JSON whole.
    for (const auto& unfinished : engine::unfinished_versions(context.where)) {
        std::cerr << "SketchUp " << unfinished.year
                  << " needs attention: an earlier run left an unfinished change in "
                  << platform::utf8_of(unfinished.staging)
                  << "; \"kelvora-tools repair\" puts it back (so does the next installation or "
                     "removal).\n";
    }
    // What is installed is printed all the same (from the disk and the record), but without a
    // catalog nothing can say whether it is up to date.
    return held.empty() ? 1 : 0;
}

int tools(const Context& context, bool json) {
    catalog::Catalog held;
    // Standard output carries only the result, so the loader's line goes to standard error.
    engine::load_tools_list(held, context.server, std::cerr, context.where.appdata_kelvora_dir);
    print_dropped(held);
    try {
        // Reading the loaded document may throw, which ends in status 1. The loading itself is
        // outside this try.
        const catalog::Json tools = catalog::get_available_tools(held.all_tools_data());
        if (json) {
            std::cout << tools.dump() << '\n';
        } else {
            std::vector<std::vector<std::string>> rows = {{"Id", "Name", "Version", "Free"}};
            for (const catalog::Json& tool : tools) {
                rows.push_back({text_of(tool["id"]), text_of(tool["name"]),
                                text_of(tool["version"]),
                                tool.value("is_free", false) ? "free" : ""});
            }
            print_table(rows);
        }
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: the tool list failed: " << error.what() << '\n';
        return 1;
    }
    // Without a catalog the status is 1 even when an empty table or list was printed.
    return held.empty() ? 1 : 0;
}

int repository(const Context& context, bool json) {
    catalog::Catalog held;
    // Takes the loader's line and is not printed, so the signing result is the only answer given
    // here.
    std::ostringstream line;
    engine::load_tools_list(held, context.server, line, context.where.appdata_kelvora_dir);
    const catalog::Json signing = bridge::signing_json(held);
    if (json) {
        std::cout << signing.dump() << '\n';
    } else {
        std::cout << signing["line"].get<std::string>() << '\n';
    }
    // Only a refusal fails. A script that must tell the other states apart has to read "state"
    // from the JSON.
    return signing["state"] == "refused" ? 1 : 0;
}

// args[0] is the command word itself, so a proper call has exactly two entries. A wrong one
// returns 2 without a message.
int completion_words(const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[1] != "years" && args[1] != "tools")) {
        return 2;
    }
    Context context;
    try {
        context = bridge::context_from_environment(locations::process_environment());
    } catch (const std::exception&) {
        return 0;  // no words to offer
    }
    std::vector<std::string> words;
    if (args[1] == "years") {
        // Offered first, even when no version has a Plugins folder.
        words.emplace_back("installed");
        for (int year : context.where.sketchup_versions) {
            if (engine::folder_exists(locations::get_sketchup_plugins_path(context.where, year))) {
                words.push_back(std::to_string(year));
            }
        }
    } else {
        words = engine::known_tool_ids(context.where.appdata_kelvora_dir);
        try {
            // Adds the tools of the installed record to those of the last list. The null catalog
            // means that no list has to be loaded. If this throws, the ids gathered so far are
            // still offered.
            for (const engine::InstalledTool& tool :
                 engine::installed_tools(catalog::Json(), context.engine_settings())) {
                // An id that is not a string cannot be completed as a word and is passed over.
                if (tool.id.is_string()) {
                    words.push_back(tool.id.get<std::string>());
                }
            }
        } catch (const std::exception&) {
        }
        // std::unique removes only neighbours that are equal, so the sort must come first: b, a, b
        // becomes a, b, b and then a, b.
        std::ranges::sort(words);
        words.erase(std::unique(words.begin(), words.end()), words.end());
    }
    for (const std::string& word : words) {
        // Only what a shell takes as one plain word is offered.
        const bool plain = !word.empty() && std::ranges::all_of(word, [](unsigned char c) {
            // c is an unsigned char because isalnum is undefined for the negative values a plain
            // char may hold.
            return std::isalnum(c) || c == '_' || c == '-' || c == '.';
        });
        // A word with any other character is left out whole, not quoted: "my tool" fails at its
        // space. The empty word needs its own test above, since all_of is true for it.
        if (plain) {
            std::cout << word << '\n';
        }
    }
    return 0;
}

}  // namespace cli
