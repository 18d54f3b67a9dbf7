#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Builds a real ZIP archive with libzip, entry by entry, with full control over names.
class ZipBuilder {
  public:
    enum class Name { utf8, cp437 };

    ZipBuilder& file(const std::string& name, const std::string& content, Name enc = Name::utf8);
    // An entry stored without compression, so that its bytes can be found and damaged.
    ZipBuilder& stored(const std::string& name, const std::string& content);
    // An entry encrypted with a password that the program never has.
    ZipBuilder& encrypted(const std::string& name, const std::string& content);
    ZipBuilder& folder(const std::string& name);
    ZipBuilder& symlink(const std::string& name, const std::string& target);
    // Writes the archive and returns its bytes.
    std::string bytes() const;
    void write(const std::filesystem::path& path) const;

  private:
    struct Entry {
        std::string name;
        std::string content;
        enum { file, folder, link, stored, encrypted } kind;
        Name enc;
    };
    std::vector<Entry> entries_;
};

}  // namespace testing_support
