#include "engine/unpack/zip_extract.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/basics/cancel.h"
#include "engine/basics/parallel.h"
#include "engine/files/file_ops.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/utf8_path.h"
#include "text/plain_text.h"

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

// What the threads of one extraction share: the bytes written so far, against the limit.
struct Written {
    std::atomic<uint64_t> total{0};
    uint64_t limit = 0;
    const std::atomic<bool>* cancel = nullptr;
};

// The name of an entry, for a failure's text.
std::string entry_name(zip_t* archive, zip_uint64_t index) {
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    return name ? std::string(name) : "entry " + std::to_string(index);
}

// Writes one entry and gives its size and hash.
UnpackedFile write_entry(zip_t* archive, zip_uint64_t index, uint64_t declared,
                         const std::filesystem::path& target, Written& written) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        throw ExtractError(entry_name(archive, index) + ": " + zip_strerror(archive));
    }
    // The folder is new and this extraction creates no links, so nothing here can be followed
    // out of it; O_NOFOLLOW keeps it so.
    std::error_code error;
    platform::Handle file = platform::create_file(target, error);
    if (!file) {
        throw FileError(entry_name(archive, index) + ": cannot write: " + error.message());
    }
    static thread_local std::vector<char> buffer(1 << 18);
    uint64_t entry_bytes = 0;
    platform::Sha256 hash;
    // Read until 0: the CRC failure is reported only by the read that reaches the end.
    while (true) {
        zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n < 0) {
            throw ExtractError(entry_name(archive, index) + ": " + zip_file_strerror(entry.get()));
        }
        if (n == 0) {
            break;
        }
        if (written.cancel && written.cancel->load()) {
            throw Cancelled{};
        }
        // A size that lies is found here, not when the disk is full.
        entry_bytes += static_cast<uint64_t>(n);
        if (entry_bytes > declared) {
            throw ExtractError(entry_name(archive, index) + ": it holds more than the " +
                               std::to_string(declared) + " bytes it declares");
        }
        if ((written.total += static_cast<uint64_t>(n)) > written.limit) {
            throw ExtractError("the archive unpacks to more than the limit of " +
                               text::size_text(written.limit));
        }
        const std::string_view bytes(buffer.data(), static_cast<size_t>(n));
        hash.update(bytes);
        platform::write_all(file, bytes, error);
        if (error) {
            throw FileError(entry_name(archive, index) + ": cannot write: " + error.message());
        }
    }
    if (const auto error = file.close()) {
        throw FileError(entry_name(archive, index) + ": cannot write: " + error.message());
    }
    return {.path = {}, .size = entry_bytes, .sha256 = hash.hex()};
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

// How an archive is shown to libzip: its bytes, and, when the comment length that its end record
// declares disagrees with the bytes that follow the record (a few trailing bytes, a cut comment),
// the two bytes of that length as those bytes give it. The common archivers read such archives;
// libzip's stricter check, which is kept for what it finds in the entries, would refuse them.
struct ArchiveView {
    std::string_view bytes;
    size_t length_at = 0;  // where the comment length is; 0: shown as it is
    unsigned char length[2] = {0, 0};
};

constexpr size_t end_record_size = 22;

// The view with the end record's comment length mended, or nothing when there is nothing to mend.
std::optional<ArchiveView> with_mended_comment(std::string_view bytes) {
    if (bytes.size() < end_record_size) {
        return std::nullopt;
    }
    // The end record is the last one in the final 64 KB and a record's length.
    const size_t lowest =
        bytes.size() > 0xFFFF + end_record_size ? bytes.size() - (0xFFFF + end_record_size) : 0;
    for (size_t at = bytes.size() - end_record_size + 1; at-- > lowest;) {
        if (bytes.compare(at, 4, std::string_view("PK\x05\x06", 4)) != 0) {
            continue;
        }
        const size_t tail = bytes.size() - at - end_record_size;
        const size_t declared = static_cast<unsigned char>(bytes[at + 20]) |
                                static_cast<size_t>(static_cast<unsigned char>(bytes[at + 21]))
                                    << 8;
        if (declared == tail) {
            return std::nullopt;
        }
        ArchiveView view{
            bytes,
            at + 20,
            {static_cast<unsigned char>(tail & 0xFF), static_cast<unsigned char>(tail >> 8)}};
        return view;
    }
    return std::nullopt;
}

