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

// Sets or clears the immutable attribute, which stops even root from changing, renaming or
// deleting the item (as a file held open by a running program does on Windows). False where the
// file system has no such attribute.
bool set_immutable(const std::filesystem::path& path, bool immutable);
// Why set_immutable cannot be had here: the skip's reason.
const char* no_immutable_attribute();

// Whether this system lets the tests make symbolic links (Wine makes none, and no junctions).
// The tests that need one skip where it is false, saying so.
bool links_can_be_made();

// Writes text to a file, creating the folders on the way.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace testing_support
