#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

namespace engine {

// The program's own items in the per-user data folder ("Kelvora Tools"), beside the shared data
// folders that the catalog names: the batches' log files, the record of what is installed, the
// lock that keeps two batches apart, the window's settings, and the ids of the last catalog seen
// (for the shell's completion, which never goes to the network), and the maker's signed
// metadata trusted so far, and the manifests of what it installed. The catalog can neither delete
// nor replace them (any letter case).
class DataFolder {
  public:
    static constexpr std::string_view logs_name = "logs";
    static constexpr std::string_view record_name = "installed.json";
    static constexpr std::string_view lock_name = ".batch.lock";
    static constexpr std::string_view window_name = "window.json";
    static constexpr std::string_view known_tools_name = "known_tools.json";
    static constexpr std::string_view metadata_name = "signed metadata";
    static constexpr std::string_view manifests_name = "manifests";
    static constexpr std::array<std::string_view, 7> own_names = {
        logs_name,        record_name,   lock_name,     window_name,
        known_tools_name, metadata_name, manifests_name};

    explicit DataFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path logs() const { return root_ / logs_name; }
    std::filesystem::path record() const { return root_ / record_name; }
    std::filesystem::path lock() const { return root_ / lock_name; }
    std::filesystem::path window_settings() const { return root_ / window_name; }
    std::filesystem::path known_tools() const { return root_ / known_tools_name; }
    // The maker's metadata trusted so far, which a replayed older one is held against.
    std::filesystem::path signed_metadata() const { return root_ / metadata_name; }
    // What the program installed, file by file (engine/state/manifests.h).
    std::filesystem::path manifests() const { return root_ / manifests_name; }

  private:
    std::filesystem::path root_;
};

}  // namespace engine
