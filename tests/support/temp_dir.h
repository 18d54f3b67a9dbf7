#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A private folder under the temporary-files location, removed with everything in it.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "kelvora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Writes text to a file, creating the folders on the way.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace testing_support
