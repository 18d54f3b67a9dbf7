/*
 * Makes the files and archives that tests work on, reads them back, and uses files on disk to pass
 * messages between a test and the test server. ZipBuilder's chained calls only queue entries;
 * write() turns the queue into an archive with libzip, and bytes() does the same in a temporary
 * folder and reads the result. A tree is a map from relative path to content, with words in angle
 * brackets for items that are not plain files, so two trees can be compared by value. The server
 * methods build their addresses and folders from port_, root_ and base_, which the constructor
 * must have set.
 */
#include <zip.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "kelvora/build_info.h"
#include "platform/utf8_path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/trees.h"
#include "tests/support/zip_builder.h"

namespace testing_support {

namespace fs = std::filesystem;

// The file type of a symbolic link in a Unix mode, as archives made on Unix record it.
constexpr zip_uint32_t unix_link_mode = 0120000;

// Tries it once per process and keeps the answer. The probe's target does not exist, so the check
// has to look at the link itself: symlink_status does, while status would follow it.
bool links_can_be_made() {
    static const bool can = [] {
        TempDir probe("kelvora-link-probe");
        std::error_code error;
        fs::create_symlink(probe / "target", probe / "link", error);
        return !error && fs::is_symlink(fs::symlink_status(probe / "link", error));
    }();
    return can;
}

// Replaces a file that is already there. Binary mode keeps the line ends as given on Windows too.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A file that cannot be opened gives an empty text, just as an empty file does.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A root that does not exist gives an empty tree, just as an empty folder does.
Tree tree_of(const fs::path& root) {
    Tree tree;
    if (!fs::exists(root)) {
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        // Names use "/" on Windows too: root/a/b.txt is listed as "a/b.txt".
        const std::string name = fs::relative(it->path(), root).generic_string();
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            tree[name] = "<link>";
        } else if (fs::is_directory(status)) {
            tree[name] = "<folder>";
        } else if (fs::is_fifo(status)) {
            // A pipe is named, not read: opening one to read would block until a writer came.
            tree[name] = "<fifo>";
        } else {
            tree[name] = read_file(it->path());
        }
    }
    return tree;
}

// Only "<folder>" is special here; other content is written as a file's text. Items already under
// root that the tree does not name are left alone.
void write_tree(const fs::path& root, const Tree& tree) {
    fs::create_directories(root);
    for (const auto& [name, content] : tree) {
        if (content == "<folder>") {
            fs::create_directories(root / name);
        } else {
            write_file(root / name, content);
        }
    }
}
std::string TestServer::url() const {
    return "https://" + server_host() + ":" + std::to_string(port_);
}

std::string TestServer::origin(const std::string& name) const {
    return url() + "/root=" + name;
}

// The last part of the tools path is dropped: name "n" with a tools path "/a/b" would give
// root_/n/a.
fs::path TestServer::tools_folder(const std::string& name) const {
    // The tools path begins with "/": it is appended as text, not joined.
    return fs::path((root_ / name).string() + KELVORA_TOOLS_PATH).parent_path();
}

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& content, Name enc) {
    entries_.push_back({name, content, Entry::file, enc});
    return *this;
}

ZipBuilder& ZipBuilder::stored(const std::string& name, const std::string& content) {
    entries_.push_back({name, content, Entry::stored, Name::utf8});
    return *this;
}

ZipBuilder& ZipBuilder::encrypted(const std::string& name, const std::string& content) {
    entries_.push_back({name, content, Entry::encrypted, Name::utf8});
    return *this;
}

ZipBuilder& ZipBuilder::folder(const std::string& name) {
    entries_.push_back({name, "", Entry::folder, Name::utf8});
    return *this;
}

// The target is kept as the entry's content, which is where a zip archive holds it; write() adds
// the mode that makes it a link.
ZipBuilder& ZipBuilder::symlink(const std::string& name, const std::string& target) {
    entries_.push_back({name, target, Entry::link, Name::utf8});
    return *this;
}

void ZipBuilder::write(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    fs::remove(path);
    int error = 0;
    zip_t* archive = zip_open(platform::utf8_of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        throw std::runtime_error("zip_open failed");
    }
    for (const Entry& entry : entries_) {
        // A file queued twice under one name replaces the earlier one instead of failing.
        zip_flags_t flags = ZIP_FL_OVERWRITE;
        flags |= entry.enc == Name::cp437 ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
        zip_int64_t index;
        if (entry.kind == Entry::folder) {
            index = zip_dir_add(archive, entry.name.c_str(), flags);
        } else {
            // The last argument, 0, leaves the buffer ours. libzip reads it as late as zip_close,
            // so entries_ must stay unchanged until then.
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, flags);
            if (index < 0) {
                // libzip takes over the source only when the add succeeds.
                zip_source_free(source);
            }
        }
        if (index < 0) {
            // The message is copied first, as zip_strerror's text belongs to the archive that
            // zip_discard frees.
            std::string message = zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error("adding " + entry.name + ": " + message);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (entry.kind == Entry::stored) {
            zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        }
        if (entry.kind == Entry::encrypted &&
            zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") != 0) {
            throw std::runtime_error("libzip cannot encrypt here");
        }
        // A Unix mode sits in the upper 16 bits of the attributes: 0120000 | 0777 is 0xA1FF,
        // stored as 0xA1FF0000.
        if (entry.kind == Entry::link) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, (unix_link_mode | 0777u) << 16);
        }
    }
    // The archive is written only here. When that fails it stays open, so it still has to be
    // discarded.
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed: " + message);
    }
}

std::string ZipBuilder::bytes() const {
    TempDir dir("kelvora-zip");
    write(dir / "archive.zip");
    return read_file(dir / "archive.zip");
}

std::vector<std::string> TestServer::requests() const {
    std::ifstream in(base_ / "requests.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Looks through the log before checking the clock, so a limit of zero still gets one look. A line
// logged before the call counts as well.
bool TestServer::wait_for_request(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const std::string& line : requests()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The file is empty: its presence under root_/held is the whole message.
void TestServer::release(const std::string& name) const {
    std::filesystem::create_directories(root_ / "held");
    write_file(root_ / "held" / name, "");
}

}  // namespace testing_support
