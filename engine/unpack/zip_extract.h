#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class ExtractError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The components under which an archive entry is written, by the Windows form of the rule on
// every platform (the tree is always meant for a Windows SketchUp): "/" and "\" separate; a drive
// or UNC prefix is dropped; empty, "." and ".." components are dropped; in each component
// : < > | " ? * become "_" and trailing dots and spaces go; a component left empty is dropped.
std::vector<std::string> safe_entry_components(std::string_view stored_name);

// A file an extraction wrote: its path below the folder ("tool/a.rb"), its size and its SHA-256
// (lowercase hexadecimal), hashed as its bytes were written.
struct UnpackedFile {
    std::string path;
    uint64_t size = 0;
    std::string sha256;
};

// What an extraction wrote: every file, and every folder it made, by path, in order.
struct Unpacked {
    std::vector<UnpackedFile> files;
    std::vector<std::string> folders;
};

// What a server can make an extraction write, at most. No real tool comes near either.
struct ArchiveLimits {
    uint64_t max_unpacked_bytes = uint64_t{4} << 30;
    uint64_t max_entries = 200000;
};

// Unpacks a ZIP archive held in memory into folder, never writing outside it, never creating a
// link or a device, never applying stored permissions or times. Before anything is written, every
// entry name is checked, the archive's consistency too (entries that share their data are
// refused), the entries and their declared sizes are held to the limits and to the free space
// where the folder lies, and every folder is made. While writing, an entry that holds more than it
// declares, or a total past the limit, stops the extraction. Files are written by up to `workers`
// threads (0: as many as pay off on this machine). Throws ExtractError (or FileError) for the
// first failing entry; what was written before it stays.
// Stops with Cancelled at the next chunk once *cancel is set. Returns what it wrote.
Unpacked extract_zip(std::string_view archive, const std::filesystem::path& folder,
                     const ArchiveLimits& limits = {}, unsigned workers = 0,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace engine
