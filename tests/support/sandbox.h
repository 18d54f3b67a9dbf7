#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/config/settings.h"
#include "kelvora/build_info.h"
#include "locations/locations.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace testing_support {

// A temporary home with real SketchUp folders, its own temporary-files folder, and its own
// corner of the test server's content.
class Sandbox {
  public:
    explicit Sandbox(std::string name) : name_(std::move(name)) {}

    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path temp() const { return temp_.path(); }
    std::filesystem::path plugins(int year) const {
        return locations::get_sketchup_plugins_path(where(), year);
    }
    std::filesystem::path data_dir() const { return where().appdata_kelvora_dir; }
    // Makes the year's Plugins folder, as a first start of that SketchUp does.
    std::filesystem::path add_plugins(int year) const {
        std::filesystem::create_directories(plugins(year));
        return plugins(year);
    }
    // The folder the server serves this sandbox's catalog and archives from.
    std::filesystem::path served() const { return TestServer::instance().tools_folder(name_); }
    std::string origin(const std::string& scenario = "") const {
        return TestServer::instance().origin(name_) + scenario;
    }

    locations::Locations where() const {
        return locations::from_environment([this](const std::string& var) {
            if (var == "USERPROFILE")
                return std::optional(home().string());
            if (var == "APPDATA")
                return std::optional((home() / "AppData" / "Roaming").string());
            if (var == "PROGRAMFILES")
                return std::optional((home() / "Program Files").string());
            return std::optional<std::string>();
        });
    }

    engine::Settings settings(const std::string& scenario = "",
                              std::chrono::milliseconds timeout = std::chrono::seconds(2)) const {
        return {.where = where(),
                .tools_base_url = origin(scenario) + KELVORA_TOOLS_PATH,
                .download_http = {.ca_file = TestServer::instance().ca_file(),
                                  .timeout = timeout,
                                  .retry_wait = std::chrono::milliseconds(10)},
                .temp_root = temp()};
    }

    // Whether every temporary folder made in this sandbox is gone again.
    bool temp_is_empty() const { return std::filesystem::is_empty(temp()); }

  private:
    std::string name_;
    TempDir home_{"kelvora-home"};
    TempDir temp_{"kelvora-tmp"};
};

}  // namespace testing_support
