/*
 * Runs an installation or a removal of the chosen tools for the chosen years, from the JSON lists
 * sent to the closing dialog. Both batches go the same way: filter the years, refuse an empty
 * catalog, look each id up in the map, act on the tool and count it, then compare that count with
 * the number of ids sent. An unknown id costs only itself, while a standard exception inside the
 * loop ends the batch with the critical dialog. Lines and dialogs leave through the host alone.
 */
#include "engine/batches.h"

#include <stdexcept>

#include "catalog/cleanup_names.h"
#include "engine/cleanup_pass.h"
#include "engine/data_package.h"
#include "engine/install_tool.h"
#include "engine/uninstall_tool.h"
#include "locations/digits.h"

namespace engine {

namespace {

using catalog::Json;

const char* const no_catalog =
    "Could not load tool list from the Internet. Please check your connection.";
const char* const critical_message = "A critical error occurred. See log for details.";
const std::string separator(34, '=');

// Gives back the caller's own value, so the check can stand inside a loop header or a size call.
// The throw lands in the batch's catch and becomes its critical error. Broken UTF-8 in the value
// is replaced, since a strict dump would throw about that instead of naming the list.
const Json& require_array(const Json& value, const char* what) {
    if (!value.is_array()) {
        throw std::runtime_error(std::string("the ") + what + " sent are not a list: " +
                                 value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    return value;
}

std::string joined(const std::vector<int>& years) {
    std::string text;
    for (size_t i = 0; i < years.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(years[i]);
    }
    return text;
}

void opening_lines(const BatchHost& host, const char* heading, const std::vector<int>& years) {
    host.send_log(heading, "info");
    host.send_log("Selected SketchUp Versions: " + joined(years), "info");
}

// Equal counts decide the ending, so 0 of 0 is complete. The dialog is asked for last, after the
// closing separator.
void summary(const BatchHost& host, int success, int total, const char* done_line,
             const std::string& warning_line, const char* complete_title,
             const std::string& complete_message, const char* warning_title,
             const std::string& warning_message) {
    host.send_log("\n" + separator, "info");
    if (success == total) {
        host.send_log(done_line, "success");
        host.send_log(separator, "info");
        host.reset_gui(complete_title, complete_message);
    } else {
        host.send_log(warning_line, "error");
        host.send_log(separator, "info");
        host.reset_gui(warning_title, warning_message);
    }
}

}  // namespace

// Reads texts and whole numbers the same way, as text, and drops other elements without an error:
// ["2024", 2025, -1, 2024.5, "x"] gives 2024 and 2025.
std::vector<int> filter_years(const Json& years_js) {
    std::vector<int> years;
    for (const Json& element : require_array(years_js, "SketchUp versions")) {
        std::string text;
        if (element.is_string()) {
            text = element.get<std::string>();
        } else if (element.is_number_integer()) {
            // Negative numbers keep their sign here and fail the digit test below.
            text = element.dump();
        } else {
            continue;  // fractions, exponents, true, false, null, lists and objects
        }
        if (auto year = locations::decimal_digits_value(text)) {
            years.push_back(*year);
        }
    }
    return years;
}

std::string id_text(const Json& id) {
    return catalog::display_text(id);
}

void run_installation_batch(const Json& selected_versions_js, const Json& selected_tools_js,
                            const catalog::Catalog& catalog, const Settings& settings,
                            const BatchHost& host) {
    // Declared outside the try so that final_step can use it on both ways out. It is empty until
    // the data package step, so a batch that fails earlier has nothing to remove.
    std::filesystem::path temp_data_dir;
    auto final_step = [&] {
        if (!temp_data_dir.empty() && folder_exists(temp_data_dir)) {
            _remove_data_temp_dir(host.send_log, temp_data_dir);
        }
    };
    int success_count = 0;
    int total_count = 0;
    try {
        // Comes before the catalog test, so years that are not a list end in the critical dialog
        // even when the catalog is empty.
        const std::vector<int> selected_versions = filter_years(selected_versions_js);
        if (catalog.empty()) {
            host.reset_gui("Installation Error", no_catalog);
            return;
        }
        const catalog::ToolsMap all_tools_map(catalog.all_tools_data());
        // Counts the ids sent, not the tools found: with 3 ids, one of them unknown and the other
        // two installed, the summary gets 2 and 3 and warns.
        total_count = static_cast<int>(require_array(selected_tools_js, "tool ids").size());
        opening_lines(host, "\n--- Starting Installation Process ---", selected_versions);
        // The shared data is handled once, ahead of all the tools, and only when the chosen ids
        // call for it. It adds nothing to either count.
        if (needs_data_docs_update(selected_tools_js, all_tools_map)) {
            _install_data_package(host.send_log, temp_data_dir, settings);
        }
        host.send_log("\n--- Starting Plugins Installation ---", "info");
        for (const Json& id : selected_tools_js) {
            const Json* tool = all_tools_map.find(id);
            if (!tool) {
                host.send_log(
                    "\u274c ERROR: Tool ID '" + id_text(id) + "' not found in online list.",
                    "error");
                continue;
            }
            if (install_single_tool(*tool, selected_versions, host.send_log, settings)) {
                ++success_count;
            } else {
                host.send_log("\u274c Installation FAILED for " +
                                  catalog::display_text(tool->at("name")) + ".",
                              "error");
            }
        }
    } catch (const std::exception& error) {
        host.send_log(
            std::string("\u274c CRITICAL ERROR in main installation thread: ") + error.what(),
            "error");
        host.reset_gui("Installation Error", critical_message);
        // Here the clean-up follows the dialog, while on the normal way it precedes the summary.
        // It is needed in both places because this branch returns.
        final_step();
        return;
    }
    final_step();
    const std::string s = std::to_string(success_count);
    const std::string t = std::to_string(total_count);
    summary(host, success_count, total_count, "\u2705 ALL INSTALLATIONS COMPLETE!",
            "\u26a0\ufe0f Installation finished with " + s + "/" + t + " tools installed.",
            "Installation Complete", "Successfully installed " + s + " tool(s).",
            "Installation Warning",
            "Finished with errors. Installed " + s + " of " + t +
                " tool(s). Check the log for details.");
}

void run_uninstallation_batch(const Json& selected_versions_js, const Json& selected_tools_js,
                              const catalog::Catalog& catalog, const Settings& settings,
                              const BatchHost& host) {
    int success_count = 0;
    int total_count = 0;
    try {
        const std::vector<int> selected_versions = filter_years(selected_versions_js);
        if (catalog.empty()) {
            host.reset_gui("Uninstallation Error", no_catalog);
            return;
        }
        const catalog::ToolsMap all_tools_map(catalog.all_tools_data());
        total_count = static_cast<int>(require_array(selected_tools_js, "tool ids").size());
        opening_lines(host, "\n--- Starting Uninstallation Process ---", selected_versions);
        for (const Json& id : selected_tools_js) {
            const Json* tool = all_tools_map.find(id);
            if (!tool) {
                host.send_log(
                    "\u274c ERROR: Tool ID '" + id_text(id) + "' not found in online list.",
                    "error");
                continue;
            }
            _uninstall_plugin_and_data_logic(*tool, selected_versions, host.send_log, settings);
            // Reached whenever the call above returns, so in a batch that gets to its summary only
            // unknown ids keep this count below the total. A throw skips it and goes to the catch.
            ++success_count;
        }
    } catch (const std::exception& error) {
        host.send_log(
            std::string("\u274c CRITICAL ERROR in main uninstallation thread: ") + error.what(),
            "error");
        host.reset_gui("Uninstallation Error", critical_message);
        // Without this return the summary below would ask for a second dialog.
        return;
    }
    const std::string s = std::to_string(success_count);
    const std::string t = std::to_string(total_count);
    // Both pairs of title and message are built here and summary picks one: 3 counted of 4 sent
    // takes the warning pair, 4 of 4 the complete one.
    summary(host, success_count, total_count, "\u2705 ALL UNINSTALLATIONS COMPLETE!",
            "\u26a0\ufe0f Uninstallation finished with " + s + "/" + t + " tools uninstalled.",
            "Uninstallation Complete", "Successfully uninstalled " + s + " tool(s).",
            "Uninstallation Warning",
            "Finished with errors. Uninstalled " + s + " of " + t +
                " tool(s). Check the log for details.");
}

}  // namespace engine