std::unique_ptr<zip_t, ArchiveCloser> open_view(const ArchiveView& view, zip_error_t& error) {
    zip_source_t* source = nullptr;
    if (view.length_at == 0) {
        // The source does not copy the bytes; they outlive the archive.
        source = zip_source_buffer_create(view.bytes.data(), view.bytes.size(), 0, &error);
    } else {
        const zip_buffer_fragment_t fragments[] = {
            {reinterpret_cast<zip_uint8_t*>(const_cast<char*>(view.bytes.data())), view.length_at},
            {const_cast<zip_uint8_t*>(view.length), 2},
            {reinterpret_cast<zip_uint8_t*>(const_cast<char*>(view.bytes.data())) + view.length_at +
                 2,
             view.bytes.size() - view.length_at - 2}};
        source = zip_source_buffer_fragment_create(fragments, 3, 0, &error);
    }
    if (!source) {
        return nullptr;
    }
    // The stricter check compares every entry with its local header, which refuses entries that
    // share their data (the overlapping entries of a ZIP bomb).
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(source);
    }
    return archive;
}

std::unique_ptr<zip_t, ArchiveCloser> open_archive(const ArchiveView& view) {
    zip_error_t error;
    zip_error_init(&error);
    auto archive = open_view(view, error);
    if (!archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ExtractError(text);
    }
    zip_error_fini(&error);
    return archive;
}

// The archive opened, as it is or with its comment length mended when only that mending lets it
// open, and the view it was opened under (for the other threads to open it alike).
struct Opened {
    ArchiveView view;
    std::unique_ptr<zip_t, ArchiveCloser> archive;
};

Opened open_first(std::string_view bytes) {
    const ArchiveView as_is{bytes};
    zip_error_t error;
    zip_error_init(&error);
    auto archive = open_view(as_is, error);
    const int code = zip_error_code_zip(&error);
    const std::string text = archive ? std::string() : zip_error_strerror(&error);
    zip_error_fini(&error);
    if (archive) {
        return {as_is, std::move(archive)};
    }
    if (code == ZIP_ER_INCONS || code == ZIP_ER_NOZIP) {
        if (auto mended = with_mended_comment(bytes)) {
            zip_error_init(&error);
            archive = open_view(*mended, error);
            zip_error_fini(&error);
            if (archive) {
                return {*mended, std::move(archive)};
            }
        }
    }
    throw ExtractError(text);
}

// Where every entry goes, worked out before anything is written, kept small: an archive may hold
// a great many entries. Entries that land on the same file form one group and are written in
// archive order, so the last one wins as it would one by one; groups keep the order of their
// first entry.
struct Plan {
    struct Entry {
        zip_uint64_t index;
        uint64_t size;  // as declared
        uint32_t group;
    };
    std::vector<Entry> entries;               // grouped, each group in archive order
    std::vector<uint32_t> group_start;        // where each group begins in entries, and one past
    std::vector<const std::string*> targets;  // relative target of each group
    std::unordered_map<std::string, uint32_t> group_of;  // owns the target texts
    std::unordered_set<std::string> folders;             // relative, each made once
    uint64_t bytes = 0;
};

Plan make_plan(zip_t* archive, const ArchiveLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) {
        throw ExtractError(zip_strerror(archive));
    }
    if (static_cast<uint64_t>(count) > limits.max_entries) {
        throw ExtractError("the archive has " + std::to_string(count) +
                           " entries, more than the limit of " +
                           std::to_string(limits.max_entries));
    }
    Plan plan;
    std::vector<Plan::Entry> in_order;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
        if (!raw) {
            throw ExtractError(zip_strerror(archive));
        }
        const std::string_view name(raw);
        const bool is_folder = !name.empty() && is_separator(name.back());
        std::string target;
        for (const std::string& component : safe_entry_components(name)) {
            target += (target.empty() ? "" : "/") + component;
        }
        if (target.empty()) {
            if (is_folder) {
                continue;  // stands for the extraction folder itself
            }
            throw ExtractError("The archive entry '" + std::string(name) +
                               "' has no usable file name");
        }
        if (is_folder) {
            plan.folders.insert(std::move(target));
            continue;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            throw ExtractError(std::string(name) + ": " + zip_strerror(archive));
        }
        plan.bytes += stat.size;
        if (plan.bytes > limits.max_unpacked_bytes) {
            throw ExtractError("the archive unpacks to more than the limit of " +
                               text::size_text(limits.max_unpacked_bytes));
        }
        if (const size_t slash = target.rfind('/'); slash != std::string::npos) {
            plan.folders.insert(target.substr(0, slash));
        }
        auto [group, added] = plan.group_of.try_emplace(std::move(target),
                                                        static_cast<uint32_t>(plan.targets.size()));
        if (added) {
            plan.targets.push_back(&group->first);
        }
        in_order.push_back({index, stat.size, group->second});
    }
    // Entries of one group together, in archive order within it.
    plan.group_start.assign(plan.targets.size() + 1, 0);
    for (const Plan::Entry& entry : in_order) {
        ++plan.group_start[entry.group + 1];
    }
    for (size_t group = 1; group < plan.group_start.size(); ++group) {
        plan.group_start[group] += plan.group_start[group - 1];
    }
    plan.entries.resize(in_order.size());
    std::vector<uint32_t> next(plan.group_start.begin(), plan.group_start.end() - 1);
    for (const Plan::Entry& entry : in_order) {
        plan.entries[next[entry.group]++] = entry;
    }
    return plan;
}

