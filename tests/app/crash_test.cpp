// kelvora-tools killed (SIGKILL) at every step of an update, a rollback and a removal; the next
// batch finishes or undoes what it left, so that every version and the data folder hold exactly
// their old or their new items, the version kept to roll back to is whole or absent, and no
// staging or temporary folder is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "kelvora/build_info.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/trees.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_process;
using testing_support::Tree;
using testing_support::tree_of;
using testing_support::write_file;

void replace_tree(const fs::path& root, const Tree& tree) {
    fs::remove_all(root);
    testing_support::write_tree(root, tree);
}

// The old tool has an item the new one no longer ships (tool_t_legacy.rb), the new one an item
// the old one lacked (tool_t_extra.rb), and a folder whose contents differ.
const Tree old_plugins = {{"other.rb", "not ours"},      {"tool_t", "<folder>"},
                          {"tool_t.rb", "loader v0"},    {"tool_t/main.rb", "main v0"},
                          {"tool_t/old_only.rb", "old"}, {"tool_t_legacy.rb", "legacy"}};
const Tree new_plugins = {{"other.rb", "not ours"},      {"tool_t", "<folder>"},
                          {"tool_t.rb", "loader v1"},    {"tool_t/main.rb", "main v1"},
                          {"tool_t/new_only.rb", "new"}, {"tool_t_extra.rb", "extra"}};
// What a later release of the tool puts in place.
const Tree newer_plugins = {{"other.rb", "not ours"},      {"tool_t", "<folder>"},
                            {"tool_t.rb", "loader v2"},    {"tool_t/main.rb", "main v2"},
                            {"tool_t/new_only.rb", "new"}, {"tool_t_extra.rb", "extra"}};
const Tree removed_plugins = {{"other.rb", "not ours"}};
const Tree old_data = {{"materials.json", "old"}};
const Tree new_data = {{"materials.json", "new"}, {"oak.txt", "oak"}};

bool is_staging(const fs::path& path) {
    return path.filename().string().starts_with(".kelvora-staging");
}

std::string name_of(const Tree& tree) {
    if (tree == old_plugins || tree == old_data) {
        return "old";
    }
    if (tree == new_plugins || tree == new_data) {
        return "new";
    }
    if (tree == newer_plugins) {
        return "newer";
    }
    if (tree == removed_plugins || tree.empty()) {
        return "removed";
    }
    return "MIXED";
}

