#include "engine/zip_extract.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/descriptor.h"
#include "engine/file_ops.h"
#include "engine/parallel.h"

namespace engine {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Skips a drive ("C:") or UNC ("\\server\share") prefix.
std::string_view without_prefix(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return name.substr(2);
    }
    if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1]) &&
        (name.size() == 2 || !is_separator(name[2]))) {
        size_t position = 2;
        for (int part = 0; part < 2 && position <= name.size(); ++part) {
            while (position < name.size() && !is_separator(name[position])) {
                ++position;
            }
            if (part == 0) {
                ++position;  // the separator between server and share
            }
        }
        return position >= name.size() ? std::string_view() : name.substr(position);
    }
    return name;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

void write_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target,
                 std::string_view name) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        throw ExtractError(std::string(name) + ": " + zip_strerror(archive));
    }
    // The folder is new and this extraction creates no links, so nothing here can be followed
    // out of it; O_NOFOLLOW keeps it so.
    Descriptor file(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) {
        throw FileError(std::string(name) + ": cannot write: " + std::strerror(errno));
    }
    static thread_local std::vector<char> buffer(1 << 18);
    // Read until 0: the CRC failure is reported only by the read that reaches the end.
    while (true) {
        zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n < 0) {
            throw ExtractError(std::string(name) + ": " + zip_file_strerror(entry.get()));
        }
        if (n == 0) {
            break;
        }
        for (zip_int64_t done = 0; done < n;) {
            ssize_t written =
                ::write(file.get(), buffer.data() + done, static_cast<size_t>(n - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw FileError(std::string(name) + ": cannot write: " + std::strerror(errno));
            }
            done += written;
        }
    }
    if (const int error = file.close()) {
        throw FileError(std::string(name) + ": cannot write: " + std::strerror(error));
    }
}

}  // namespace

std::vector<std::string> safe_entry_components(std::string_view stored_name) {
    std::vector<std::string> components;
    std::string_view rest = without_prefix(stored_name);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) {
            ++end;
        }
        std::string piece(rest.substr(start, end - start));
        start = end + 1;
        if (piece.empty() || piece == "." || piece == "..") {
            continue;
        }
        for (char& c : piece) {
            if (std::strchr(":<>|\"?*", c) != nullptr) {
                c = '_';
            }
        }
        while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) {
            piece.pop_back();
        }
        if (!piece.empty()) {
            components.push_back(std::move(piece));
        }
    }
    return components;
}

namespace {

std::unique_ptr<zip_t, ArchiveCloser> open_archive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The source does not copy the bytes; they outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ExtractError(text);
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ExtractError(text);
    }
    zip_error_fini(&error);
    return archive;
}

struct FileEntry {
    zip_uint64_t index;
    std::filesystem::path target;
    std::string name;
};

// Where every entry goes, worked out before anything is written. Entries that land on the same
// file form one group and are written in archive order, so the last one wins as it would one by
// one; groups are ordered by their first entry.
struct Plan {
    std::vector<std::filesystem::path> folders;
    std::vector<std::vector<FileEntry>> groups;
    zip_uint64_t bytes = 0;
};

Plan make_plan(zip_t* archive, const std::filesystem::path& folder) {
    Plan plan;
    std::unordered_set<std::string> folders_seen;
    std::unordered_map<std::string, size_t> group_of;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
        if (!raw) {
            throw ExtractError(zip_strerror(archive));
        }
        const std::string_view name(raw);
        const bool is_folder = !name.empty() && is_separator(name.back());
        std::filesystem::path target = folder;
        for (const std::string& component : safe_entry_components(name)) {
            target /= component;
        }
        if (target == folder) {
            if (is_folder) {
                continue;  // stands for the extraction folder itself
            }
            throw ExtractError("The archive entry '" + std::string(name) +
                               "' has no usable file name");
        }
        std::filesystem::path parent = is_folder ? target : target.parent_path();
        if (folders_seen.insert(parent.native()).second) {
            plan.folders.push_back(parent);
        }
        if (is_folder) {
            continue;
        }
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            plan.bytes += stat.size;
        }
        auto [group, added] = group_of.try_emplace(target.native(), plan.groups.size());
        if (added) {
            plan.groups.emplace_back();
        }
        plan.groups[group->second].push_back({index, std::move(target), std::string(name)});
    }
    return plan;
}

// Below these an archive is written by the calling thread alone: more threads would cost more
// than they save.
constexpr zip_uint64_t parallel_bytes = zip_uint64_t{4} << 20;
constexpr size_t parallel_entries = 256;
constexpr unsigned max_workers = 4;

}  // namespace

void extract_zip(std::string_view archive_bytes, const std::filesystem::path& folder,
                 unsigned workers) {
    // libzip opens a zero-byte buffer as an empty archive; a body without a byte is no archive.
    if (archive_bytes.empty()) {
        throw ExtractError("Not a zip archive: the body is empty");
    }
    auto archive = open_archive(archive_bytes);
    const Plan plan = make_plan(archive.get(), folder);
    for (const auto& parent : plan.folders) {
        std::error_code failure;
        std::filesystem::create_directories(parent, failure);
        if (failure) {
            throw FileError(parent.lexically_relative(folder).generic_string() +
                            ": cannot create the folder: " + failure.message());
        }
    }

    if (workers == 0) {
        workers = plan.bytes < parallel_bytes && plan.groups.size() < parallel_entries
                      ? 1
                      : spare_threads(max_workers) + 1;
    }
    workers = std::clamp<unsigned>(workers, 1, std::max<size_t>(plan.groups.size(), 1));

    // zip_t is not safe to share between threads: every helper opens the bytes itself.
    std::vector<std::unique_ptr<zip_t, ArchiveCloser>> archives;
    archives.push_back(std::move(archive));
    for (unsigned i = 1; i < workers; ++i) {
        archives.push_back(open_archive(archive_bytes));
    }
    for_each_index(plan.groups.size(), workers - 1, [&](size_t group, unsigned worker) {
        for (const FileEntry& entry : plan.groups[group]) {
            // A symbolic link entry is written as a regular file holding the link text.
            write_entry(archives[worker].get(), entry.index, entry.target, entry.name);
        }
    });
}

}  // namespace engine