// Below these an archive is written by the calling thread alone: more threads would cost more
// than they save.
constexpr zip_uint64_t parallel_bytes = zip_uint64_t{4} << 20;
constexpr size_t parallel_entries = 256;
constexpr unsigned max_workers = 4;
// Every thread reads through a libzip handle of its own, which holds the whole central
// directory: a thread is added for every 40,000 entries fewer, so that an archive of very many
// small entries is not held several times over for little gain.
constexpr size_t entries_for_one_handle = 40000;

}  // namespace

Unpacked extract_zip(std::string_view archive_bytes, const std::filesystem::path& folder,
                     const ArchiveLimits& limits, unsigned workers,
                     const std::atomic<bool>* cancel) {
    // libzip opens a zero-byte buffer as an empty archive; a body without a byte is no archive.
    if (archive_bytes.empty()) {
        throw ExtractError("Not a zip archive: the body is empty");
    }
    auto [view, archive] = open_first(archive_bytes);
    const Plan plan = make_plan(archive.get(), limits);
    // Nothing is written when it cannot all fit.
    require_space(folder, plan.bytes, plan.entries.size() + plan.folders.size(),
                  folder.parent_path());
    for (const std::string& relative : plan.folders) {
        std::error_code failure;
        platform::make_folders(folder / platform::path_of(relative), failure);
        if (failure) {
            throw FileError(relative + ": cannot create the folder: " + failure.message());
        }
    }

    const size_t groups = plan.targets.size();
    if (workers == 0) {
        workers = plan.bytes < parallel_bytes && groups < parallel_entries
                      ? 1
                      : spare_threads(max_workers) + 1;
        workers = std::min<size_t>(
            workers, 1 + entries_for_one_handle / std::max<size_t>(plan.entries.size(), 1));
    }
    workers = std::clamp<unsigned>(workers, 1, std::max<size_t>(groups, 1));

    // zip_t is not safe to share between threads: every helper opens the bytes itself.
    std::vector<std::unique_ptr<zip_t, ArchiveCloser>> archives;
    archives.push_back(std::move(archive));
    for (unsigned i = 1; i < workers; ++i) {
        archives.push_back(open_archive(view));
    }
    Written written;
    written.limit = limits.max_unpacked_bytes;
    written.cancel = cancel;
    // Each file as its group's last entry left it; each group is one thread's.
    std::vector<UnpackedFile> files(groups);
    for_each_index(groups, workers - 1, [&](size_t group, unsigned worker) {
        const auto target = folder / platform::path_of(*plan.targets[group]);
        for (uint32_t i = plan.group_start[group]; i < plan.group_start[group + 1]; ++i) {
            const Plan::Entry& entry = plan.entries[i];
            // A symbolic link entry is written as a regular file holding the link text.
            files[group] =
                write_entry(archives[worker].get(), entry.index, entry.size, target, written);
        }
        files[group].path = *plan.targets[group];
    });
    Unpacked unpacked{.files = std::move(files),
                      .folders = {plan.folders.begin(), plan.folders.end()}};
    std::ranges::sort(unpacked.files, {}, &UnpackedFile::path);
    std::ranges::sort(unpacked.folders);
    return unpacked;
}

}  // namespace engine