class Crash : public ::testing::Test {
  protected:
    Crash() {
        auto& server = testing_support::TestServer::instance();
        const fs::path served = server.tools_folder("crash");
        write_file(served / "kelvora-tools-list.json",
                   R"({"tools": [{"id": "t", "name": "Tool T", "version": "1", "rbz_file": "t.rbz",
                       "cleanup": {"plugins": ["tool_t.rb", "tool_t", "tool_t_legacy.rb",
                                               "tool_t_extra.rb"],
                                   "data_docs": ["kelvora_materials_online"]}},
                                 {"id": "nothing", "name": "Nothing", "version": "1",
                                  "rbz_file": "nothing.rbz", "cleanup": {"plugins": []}}]})");
        testing_support::ZipBuilder()
            .file("tool_t.rb", "loader v1")
            .file("tool_t/main.rb", "main v1")
            .file("tool_t/new_only.rb", "new")
            .file("tool_t_extra.rb", "extra")
            .write(served / "t.rbz");
        testing_support::ZipBuilder()
            .file("kelvora_materials_online/materials.json", "new")
            .file("kelvora_materials_online/oak.txt", "oak")
            .write(served / "kelvora_materials_online.zip");
        // The same tool's next release, on a server of its own.
        const fs::path later = server.tools_folder("crash-v2");
        write_file(later / "kelvora-tools-list.json",
                   R"({"tools": [{"id": "t", "name": "Tool T", "version": "2", "rbz_file": "t.rbz",
                       "cleanup": {"plugins": ["tool_t.rb", "tool_t", "tool_t_legacy.rb",
                                               "tool_t_extra.rb"]}}]})");
        testing_support::ZipBuilder()
            .file("tool_t.rb", "loader v2")
            .file("tool_t/main.rb", "main v2")
            .file("tool_t/new_only.rb", "new")
            .file("tool_t_extra.rb", "extra")
            .write(later / "t.rbz");
        later_origin = server.origin("crash-v2");
        env = {{"KELVORA_TOOLS_SERVER", server.origin("crash")},
               {"SSL_CERT_FILE", server.ca_file()},
               {"USERPROFILE", home.path().string()},
               {"APPDATA", (home / "AppData/Roaming").string()},
               {"PROGRAMFILES", (home / "Program Files").string()},
               {"TMPDIR", temp.path().string()},
               {"KELVORA_TEST_CRASH_AT", std::nullopt},
               {"KELVORA_TEST_FAIL_AT", std::nullopt}};
    }

    // The version of tool t that the record says each SketchUp version holds ("" for none).
    std::map<std::string, std::string> recorded() const {
        std::map<std::string, std::string> versions = {{"2024", ""}, {"2025", ""}};
        const fs::path record = home / "AppData/Roaming/Kelvora Tools/installed.json";
        if (!fs::exists(record)) {
            return versions;
        }
        const auto document = nlohmann::json::parse(read_file(record));
        for (const auto& line : document.at("installed")) {
            if (line.at("id") == "t" &&
                versions.at(std::to_string(line.at("year").get<int>())) != "") {
                versions["twice"] = "a year's line twice";
            }
        }
        for (const auto& line : document.at("installed")) {
            if (line.at("id") == "t") {
                versions[std::to_string(line.at("year").get<int>())] =
                    line.at("version").get<std::string>();
            }
        }
        return versions;
    }

    // The version of tool t kept in a SketchUp version to roll back to, as it would be put back
    // beside the other files ("old", "new"); "" when none is kept, "BROKEN" for one that is not
    // whole or not described as what it holds.
    std::string kept_in(int year) const {
        const fs::path entry = plugins(year) / ".kelvora-kept" / "t";
        if (!fs::exists(entry)) {
            return "";
        }
        try {
            const auto description = nlohmann::json::parse(read_file(entry / "kept.json"));
            Tree tree = {{"other.rb", "not ours"}};
            const auto& items = description.at("items");
            for (size_t index = 0; index < items.size(); ++index) {
                std::string name;
                for (const auto& component : items[index]) {
                    name += (name.empty() ? "" : "/") + component.get<std::string>();
                }
                const fs::path item = entry / "items" / std::to_string(index);
                if (fs::is_directory(item)) {
                    tree[name] = "<folder>";
                    for (const auto& [below, content] : tree_of(item)) {
                        tree[name + "/" + below] = content;
                    }
                } else {
                    tree[name] = read_file(item);
                }
            }
            const std::string state = name_of(tree);
            if (fs::directory_iterator(entry / "items") != fs::directory_iterator() &&
                std::distance(fs::directory_iterator(entry / "items"), fs::directory_iterator()) !=
                    static_cast<std::ptrdiff_t>(items.size())) {
                return "BROKEN";
            }
            return description.at("version") == version_of(state) ? state : "BROKEN";
        } catch (const std::exception&) {
            return "BROKEN";
        }
    }

    // The version tool t was rolled back from in the SketchUp version, as the record says.
    std::string held_from(int year) const {
        if (!fs::exists(record_file())) {
            return "";
        }
        const auto record = nlohmann::json::parse(read_file(record_file()));
        for (const auto& line : record.at("installed")) {
            if (line.at("id") == "t" && line.at("year") == year) {
                return line.value("held_from", "");
            }
        }
        return "";
    }

    // Whether a folder holds a change whose swap began and did not end.
    static bool holds_unfinished_change(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (is_staging(entry.path()) && fs::exists(entry.path() / "journal.json") &&
                !fs::exists(entry.path() / "done")) {
                return true;
            }
        }
        return false;
    }

    fs::path plugins(int year) const {
        return home /
               ("AppData/Roaming/SketchUp/SketchUp " + std::to_string(year) + "/SketchUp/Plugins");
    }
    fs::path data() const {
        return home / "AppData/Roaming/Kelvora Tools/kelvora_materials_online";
    }

    testing_support::ProcessResult run(const std::string& command, const std::string& tools,
                                       std::optional<int> crash_at) {
        auto with = env;
        if (crash_at) {
            with["KELVORA_TEST_CRASH_AT"] = std::to_string(*crash_at);
        }
        return run_process({KELVORA_TOOLS_EXE, command, "--years", "2024,2025", "--tools", tools},
                           with);
    }

    // The trees, and a record that says which version of tool t each SketchUp version holds.
    void set_state(const Tree& plugin_tree, const Tree& data_tree) {
        for (int year : {2024, 2025}) {
            replace_tree(plugins(year), plugin_tree);
        }
        replace_tree(data(), data_tree);
        nlohmann::json lines = nlohmann::json::array();
        for (int year : {2024, 2025}) {
            lines.push_back(
                {{"year", year},
                 {"id", "t"},
                 {"name", "Tool T"},
                 {"version", version_of(name_of(plugin_tree))},
                 {"cleanup",
                  {{"plugins", {"tool_t.rb", "tool_t", "tool_t_legacy.rb", "tool_t_extra.rb"}},
                   {"data_docs", {"kelvora_materials_online"}}}}});
        }
        write_file(record_file(), nlohmann::json{{"installed", lines}}.dump());
    }

    fs::path record_file() const { return home / "AppData/Roaming/Kelvora Tools/installed.json"; }

    // What an update from the old version leaves: the new files, the old ones kept to roll back
    // to, and the record. Made once by a real update, then copied into place.
    void set_updated_state() {
        const fs::path snapshot = home / "updated";
        const std::vector<std::pair<fs::path, std::string>> folders = {
            {plugins(2024), "2024"},
            {plugins(2025), "2025"},
            {home / "AppData/Roaming/Kelvora Tools", "data"}};
        if (!fs::exists(snapshot)) {
            set_state(old_plugins, old_data);
            const auto update = run("install", "t", std::nullopt);
            ASSERT_EQ(update.status, 0) << update.out << update.err;
            ASSERT_EQ(kept_in(2024), "old");
            for (const auto& [folder, name] : folders) {
                fs::create_directories(snapshot);
                fs::copy(folder, snapshot / name, fs::copy_options::recursive);
            }
            return;
        }
        for (const auto& [folder, name] : folders) {
            fs::remove_all(folder);
            fs::copy(snapshot / name, folder, fs::copy_options::recursive);
        }
    }

    // The version of tool t that a tree holds, as the record names it ("" for none).
    static std::string version_of(const std::string& tree_name) {
        return tree_name == "old"     ? "0"
               : tree_name == "new"   ? "1"
               : tree_name == "newer" ? "2"
                                      : "";
    }

    // What the versions ("2024", "2025") and the data folder ("data") hold, staging folders
    // left out.
    std::map<std::string, Tree> held() const {
        std::map<std::string, Tree> trees;
        for (int year : {2024, 2025}) {
            Tree tree = tree_of(plugins(year));
            std::erase_if(tree,
                          [](const auto& item) { return item.first.starts_with(".kelvora"); });
            trees[std::to_string(year)] = tree;
        }
        trees["data"] = tree_of(data());
        return trees;
    }

    // How the lines name what held() calls label.
    static std::string where(const std::string& label) {
        return label == "data" ? "the data folder" : "the Plugins folder of SketchUp " + label;
    }

    // Kills the command at every change it makes to the disk in turn (every file and folder
    // staged, every rename, every deletion, every journal write) and lets the next batch clean
    // up; every third time that recovery is killed too, at one of its own changes, and a third
    // batch finishes it. Returns, for each point, what the versions and the data folder held
    // afterwards.
    // `prepare`, when given, brings the folders to where the command starts from instead.
    std::vector<std::string> crash_everywhere(const std::string& command, const Tree& plugin_tree,
                                              const Tree& data_tree,
                                              const std::function<void()>& prepare = {}) {
        std::vector<std::string> outcomes;
        for (int step = 1;; ++step) {
            SCOPED_TRACE(command + " killed at change " + std::to_string(step));
            set_state(plugin_tree, data_tree);
            if (prepare) {
                prepare();
            }
            const auto killed = run(command, "t", step);
            if (killed.status != 128 + 9) {
                EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
                break;  // every point passed: the batch ran to its end
            }
            const auto before = held();
            std::map<std::string, std::string> kept_before;
            for (int year : {2024, 2025}) {
                kept_before[std::to_string(year)] = kept_in(year);
            }
            // The next batch (here the removal of a tool that has no files) cleans up first.
            std::optional<int> recovery_kill;
            if (step % 3 == 0) {
                recovery_kill = 1 + (step / 3) % 4;
            }
            auto next = run("uninstall", "nothing", recovery_kill);
            const bool recovery_killed = next.status == 128 + 9;
            if (recovery_killed) {
                next = run("uninstall", "nothing", std::nullopt);
            }
            EXPECT_EQ(next.status, 0) << next.err;
            const auto after = held();
            const auto versions = recorded();
            // Every manifest the record names is exactly what is on the disk; a version the
            // command put in place is known by one.
            const auto verified = run_process({KELVORA_TOOLS_EXE, "verify", "--json"}, env);
            std::map<std::string, std::string> integrity;
            for (const auto& version : nlohmann::json::parse(verified.out)) {
                integrity[std::to_string(version.at("year").get<int>())] = version.at("state");
                EXPECT_NE(version.at("state"), "changed") << version.dump() << '\n' << verified.out;
            }
            // And the manifests of changes undone are gone: every one left is named.
            std::set<std::string> named;
            if (fs::exists(record_file())) {
                const auto record = nlohmann::json::parse(read_file(record_file()));
                for (const auto& line : record.at("installed")) {
                    if (line.contains("manifest")) {
                        named.insert(line.at("manifest").get<std::string>() + ".json");
                    }
                    if (line.contains("kept") && line.at("kept").at("manifest").is_string()) {
                        named.insert(line.at("kept").at("manifest").get<std::string>() + ".json");
                    }
                }
            }
            const fs::path manifests = home / "AppData/Roaming/Kelvora Tools/manifests";
            for (const auto& entry : fs::exists(manifests) ? fs::directory_iterator(manifests)
                                                           : fs::directory_iterator()) {
                EXPECT_TRUE(named.contains(entry.path().filename().string())) << entry.path();
            }
            EXPECT_FALSE(versions.contains("twice"));
            std::string outcome =
                std::to_string(step) + (recovery_killed ? " (recovery killed):" : ":");
            for (const auto& [label, tree] : after) {
                const std::string state = name_of(tree);
                EXPECT_NE(state, "MIXED") << label;
                // The record names exactly the version whose files are there, and none where
                // none are.
                if (label != "data") {
                    EXPECT_EQ(versions.at(label), version_of(state)) << label << '\n'
                                                                     << read_file(record_file());
                    if ((command == "install" && state == "new") ||
                        (command == "rollback" && state == "old")) {
                        EXPECT_EQ(integrity[label], "intact") << label;
                    }
                }
                outcome += " " + label + " " + state;
                if (label != "data") {
                    // The version kept to roll back to is whole or absent, and never the one in
                    // place; a rollback rolled back holds the one it replaced.
                    const std::string kept = kept_in(std::stoi(label));
                    EXPECT_NE(kept, "BROKEN") << label;
                    EXPECT_NE(kept, state) << label;
                    EXPECT_EQ(held_from(std::stoi(label)),
                              command == "rollback" && state == "old" ? "1" : "")
                        << label;
                    if ((command == "rollback" || command == "uninstall") && state == "new") {
                        EXPECT_EQ(kept, "old") << label;
                    }
                    if (command == "uninstall" && state == "removed") {
                        EXPECT_EQ(kept, "") << label;
                    }
                    outcome += " " + label + "-kept " + (kept.empty() ? "none" : kept);
                }
                // The lines say what recovery did: an undo where, and only where, something
                // was put back (the version kept to roll back to among it).
                const bool undid = next.out.find(
                                       "Undid an interrupted change that an earlier "
                                       "run left in " +
                                       where(label) + ":") != std::string::npos;
                if (!recovery_killed) {
                    const bool kept_changed =
                        label != "data" && kept_before.at(label) != kept_in(std::stoi(label));
                    EXPECT_EQ(undid, before.at(label) != tree || kept_changed) << label << '\n'
                                                                               << next.out;
                }
            }
            for (const fs::path& folder : {plugins(2024), plugins(2025), data().parent_path()}) {
                for (const auto& entry : fs::directory_iterator(folder)) {
                    EXPECT_FALSE(is_staging(entry.path())) << entry.path();
                }
            }
            EXPECT_TRUE(fs::is_empty(temp.path())) << "a temporary folder is left";
            outcomes.push_back(outcome);
        }
        return outcomes;
    }

    // Counts the outcomes: "2024 old" → how many kills left that.
    static std::map<std::string, int> tally(const std::vector<std::string>& outcomes) {
        std::map<std::string, int> counts;
        for (const std::string& outcome : outcomes) {
            const std::string rest = outcome.substr(outcome.find(':') + 1);
            for (size_t start = 1; start < rest.size();) {
                const size_t first = rest.find(' ', start);
                const size_t second = rest.find(' ', first + 1);
                const size_t end = second == std::string::npos ? rest.size() : second;
                ++counts[rest.substr(start, end - start)];
                start = end + 1;
            }
        }
        return counts;
    }

    std::string later_origin;
    testing_support::TempDir home{"kelvora-crash-home"};
    testing_support::TempDir temp{"kelvora-crash-tmp"};
    std::map<std::string, std::optional<std::string>> env;
};

