/*
 * Installs one tool: checks its entry, downloads and unpacks the archive into a temporary folder,
 * deletes the old items named in the entry, then copies the unpacked ones into the Plugins folder
 * of each chosen version. Deletion waits until extraction has succeeded, so a failed download
 * leaves the old plugins in place. Failures inside these steps are logged and turned into a false
 * result, and the temporary folder is removed on either outcome.
 */
#include "engine/install_tool.h"

#include <algorithm>

#include "catalog/cleanup_names.h"
#include "engine/archive.h"
#include "engine/cleanup_pass.h"
#include "engine/file_ops.h"

namespace engine {

namespace {

using catalog::Json;

// The reference points into tool_data and is good only while that lives. A member that is present
// but null passes; only an absent one throws.
const Json& required_member(const Json& tool_data, const char* member) {
    auto found = tool_data.find(member);
    if (found == tool_data.end()) {
        throw std::runtime_error(std::string("the tool entry has no \"") + member + "\"");
    }
    return *found;
}

// Matches the whole name exactly, case included; entries that are not text are passed over.
bool is_named_in(const std::vector<Json>& data_docs, const std::string& item) {
    return std::ranges::any_of(data_docs, [&](const Json& name) {
        return name.is_string() && name.get_ref<const std::string&>() == item;
    });
}

// Counted per item and version: three items going into two existing folders give six in total.
struct CopyCounts {
    int copied = 0;
    int failed = 0;
};

// Copies every unpacked top-level item into each chosen Plugins folder.
CopyCounts copy_pass(const std::filesystem::path& temp_dir, const std::vector<Json>& data_docs,
                     const std::vector<int>& selected_versions, const LogFunc& log_func,
                     const Settings& settings) {
    log_func("\u27a1\ufe0f Copying new Plugins...", LogType::info);
    // Listed once before the loop, so every version is offered the same items.
    std::vector<std::string> items_to_copy;
    for (const auto& entry : std::filesystem::directory_iterator(temp_dir)) {
        items_to_copy.push_back(entry.path().filename().string());
    }
    CopyCounts counts;
    for (int year : selected_versions) {
        const auto plugins = locations::get_sketchup_plugins_path(settings.where, year);
        // A version without a Plugins folder adds to neither count, so it does not make the
        // install fail.
        if (!folder_exists(plugins)) {
            continue;
        }
        for (const std::string& item : items_to_copy) {
            // Items named in "data_docs" are not copied, so whatever the Plugins folder holds
            // under that name is left as it is here.
            if (is_named_in(data_docs, item)) {
                continue;
            }
            const auto source = temp_dir / item;
            const auto destination = plugins / item;
            // Caught per item, so one failure does not keep the remaining items and versions from
            // being tried.
            try {
                if (std::filesystem::is_directory(source)) {
                    // The old folder goes first, so that none of its files mix with the new ones.
                    // If deleting it throws, the copy is not attempted and the item counts as
                    // failed.
                    if (anything_at(destination)) {
                        delete_tree(destination);
                    }
                    copy_tree(source, destination);
                } else {
                    copy_file_with_times(source, destination);
                }
                ++counts.copied;
            } catch (const std::exception& error) {
                ++counts.failed;
                log_func("\u274c PLUGIN COPY ERROR (" + std::to_string(year) + ") " + item + ": " +
                             error.what(),
                         LogType::error);
            }
        }
    }
    return counts;
}

}  // namespace

bool install_single_tool(const Json& tool_data, const std::vector<int>& selected_versions,
                         const LogFunc& log_func, const Settings& settings) {
    auto rbz = tool_data.find("rbz_file");
    // Absent, null and empty are all reported as missing. Another type, such as the number 5, gets
    // past this test and throws further down.
    if (rbz == tool_data.end() || rbz->is_null() ||
        (rbz->is_string() && rbz->get_ref<const std::string&>().empty())) {
        auto name = tool_data.find("name");
        log_func(
            "\u274c ERROR: Missing 'rbz_file' field for tool " +
                (name == tool_data.end() ? std::string("(unnamed)") : catalog::display_text(*name)),
            LogType::error);
        return false;
    }
    // These checks stand outside the try block, so their exceptions reach the caller; no temporary
    // folder exists yet that would need removing.
    const std::string name = catalog::display_text(required_member(tool_data, "name"));
    const std::string version = catalog::display_text(required_member(tool_data, "version"));
    if (!rbz->is_string()) {
        throw std::runtime_error("the tool entry's \"rbz_file\" is not a text: " + rbz->dump());
    }
    const std::string file = rbz->get<std::string>();
    log_func("\n--- Installing " + name + " (v" + version + ") ---", LogType::info);

    // Declared outside the try block so that the cleanup below can see it; it stays empty when the
    // request throws.
    std::filesystem::path temp_dir;
    bool result = false;
    try {
        log_func("\u27a1\ufe0f Downloading Plugin File: " + file + "...", LogType::info);
        http::Response response = _request_archive(file, settings);
        // Created only after the status test, and before the body is read.
        temp_dir = make_temp_dir(settings.temp_root, "kelvora-plugin");
        _extract_archive(response, temp_dir);
        log_func("\u2705 Plugin downloaded and extracted successfully.", LogType::success);

        log_func("\u27a1\ufe0f Deleting old Plugins...", LogType::info);
        // Both lists are read before the first deletion, so an exception from either leaves the
        // old plugins untouched.
        const auto plugins_to_delete = catalog::cleanup_list(tool_data, "plugins");
        const auto data_docs = catalog::cleanup_list(tool_data, "data_docs");
        if (plugins_to_delete.empty()) {
            log_func("- No old Plugins to delete.", LogType::info);
        }
        delete_plugins_pass(plugins_to_delete, selected_versions, log_func, settings,
                            {"- Deleted old directory (", "- Deleted old file (", nullptr});

        const CopyCounts counts =
            copy_pass(temp_dir, data_docs, selected_versions, log_func, settings);
        // With five items copied and one failed, this line is still logged although the result is
        // false.
        if (counts.copied > 0) {
            log_func("\u2705 New Plugins copied successfully.", LogType::success);
        } else {
            log_func("\u2611\ufe0f No Plugin files/folders copied to the Plugins directory.",
                     LogType::info);
        }
        // An item that could not be copied leaves its version without the tool: the batch must
        // not count the tool as installed.
        result = counts.failed == 0;
    } catch (const http::StatusError& error) {
        log_func("\u274c DOWNLOAD ERROR " + file + ": HTTP Error " + std::to_string(error.status()),
                 LogType::error);
    } catch (const std::exception& error) {
        log_func("\u274c CRITICAL INSTALLATION ERROR for " + name + ": " + error.what(),
                 LogType::error);
    }

    if (!temp_dir.empty() && folder_exists(temp_dir)) {
        delete_tree_and_log(temp_dir, log_func,
                            "\u2611\ufe0f Plugin temporary directory cleaned up.", LogType::info,
                            "\u274c Failed to clean up temporary directory: ");
    }
    return result;
}

}  // namespace engine
