// kelvora-tools killed (SIGKILL) at every step of an update and of a removal; the next batch
// finishes or undoes what it left, so that every version and the data folder hold exactly their
// old or their new items, and no staging or temporary folder is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>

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

const Tree old_plugins = {{"other.rb", "not ours"},
                          {"tool_t", "<folder>"},
                          {"tool_t.rb", "loader v0"},
                          {"tool_t/main.rb", "main v0"},
                          {"tool_t/old_only.rb", "old"}};
const Tree new_plugins = {{"other.rb", "not ours"},
                          {"tool_t", "<folder>"},
                          {"tool_t.rb", "loader v1"},
                          {"tool_t/main.rb", "main v1"},
                          {"tool_t/new_only.rb", "new"}};
const Tree removed_plugins = {{"other.rb", "not ours"}};
const Tree old_data = {{"materials.json", "old"}};
const Tree new_data = {{"materials.json", "new"}, {"oak.txt", "oak"}};

std::string name_of(const Tree& tree) {
    if (tree == old_plugins || tree == old_data) {
        return "old";
    }
    if (tree == new_plugins || tree == new_data) {
        return "new";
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
                       "cleanup": {"plugins": ["tool_t.rb", "tool_t"],
                                   "data_docs": ["kelvora_materials_online"]}}]})");
        testing_support::ZipBuilder()
            .file("tool_t.rb", "loader v1")
            .file("tool_t/main.rb", "main v1")
            .file("tool_t/new_only.rb", "new")
            .write(served / "t.rbz");
        testing_support::ZipBuilder()
            .file("kelvora_materials_online/materials.json", "new")
            .file("kelvora_materials_online/oak.txt", "oak")
            .write(served / "kelvora_materials_online.zip");
        env = {{"KELVORA_TOOLS_SERVER", server.origin("crash")},
               {"SSL_CERT_FILE", server.ca_file()},
               {"USERPROFILE", home.path().string()},
               {"APPDATA", (home / "AppData/Roaming").string()},
               {"PROGRAMFILES", (home / "Program Files").string()},
               {"TMPDIR", temp.path().string()},
               {"KELVORA_TEST_CRASH_AT", std::nullopt}};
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

    void set_state(const Tree& plugin_tree, const Tree& data_tree) {
        for (int year : {2024, 2025}) {
            replace_tree(plugins(year), plugin_tree);
        }
        replace_tree(data(), data_tree);
    }

    // Kills the command at every step in turn and lets the next batch clean up. Returns, for
    // each step, what the versions and the data folder held afterwards.
    std::vector<std::string> crash_everywhere(const std::string& command, const Tree& plugin_tree,
                                              const Tree& data_tree) {
        std::vector<std::string> outcomes;
        for (int step = 1;; ++step) {
            SCOPED_TRACE(command + " killed at step " + std::to_string(step));
            set_state(plugin_tree, data_tree);
            const auto killed = run(command, "t", step);
            if (killed.status != 128 + 9) {
                EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
                break;  // every step passed: the batch ran to its end
            }
            // The next batch (here one that changes nothing) cleans up first.
            const auto next = run("uninstall", "nothing", std::nullopt);
            EXPECT_EQ(next.status, 1) << next.err;
            std::string outcome = "step " + std::to_string(step) + ":";
            for (int year : {2024, 2025}) {
                const std::string held = name_of(tree_of(plugins(year)));
                EXPECT_NE(held, "MIXED") << year;
                outcome += " " + std::to_string(year) + " " + held + ",";
                for (const auto& entry : fs::directory_iterator(plugins(year))) {
                    EXPECT_FALSE(entry.path().filename().string().starts_with(".kelvora-staging"))
                        << entry.path();
                }
            }
            const std::string held = name_of(tree_of(data()));
            EXPECT_NE(held, "MIXED") << "data";
            outcome += " data " + held;
            EXPECT_TRUE(fs::is_empty(temp.path())) << "a temporary folder is left";
            for (const auto& entry : fs::directory_iterator(data().parent_path())) {
                EXPECT_FALSE(entry.path().filename().string().starts_with(".kelvora-staging"));
            }
            outcomes.push_back(outcome);
        }
        return outcomes;
    }

    testing_support::TempDir home{"kelvora-crash-home"};
    testing_support::TempDir temp{"kelvora-crash-tmp"};
    std::map<std::string, std::optional<std::string>> env;
};

TEST_F(Crash, AnUpdateKilledAtAnyStepIsFinishedOrUndoneByTheNextBatch) {
    const auto outcomes = crash_everywhere("install", old_plugins, old_data);
    // The data folder, then each version: journal, four renames, done, trash.
    EXPECT_GE(outcomes.size(), 15u);
    for (const auto& outcome : outcomes) {
        std::cout << "install killed at " << outcome << '\n';
    }
}

TEST_F(Crash, ARemovalKilledAtAnyStepIsFinishedOrUndoneByTheNextBatch) {
    const auto outcomes = crash_everywhere("uninstall", new_plugins, new_data);
    EXPECT_GE(outcomes.size(), 10u);
    for (const auto& outcome : outcomes) {
        std::cout << "uninstall killed at " << outcome << '\n';
    }
}

}  // namespace