TEST_F(Crash, AnUpdateKilledAtAnyChangeIsFinishedOrUndoneByTheNextBatch) {
    const auto outcomes = crash_everywhere("install", old_plugins, old_data);
    // Three staging folders with their files and folders, the journals, the renames, the
    // deletions of what was moved aside and of the staging folders.
    EXPECT_GE(outcomes.size(), 60u);
    for (const auto& [state, count] : tally(outcomes)) {
        std::cout << "install: " << state << " after " << count << " kills\n";
    }
    const auto counts = tally(outcomes);
    // Killed before its swap, a version keeps its old files; after it, it has its new ones.
    EXPECT_GT(counts.at("2024 old"), 0);
    EXPECT_GT(counts.at("2024 new"), 0);
    EXPECT_GT(counts.at("data old"), 0);
    EXPECT_GT(counts.at("data new"), 0);
    // The version it replaced is kept whole, or (killed before it was) not at all.
    EXPECT_GT(counts.at("2024-kept old"), 0);
    EXPECT_GT(counts.at("2024-kept none"), 0);
}

// A run killed in the middle of its renames; the next run's recovery fails (a file held open for
// a moment), and that run installs the tool's next release; a third run recovers. The version
// whose recovery failed is not changed by the second run, and no item that a later run put in
// place is ever moved back: every version ends holding what the record says.
TEST_F(Crash, AVersionWhoseRecoveryFailedIsChangedByNoOtherRun) {
    int tried = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("install killed at change " + std::to_string(step));
        set_state(old_plugins, old_data);
        const auto killed = run("install", "t", step);
        if (killed.status != 128 + 9) {
            break;
        }
        // Versions that the kill left with some of their renames made.
        std::vector<std::string> unfinished;
        const auto before = held();
        for (int year : {2024, 2025}) {
            if (holds_unfinished_change(plugins(year)) &&
                before.at(std::to_string(year)) != old_plugins) {
                unfinished.push_back(std::to_string(year));
            }
        }
        if (unfinished.empty()) {
            continue;  // killed before or after the renames: the other tests cover these
        }
        ++tried;
        // A removal whose recovery fails changes nothing in that version, whatever of the tool it
        // holds (all of its old items may be aside), and the record keeps its line there.
        {
            auto failing = env;
            failing["KELVORA_TEST_FAIL_AT"] = "undo";
            const auto record_before = recorded();
            const auto held_before = held();
            const auto removal = run_process(
                {KELVORA_TOOLS_EXE, "uninstall", "--years", "2024,2025", "--tools", "t"}, failing);
            EXPECT_NE(removal.status, 0) << removal.out << removal.err;
            for (const std::string year : {"2024", "2025"}) {
                if (!holds_unfinished_change(plugins(std::stoi(year)))) {
                    continue;  // recovered: the removal was free to act there
                }
                EXPECT_THAT(removal.out, ::testing::HasSubstr("Skipped SketchUp " + year +
                                                              ": an earlier run's change in "));
                EXPECT_THAT(removal.out, ::testing::Not(::testing::HasSubstr(
                                             "Tool T is not installed in SketchUp " + year)));
                EXPECT_EQ(held().at(year), held_before.at(year)) << year;
                EXPECT_EQ(recorded().at(year), record_before.at(year)) << year;
            }
            unfinished.clear();
            for (int year : {2024, 2025}) {
                if (holds_unfinished_change(plugins(year))) {
                    unfinished.push_back(std::to_string(year));
                }
            }
            if (unfinished.empty()) {
                continue;
            }
        }
        auto later = env;
        later["KELVORA_TOOLS_SERVER"] = later_origin;
        later["KELVORA_TEST_FAIL_AT"] = "undo";
        const auto second = run_process(
            {KELVORA_TOOLS_EXE, "install", "--years", "2024,2025", "--tools", "t"}, later);
        EXPECT_NE(second.status, 0) << second.out << second.err;
        EXPECT_THAT(second.out, ::testing::HasSubstr("Could not clean up after an earlier run"));
        for (const std::string& year : unfinished) {
            EXPECT_THAT(second.out, ::testing::HasSubstr("Skipped SketchUp " + year +
                                                         ": an "
                                                         "earlier run's change in "));
            EXPECT_NE(name_of(held().at(year)), "newer") << year;
        }
        const auto third = run("uninstall", "nothing", std::nullopt);
        EXPECT_EQ(third.status, 0) << third.out << third.err;
        const auto after = held();
        const auto versions = recorded();
        for (const std::string year : {"2024", "2025"}) {
            const std::string state = name_of(after.at(year));
            const std::string expected = versions.at(year) == "2"   ? "newer"
                                         : versions.at(year) == "1" ? "new"
                                         : versions.at(year) == "0" ? "old"
                                                                    : "removed";
            EXPECT_EQ(state, expected)
                << year << "\n"
                << read_file(home / "AppData/Roaming/Kelvora Tools/installed.json");
            EXPECT_FALSE(holds_unfinished_change(plugins(std::stoi(year))));
        }
        // The second run changed the version it was free to change.
        for (const std::string year : {"2024", "2025"}) {
            if (std::ranges::find(unfinished, year) == unfinished.end()) {
                EXPECT_EQ(name_of(after.at(year)), "newer") << year;
            }
        }
    }
    std::cout << tried << " kills left a version half changed\n";
    EXPECT_GE(tried, 2);
}

