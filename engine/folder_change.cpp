#include "engine/folder_change.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/beneath.h"

namespace engine {

namespace {

using nlohmann::json;

constexpr const char* journal_name = "journal.json";
constexpr const char* done_name = "done";

[[noreturn]] void fail(const std::string& what, int error) {
    throw FileError(what + ": " + std::strerror(error));
}

std::string joined(const std::vector<std::string>& components) {
    std::string text;
    for (size_t i = 0; i < components.size(); ++i) {
        text += (i ? "/" : "") + components[i];
    }
    return text;
}

// Names in the journal keep every byte: what is not printable ASCII, and "%", is escaped as %XX,
// so that a name that is not UTF-8 survives the JSON text.
std::string escaped(const std::string& name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7f || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Descriptor open_child_folder(int parent, const char* name) {
    return Descriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void sync_folder(int folder) {
    // Only durability is at stake here: a failure changes nothing of what the run does.
    ::fsync(folder);
}

bool exists_in(int folder, const char* name) {
    struct stat info {};
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// One end of a move, resolved: the folder that holds it and its name there.
struct Resolved {
    Descriptor folder;
    std::string name;
    bool present = false;
};

}  // namespace

// The areas of a staging folder and the moves of its journal, for a run that finds it later.
struct ChangeRecovery {
    static const char* area_name(FolderChange::Area area) {
        switch (area) {
            case FolderChange::Area::fresh:
                return "new";
            case FolderChange::Area::trash:
                return "trash";
            case FolderChange::Area::base:
                break;
        }
        return "base";
    }

    static std::optional<FolderChange::Area> area_of(const std::string& name) {
        if (name == "base") {
            return FolderChange::Area::base;
        }
        if (name == "new") {
            return FolderChange::Area::fresh;
        }
        if (name == "trash") {
            return FolderChange::Area::trash;
        }
        return std::nullopt;
    }

    static json place_json(const FolderChange::Place& place) {
        json path = json::array();
        for (const std::string& component : place.components) {
            path.push_back(escaped(component));
        }
        return {{"area", area_name(place.area)}, {"path", path}};
    }

    static FolderChange::Place place_of(const json& value) {
        auto area = area_of(value.at("area").get<std::string>());
        if (!area) {
            throw std::runtime_error("unknown area");
        }
        FolderChange::Place place{*area, {}};
        for (const json& component : value.at("path")) {
            place.components.push_back(unescaped(component.get<std::string>()));
        }
        if (place.components.empty()) {
            throw std::runtime_error("empty path");
        }
        return place;
    }

    // Resolves one end of a move. The folder changed is base; fresh and trash may be missing.
    static Resolved resolve(int base, int fresh, int trash, const FolderChange::Place& place) {
        Resolved resolved;
        resolved.name = place.components.back();
        if (place.area == FolderChange::Area::base) {
            std::vector<std::string> parent(place.components.begin(), place.components.end() - 1);
            resolved.folder = open_folder_beneath(base, parent);
        } else {
            const int area = place.area == FolderChange::Area::fresh ? fresh : trash;
            if (area >= 0 && place.components.size() == 1) {
                resolved.folder = Descriptor(::fcntl(area, F_DUPFD_CLOEXEC, 0));
            }
        }
        resolved.present =
            resolved.folder && exists_in(resolved.folder.get(), resolved.name.c_str());
        return resolved;
    }

    static Recovery recover(const fs::path& base, const std::string& name);
};

FolderChange::FolderChange(const fs::path& base, StepHook hook)
    : hook_(std::move(hook)), base_(open_folder(base)) {
    std::string pattern = (base / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        fail("cannot make a staging folder in " + base.string(), errno);
    }
    staging_path_ = pattern;
    try {
        staging_ = open_child_folder(base_.get(), staging_path_.filename().c_str());
        if (!staging_) {
            fail("cannot open " + staging_path_.string(), errno);
        }
        for (const char* area : {"new", "trash"}) {
            if (::mkdirat(staging_.get(), area, 0700) != 0) {
                fail("cannot make " + (staging_path_ / area).string(), errno);
            }
        }
        fresh_ = open_child_folder(staging_.get(), "new");
        trash_ = open_child_folder(staging_.get(), "trash");
        if (!fresh_ || !trash_) {
            fail("cannot open " + staging_path_.string(), errno);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging_path_, ignored);
        throw;
    }
}

FolderChange::~FolderChange() {
    if (journal_flush_.valid()) {
        journal_flush_.wait();
    }
    if (keep_ || staging_path_.empty()) {
        return;
    }
    try {
        delete_tree(staging_path_);
    } catch (...) {
        // Left for the next run, which deletes staging folders it finds.
    }
}

void FolderChange::step(const char* name) const {
    if (hook_) {
        hook_(name);
    }
}

int FolderChange::area(Area which) const {
    switch (which) {
        case Area::fresh:
            return fresh_.get();
        case Area::trash:
            return trash_.get();
        case Area::base:
            break;
    }
    return base_.get();
}

void FolderChange::stage(const fs::path& source, const std::string& name,
                         const std::atomic<bool>* cancel) {
    const fs::path destination = staging_path_ / "new" / name;
    if (folder_exists(source) && !fs::is_symlink(fs::symlink_status(source))) {
        copy_tree(source, destination, cancel);
    } else {
        copy_file_with_times(source, destination);
    }
}

void FolderChange::stage_moving(const fs::path& source, const std::string& name,
                                const std::atomic<bool>* cancel) {
    // Only what extraction makes is moved: a plain file or folder, never a link.
    struct stat info {};
    if (::lstat(source.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        const fs::path destination = staging_path_ / "new" / name;
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return;
        }
    }
    stage(source, name, cancel);  // another file system, most often
}

size_t FolderChange::move_aside(std::vector<std::string> components) {
    if (journal_written_) {
        throw std::logic_error("a move planned after the journal was written");
    }
    const size_t place = aside_count_++;
    moves_.push_back({{Area::base, std::move(components)}, {Area::trash, {std::to_string(place)}}});
    return place;
}

void FolderChange::put_in_place(const std::string& name) {
    if (journal_written_) {
        throw std::logic_error("a move planned after the journal was written");
    }
    moves_.push_back({{Area::fresh, {name}}, {Area::base, {name}}});
}

void FolderChange::write_plan() {
    // The journal reaches the disk before the first rename it describes, so that whatever of the
    // renames the disk holds after a crash can be undone. Written before the new items are
    // staged, its flush has little else to wait for; the staged files themselves are not forced
    // to the disk (that costs as long as writing them: measured, a third to four fifths more time
    // for an update), so only a power cut in the seconds after an update can find them unwritten,
    // as after any copy.
    step("journal");
    write_journal();
    journal_written_ = true;
}

void FolderChange::write_journal() {
    json moves = json::array();
    for (const Move& move : moves_) {
        moves.push_back({{"from", ChangeRecovery::place_json(move.from)},
                         {"to", ChangeRecovery::place_json(move.to)}});
    }
    const std::string text = json{{"moves", moves}}.dump(1) + "\n";
    Descriptor file(
        ::openat(staging_.get(), journal_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        fail("cannot write the journal", errno);
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(file.get(), text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write the journal", errno);
        }
        done += static_cast<size_t>(written);
    }
    // The journal must be on the disk before the first rename it describes: commit() waits for
    // this flush, which meanwhile runs beside the staging.
    journal_ = std::move(file);
    auto flush = [journal = journal_.get(), staging = staging_.get()] {
        if (::fdatasync(journal) != 0) {
            return errno;
        }
        sync_folder(staging);
        return 0;
    };
    try {
        journal_flush_ = std::async(std::launch::async, flush);
    } catch (const std::system_error&) {
        std::promise<int> done;  // no thread to be had: flushed here
        done.set_value(flush());
        journal_flush_ = done.get_future();
    }
}

void FolderChange::await_journal() {
    if (!journal_flush_.valid()) {
        return;
    }
    const int error = journal_flush_.get();
    const int closing = journal_.close();
    if (error || closing) {
        fail("cannot write the journal", error ? error : closing);
    }
}

void FolderChange::commit() {
    auto item_of = [this](size_t index) {
        const Move& move = moves_[index];
        return joined(move.from.area == Area::base ? move.from.components : move.to.components);
    };
    try {
        if (!journal_written_) {
            write_plan();
        }
        await_journal();
    } catch (const std::exception& error) {
        throw ChangeError(error.what(), moves_.empty() ? std::string() : item_of(0), true);
    }
    size_t made = 0;
    try {
        for (; made < moves_.size(); ++made) {
            step("rename");
            const Move& move = moves_[made];
            Resolved from =
                ChangeRecovery::resolve(base_.get(), fresh_.get(), trash_.get(), move.from);
            Resolved to = ChangeRecovery::resolve(base_.get(), fresh_.get(), trash_.get(), move.to);
            if (!from.present) {
                throw FileError(move.from.area == Area::base ? "it is no longer there"
                                                             : "the staged copy is missing");
            }
            if (!to.folder) {
                throw FileError("the folder it goes into is missing");
            }
            if (::renameat2(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str(),
                            RENAME_NOREPLACE) != 0) {
                throw FileError(std::strerror(errno));
            }
        }
        step("done");
        Descriptor marker(
            ::openat(staging_.get(), done_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!marker) {
            fail("cannot mark the change as made", errno);
        }
        // Not flushed: should the mark not reach the disk, the next run undoes a change that
        // was whole, which leaves the folder whole too.
    } catch (const std::exception& error) {
        const bool old_item = made < moves_.size() && moves_[made].from.area == Area::base;
        const std::string item = made < moves_.size() ? item_of(made) : std::string();
        const std::string reason = made < moves_.size()
                                       ? (old_item ? "the old item cannot be moved aside: "
                                                   : "the new item cannot be put in place: ") +
                                             std::string(error.what())
                                       : std::string(error.what());
        undo(made);
        throw ChangeError(reason, item, !keep_, old_item);
    }
}

void FolderChange::undo(size_t count) {
    for (size_t index = count; index-- > 0;) {
        const Move& move = moves_[index];
        try {
            step("undo");
            Resolved from =
                ChangeRecovery::resolve(base_.get(), fresh_.get(), trash_.get(), move.from);
            Resolved to = ChangeRecovery::resolve(base_.get(), fresh_.get(), trash_.get(), move.to);
            if (!to.present || !from.folder ||
                ::renameat2(to.folder.get(), to.name.c_str(), from.folder.get(), from.name.c_str(),
                            RENAME_NOREPLACE) != 0) {
                keep_ = true;
            }
        } catch (...) {
            keep_ = true;
        }
    }
    if (!keep_) {
        // Nothing of the change is left: without its journal the next run would only delete
        // the staging folder, which this one does itself.
        ::unlinkat(staging_.get(), journal_name, 0);
    }
}

void FolderChange::delete_aside(size_t place, const std::string& shown_name) {
    const std::string name = std::to_string(place);
    struct stat info {};
    if (::fstatat(trash_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        throw FileError(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        delete_tree(staging_path_ / "trash" / name, shown_name);
    } else if (::unlinkat(trash_.get(), name.c_str(), 0) != 0) {
        throw FileError(std::strerror(errno));
    }
}

void FolderChange::finish() {
    try {
        step("trash");
        delete_tree(staging_path_);
    } catch (...) {
        keep_ = true;  // marked done: the next run deletes what is left
        throw;
    }
    staging_path_.clear();
}

std::vector<std::string> leftover_changes(const fs::path& base) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.starts_with(STAGING_PREFIX) && it->is_directory(ignored) &&
            !it->is_symlink(ignored)) {
            names.push_back(name);
        }
    }
    return names;
}

Recovery recover_change(const fs::path& base, const std::string& name) {
    return ChangeRecovery::recover(base, name);
}

Recovery ChangeRecovery::recover(const fs::path& base, const std::string& name) {
    const Descriptor base_fd = open_folder(base);
    const Descriptor staging = open_child_folder(base_fd.get(), name.c_str());
    if (!staging) {
        fail(name, errno);
    }
    const fs::path staging_path = base / name;
    Recovery result = Recovery::discarded;
    if (exists_in(staging.get(), done_name)) {
        result = Recovery::finished;
    } else {
        std::vector<FolderChange::Move> moves;
        try {
            Descriptor file(::openat(staging.get(), journal_name, O_RDONLY | O_CLOEXEC));
            if (file) {
                std::string text;
                char buffer[4096];
                for (ssize_t n; (n = ::read(file.get(), buffer, sizeof buffer)) > 0;) {
                    text.append(buffer, static_cast<size_t>(n));
                }
                const json journal = json::parse(text);
                for (const json& move : journal.at("moves")) {
                    moves.push_back({ChangeRecovery::place_of(move.at("from")),
                                     ChangeRecovery::place_of(move.at("to"))});
                }
            }
        } catch (const std::exception&) {
            // A journal that is not whole was never followed: it is written and flushed before
            // the first rename.
            moves.clear();
        }
        const Descriptor fresh = open_child_folder(staging.get(), "new");
        const Descriptor trash = open_child_folder(staging.get(), "trash");
        for (size_t index = moves.size(); index-- > 0;) {
            const auto& move = moves[index];
            Resolved to = resolve(base_fd.get(), fresh.get(), trash.get(), move.to);
            Resolved from = resolve(base_fd.get(), fresh.get(), trash.get(), move.from);
            if (!to.present || from.present) {
                continue;  // never made, or undone already
            }
            if (!from.folder) {
                throw FileError("cannot undo the move of " + joined(move.from.components) +
                                ": the folder it came from is missing");
            }
            if (::renameat2(to.folder.get(), to.name.c_str(), from.folder.get(), from.name.c_str(),
                            RENAME_NOREPLACE) != 0) {
                fail("cannot undo the move of " + joined(move.from.components), errno);
            }
            result = Recovery::undone;
        }
        sync_folder(base_fd.get());
    }
    delete_tree(staging_path, name);
    return result;
}

}  // namespace engine