// A rollback from the version an update put in place back to the one it kept.
TEST_F(Crash, ARollbackKilledAtAnyChangeIsFinishedOrUndoneByTheNextBatch) {
    const auto outcomes =
        crash_everywhere("rollback", old_plugins, old_data, [this] { set_updated_state(); });
    EXPECT_GE(outcomes.size(), 10u);
    for (const auto& [state, count] : tally(outcomes)) {
        std::cout << "rollback: " << state << " after " << count << " kills\n";
    }
    const auto counts = tally(outcomes);
    EXPECT_GT(counts.at("2024 old"), 0);
    EXPECT_GT(counts.at("2024 new"), 0);
    // Killed after its swap and before the version it replaced was kept, a rollback keeps none.
    EXPECT_GT(counts.at("2024-kept new"), 0);
    EXPECT_GT(counts.at("2024-kept none"), 0);
}

TEST_F(Crash, ARemovalKilledAtAnyChangeIsFinishedOrUndoneByTheNextBatch) {
    // With the version the update replaced kept: it goes with the tool, in the same change.
    const auto outcomes =
        crash_everywhere("uninstall", new_plugins, new_data, [this] { set_updated_state(); });
    EXPECT_GE(outcomes.size(), 20u);
    auto counts = tally(outcomes);
    for (const auto& [state, count] : counts) {
        std::cout << "uninstall: " << state << " after " << count << " kills\n";
    }
    // Some kills came before the change was made and left the tool with its kept version, others
    // after it and left neither: both sides of the commit were reached.
    EXPECT_GT(counts["2024 new"], 0);
    EXPECT_GT(counts["2024 removed"], 0);
    EXPECT_GT(counts["2024-kept old"], 0);
    EXPECT_GT(counts["2024-kept none"], 0);
    EXPECT_GT(counts["data new"], 0);
    EXPECT_GT(counts["data removed"], 0);
}

}  // namespace
