#include "engine/change/folder_change.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/change/change_journal.h"
#include "engine/files/beneath.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace engine {

namespace {

constexpr const char* plan_name = "plan.json";
constexpr const char* journal_name = "journal.json";
constexpr const char* done_name = "done";
using journal::fresh_area;
using journal::trash_area;
// A journal of this program's stays far below this even for a tool of thousands of items.
constexpr size_t max_journal_bytes = size_t{16} << 20;

using platform::Access;
using platform::ItemKind;

[[noreturn]] void fail(const std::string& what, const std::error_code& error) {
    throw FileError(what + ": " + error.message());
}

std::string joined(const std::vector<std::string>& components) {
    std::string text;
    for (size_t i = 0; i < components.size(); ++i) {
        text += (i ? "/" : "") + components[i];
    }
    return text;
}

platform::Handle open_child_folder(const platform::Handle& parent, const char* name,
                                   std::error_code& error) {
    return platform::open_beneath(parent, name, Access::folder, error);
}

void sync_folder(const platform::Handle& folder, const std::string& what) {
    std::error_code error;
    platform::flush(folder, error);
    if (error) {
        fail("cannot write " + what + " to the disk", error);
    }
}

bool exists_in(const platform::Handle& folder, const std::string& name) {
    std::error_code error;
    platform::info_beneath(folder, name, error);
    return !error;
}

// A file of the program's own, new (or with Access::replace, written over); with flush_data its
// text is on the disk before it closes.
void write_file_in(const platform::Handle& folder, const char* name, const std::string& text,
                   bool flush_data, Access access = Access::new_file) {
    std::error_code error;
    platform::Handle file = platform::open_beneath(folder, name, access, error);
    if (file) {
        platform::write_all(file, text, error);
    }
    if (!error && flush_data) {
        platform::flush(file, error);
    }
    if (!error) {
        error = file.close();
    }
    if (error) {
        fail(std::string("cannot write ") + name, error);
    }
}

// One end of a move, resolved: the folder that holds it and its name there.
struct Resolved {
    platform::Handle folder;
    std::string name;
    bool present = false;
};

// Deletes a staging folder whose change is over (made, undone, or never begun). The journal goes
// first, and reaches the disk before anything else goes, so that a run killed on the way never
// finds a journal beside a half-deleted "new" or "trash"; the mark "done" goes last, so that such
// a run still says what had happened.
void delete_staging(const platform::Handle& base, const std::string& name,
                    const fs::path& staging_path, const StepHook& hook) {
    std::error_code error;
    platform::Handle staging = open_child_folder(base, name.c_str(), error);
    if (!staging) {
        fail(name, error);
    }
    auto step = [&](const char* what) {
        if (hook) {
            hook(what);
        }
    };
    auto remove = [&](const char* item) {
        step("delete");
        platform::remove_beneath(staging, item, error);
        if (error) {
            fail(name + "/" + item, error);
        }
    };
    if (exists_in(staging, journal_name)) {
        remove(journal_name);
        sync_folder(staging, name);
    }
    for (const char* area : {fresh_area, trash_area}) {
        const platform::ItemInfo info = platform::info_beneath(staging, area, error);
        if (!error) {
            if (info.kind == ItemKind::folder) {
                delete_tree(staging_path / area, platform::path_of(name) / area, hook);
            } else {
                step("delete");
                platform::remove_beneath(staging, area, error);
            }
        }
    }
    for (const char* mark : {plan_name, done_name}) {
        if (exists_in(staging, mark)) {
            remove(mark);
        }
    }
    // Closed before the folder goes: Windows deletes a folder only once no one holds it.
    staging.reset();
    // Anything else in it was not put there by this program's change: deleted with the folder.
    delete_tree(staging_path, platform::path_of(name), hook);
}

}  // namespace

bool is_staging_name(std::string_view name) {
    return name.starts_with(STAGING_PREFIX);
}

bool is_own_name(std::string_view name) {
    std::string lower(name);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return is_staging_name(lower) || lower == KEPT_FOLDER;
}

// The areas of a staging folder and the moves of its journal, for a run that finds it later.
struct ChangeRecovery {
    // The journal of the staging folder: nothing when it has none. Read without following a
    // link or waiting, only from a regular file of a bounded size. Throws FileError naming what
    // is wrong with it.
    static std::optional<journal::Contents> read_journal(const platform::Handle& staging) {
        std::optional<std::string> text;
        try {
            text = read_own_file(staging, journal_name, max_journal_bytes);
        } catch (const FileError& error) {
            throw FileError(std::string("its journal ") + error.what());
        }
        if (!text) {
            return std::nullopt;
        }
        try {
            return journal::contents_of(*text);
        } catch (const std::exception& error) {
            throw FileError(std::string("its journal is not one this program wrote (") +
                            error.what() + ")");
        }
    }

    // Resolves one end of a move beneath the folder changed (base), never through a link; fresh
    // and trash may be missing.
    static Resolved resolve(const platform::Handle& base, const platform::Handle& fresh,
                            const platform::Handle& trash, const FolderChange::Place& place) {
        Resolved resolved;
        resolved.name = place.components.back();
        if (place.area == FolderChange::Area::base) {
            std::vector<std::string> parent(place.components.begin(), place.components.end() - 1);
            resolved.folder = open_folder_beneath(base, parent);
        } else {
            const platform::Handle& area = place.area == FolderChange::Area::fresh ? fresh : trash;
            if (area && place.components.size() == 1) {
                std::error_code ignored;
                resolved.folder = platform::duplicate(area, ignored);
            } else if (area) {
                // An item below one moved aside (a kept version's, put back).
                std::vector<std::string> parent(place.components.begin(),
                                                place.components.end() - 1);
                resolved.folder = open_folder_beneath(area, parent);
            }
        }
        resolved.present = resolved.folder && exists_in(resolved.folder, resolved.name);
        return resolved;
    }

    // The identity of the item a resolved end names; nothing when it cannot be read.
    static std::optional<FolderChange::Identity> identity_of(const Resolved& resolved) {
        if (!resolved.folder) {
            return std::nullopt;
        }
        std::error_code error;
        const platform::ItemInfo info =
            platform::info_beneath(resolved.folder, resolved.name, error);
        if (error) {
            return std::nullopt;
        }
        return FolderChange::Identity{info.device, info.id};
    }

    // Whether the staging folder `name` in base is one of this program's whose swap began and
    // was neither finished nor undone.
    static bool is_unfinished(const platform::Handle& base, const std::string& name) {
        std::error_code error;
        const platform::Handle staging = open_child_folder(base, name.c_str(), error);
        if (!staging || !platform::is_private_folder(staging, error) || error) {
            return false;
        }
        return exists_in(staging, journal_name) && !exists_in(staging, done_name);
    }

    // When the journal of the staging folder `name` in base was written; 0 when it has none.
    static int64_t journal_time(const platform::Handle& base, const std::string& name) {
        std::error_code error;
        const platform::Handle staging = open_child_folder(base, name.c_str(), error);
        const platform::Handle journal =
            staging ? platform::open_beneath(staging, journal_name, Access::stamp, error)
                    : platform::Handle();
        return journal ? platform::stamp_of(journal, error).modified : 0;
    }

    static RecoveryResult recover(const fs::path& base, const std::string& name,
                                  const StepHook& hook,
                                  const std::function<void(const RecoveryResult&)>& settled);
};

FolderChange::FolderChange(const fs::path& base, StepHook hook)
    : hook_(std::move(hook)), base_(open_folder(base)) {
    // A folder that may hold a mix of an earlier change's old and new items is changed no
    // further: a later recovery would have to undo this change too, and could not tell whose
    // items are whose.
    if (const auto earlier = unfinished_change(base_)) {
        throw UnfinishedChange("an earlier run left an unfinished change in " +
                                   platform::utf8_of(base / platform::path_of(*earlier)) +
                                   " that could not be finished or undone yet",
                               base / platform::path_of(*earlier));
    }
    step("mkdir");
    staging_path_ =
        make_unique_folder(base, std::string(STAGING_PREFIX),
                           "cannot make a staging folder in " + platform::utf8_of(base));
    try {
        std::error_code error;
        const std::string name = platform::utf8_of(staging_path_.filename());
        staging_ = open_child_folder(base_, name.c_str(), error);
        if (!staging_) {
            fail("cannot open " + platform::utf8_of(staging_path_), error);
        }
        for (const char* area : {fresh_area, trash_area}) {
            step("mkdir");
            platform::make_folder_beneath(staging_, area, error);
            if (error) {
                fail("cannot make " + platform::utf8_of(staging_path_ / area), error);
            }
        }
        fresh_ = open_child_folder(staging_, fresh_area, error);
        trash_ = open_child_folder(staging_, trash_area, error);
        if (!fresh_ || !trash_) {
            fail("cannot open " + platform::utf8_of(staging_path_), error);
        }
    } catch (...) {
        fresh_.reset();
        trash_.reset();
        staging_.reset();
        std::error_code ignored;
        platform::remove_made_tree(staging_path_, ignored);
        throw;
    }
}

FolderChange::~FolderChange() {
    if (flushing_.joinable()) {
        flushing_.join();  // before the staging folder goes
    }
    if (keep_ || staging_path_.empty()) {
        return;
    }
    try {
        delete_own_staging();
    } catch (...) {
        // Left for the next run, which deletes staging folders it finds.
    }
}

void FolderChange::start_flush() {
    if (flush_started_ || !fresh_) {
        return;
    }
    std::error_code error;
    platform::Handle fresh = platform::duplicate(fresh_, error);
    if (!fresh) {
        return;  // commit() writes them itself
    }
    auto failure = std::make_shared<std::exception_ptr>();
    try {
        flushing_ = std::thread([fresh = std::move(fresh),
                                 shown = platform::utf8_of(staging_path_ / fresh_area), failure] {
            try {
                flush_tree(fresh, shown);
            } catch (...) {
                *failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return;  // no thread to be had: commit() writes them itself
    }
    flush_failure_ = std::move(failure);
    flush_started_ = true;
}

void FolderChange::wait_for_flush() {
    if (!flush_started_) {
        flush_tree(fresh_, platform::utf8_of(staging_path_ / fresh_area));
        return;
    }
    if (flushing_.joinable()) {
        flushing_.join();
    }
    if (*flush_failure_) {
        std::rethrow_exception(*flush_failure_);
    }
}

void FolderChange::delete_own_staging() {
    // Closed first: Windows deletes a folder only once no one holds it.
    fresh_.reset();
    trash_.reset();
    staging_.reset();
    delete_staging(base_, platform::utf8_of(staging_path_.filename()), staging_path_, hook_);
}

void FolderChange::step(const char* name) const {
    if (hook_) {
        hook_(name);
    }
}

void FolderChange::stage(const fs::path& source, const std::string& name,
                         const std::atomic<bool>* cancel) {
    const fs::path destination = staging_path_ / fresh_area / platform::path_of(name);
    if (folder_exists(source) && platform::kind_at(source) != platform::PathKind::link) {
        copy_tree(source, destination, cancel, hook_);
    } else {
        copy_file_with_times(source, destination, hook_);
    }
}

void FolderChange::stage_moving(const fs::path& source, const std::string& name,
                                const std::atomic<bool>* cancel) {
    // Only what extraction makes is moved: a plain file or folder, never a link.
    std::error_code error;
    const fs::path parent = source.parent_path();
    const platform::Handle from =
        platform::open_folder(parent.empty() ? fs::path(".") : parent, error);
    const std::string from_name = platform::utf8_of(source.filename());
    const platform::ItemInfo info =
        from ? platform::info_beneath(from, from_name, error) : platform::ItemInfo{};
    if (!error && (info.kind == ItemKind::file || info.kind == ItemKind::folder)) {
        step("stage");
        platform::rename_beneath(from, from_name, fresh_, name, error);
        if (!error) {
            return;
        }
    }
    stage(source, name, cancel);  // another file system, most often
}

size_t FolderChange::move_aside(std::vector<std::string> components) {
    if (plan_written_) {
        throw std::logic_error("a move planned after the plan was written");
    }
    const size_t place = aside_count_++;
    moves_.push_back({{Area::base, std::move(components)}, {Area::trash, {std::to_string(place)}}});
    return place;
}

void FolderChange::put_in_place(const std::string& name) {
    if (plan_written_) {
        throw std::logic_error("a move planned after the plan was written");
    }
    moves_.push_back({{Area::fresh, {name}}, {Area::base, {name}}});
}

void FolderChange::put_back(size_t place, const std::vector<std::string>& within,
                            std::vector<std::string> components) {
    if (plan_written_) {
        throw std::logic_error("a move planned after the plan was written");
    }
    std::vector<std::string> from{std::to_string(place)};
    from.insert(from.end(), within.begin(), within.end());
    moves_.push_back({{Area::trash, std::move(from)}, {Area::base, std::move(components)}});
}

FolderChange::Place FolderChange::where_now(const Place& place) const {
    // An item below one that a move puts aside lies below it in the folder until then.
    if (place.area == Area::trash && place.components.size() > 1) {
        for (const Move& move : moves_) {
            if (move.from.area == Area::base && move.to.area == Area::trash &&
                move.to.components.front() == place.components.front()) {
                Place now{Area::base, move.from.components};
                now.components.insert(now.components.end(), place.components.begin() + 1,
                                      place.components.end());
                return now;
            }
        }
    }
    return place;
}

void FolderChange::write_plan() {
    // Only a mark that the change is being prepared: the journal, with the identities of the
    // items, is written when the items are all there.
    step("journal");
    write_file_in(staging_, plan_name, journal::text_of(moves_, note_), false);
    plan_written_ = true;
}

void FolderChange::commit() {
    auto item_of = [this](size_t index) {
        const Move& move = moves_[index];
        return joined(move.from.area == Area::base ? move.from.components : move.to.components);
    };
    try {
        if (!plan_written_) {
            write_plan();
        }
        // Every item to move is there now (the old ones in the folder, the new ones staged):
        // the plan is written again with what each item is, so that a later run moves back only
        // the items this change moved.
        for (size_t index = 0; index < moves_.size(); ++index) {
            Move& move = moves_[index];
            move.item = ChangeRecovery::identity_of(
                ChangeRecovery::resolve(base_, fresh_, trash_, where_now(move.from)));
            if (!move.item) {
                const bool old_item = move.from.area == Area::base;
                throw ChangeError(
                    old_item ? "the old item cannot be moved aside: it is no longer there"
                    : move.from.area == Area::trash
                        ? "the kept item cannot be put back: it is missing"
                        : "the new item cannot be put in place: the staged copy is missing",
                    item_of(index), true, old_item);
            }
        }
        // Everything staged, then the plan, reach the disk before the swap begins, so that after
        // a power cut a version holds its old files or its new ones, never new names over data
        // that was never written. Only the staged items are flushed, each file on its own and
        // many at once: a flush of the whole file system would also wait for whatever other
        // programs have written there.
        const bool staged = std::ranges::any_of(
            moves_, [](const Move& move) { return move.from.area == Area::fresh; });
        if (staged) {
            wait_for_flush();
        }
        step("journal");
        write_file_in(staging_, plan_name, journal::text_of(moves_, note_), true, Access::replace);
        std::error_code error;
        // From the moment the journal has this name a later run undoes the swap; before it, it
        // only deletes the staging folder, which nothing of the user's has reached yet.
        step("journal");
        platform::rename_beneath(staging_, plan_name, staging_, journal_name, error);
        if (error) {
            fail("cannot write the journal", error);
        }
        sync_folder(staging_, "the journal");
    } catch (const ChangeError&) {
        throw;
    } catch (const FlushError& error) {
        // Reported under the staged item that holds the file that could not be written.
        throw ChangeError(error.what(), error.item(), true);
    } catch (const std::exception& error) {
        throw ChangeError(error.what(), moves_.empty() ? std::string() : item_of(0), true);
    }
    size_t made = 0;
    bool held_open = false;
    try {
        for (; made < moves_.size(); ++made) {
            const Move& move = moves_[made];
            Resolved from = ChangeRecovery::resolve(base_, fresh_, trash_, move.from);
            Resolved to = ChangeRecovery::resolve(base_, fresh_, trash_, move.to);
            if (!from.present) {
                throw FileError(move.from.area == Area::base    ? "it is no longer there"
                                : move.from.area == Area::trash ? "the kept item is missing"
                                                                : "the staged copy is missing");
            }
            if (!to.folder) {
                throw FileError("the folder it goes into is missing");
            }
            step("rename");
            std::error_code error;
            platform::rename_beneath(from.folder, from.name, to.folder, to.name, error);
            if (error) {
                held_open = platform::is_held_open(error);
                throw FileError(error.message());
            }
        }
        // The renames reach the disk before the mark that lets a later run delete what was
        // moved aside.
        sync_folder(base_, "the changed folder");
        step("done");
        write_file_in(staging_, done_name, "", false);
        sync_folder(staging_, "the staging folder");
    } catch (const std::exception& error) {
        const bool old_item = made < moves_.size() && moves_[made].from.area == Area::base;
        const std::string item = made < moves_.size() ? item_of(made) : std::string();
        const std::string reason = made < moves_.size()
                                       ? (old_item ? "the old item cannot be moved aside: "
                                                   : "the new item cannot be put in place: ") +
                                             std::string(error.what())
                                       : std::string(error.what());
        undo(made);
        throw ChangeError(reason, item, !keep_, old_item, held_open);
    } catch (...) {
        // Whatever else stops the swap (a cancel among them) leaves the folder as it was too.
        undo(made);
        throw;
    }
}

void FolderChange::undo(size_t count) {
    for (size_t index = count; index-- > 0;) {
        const Move& move = moves_[index];
        try {
            Resolved from = ChangeRecovery::resolve(base_, fresh_, trash_, move.from);
            Resolved to = ChangeRecovery::resolve(base_, fresh_, trash_, move.to);
            step("undo");
            std::error_code error;
            if (to.present && from.folder) {
                platform::rename_beneath(to.folder, to.name, from.folder, from.name, error);
            }
            if (!to.present || !from.folder || error) {
                keep_ = true;
            }
        } catch (...) {
            keep_ = true;
        }
    }
    if (!keep_) {
        // Nothing of the change is left: the undone renames reach the disk before the journal
        // goes with the staging folder.
        try {
            sync_folder(base_, "the changed folder");
        } catch (...) {
            keep_ = true;
        }
    }
}

void FolderChange::delete_aside(size_t place, const std::string& shown_name) {
    const std::string name = std::to_string(place);
    std::error_code error;
    const platform::ItemInfo info = platform::info_beneath(trash_, name, error);
    if (error) {
        throw FileError(error.message());
    }
    if (info.kind == ItemKind::folder) {
        delete_tree(staging_path_ / trash_area / name, platform::path_of(shown_name), hook_);
    } else {
        step("delete");
        platform::remove_beneath(trash_, name, error);
        if (error) {
            throw FileError(error.message());
        }
    }
}

void FolderChange::keep_aside(const std::vector<size_t>& places, const std::string& description,
                              const std::string& slot) {
    constexpr const char* kept_area = "kept";
    const std::string items_name(KEPT_ITEMS);
    const std::string kept_name(KEPT_FOLDER);
    const fs::path kept_path = staging_path_ / kept_area;
    std::error_code error;
    step("mkdir");
    platform::make_folder_beneath(staging_, kept_area, error);
    if (error) {
        fail("cannot make " + platform::utf8_of(kept_path), error);
    }
    {
        platform::Handle kept = open_child_folder(staging_, kept_area, error);
        if (kept) {
            step("mkdir");
            platform::make_folder_beneath(kept, items_name, error);
        }
        platform::Handle items =
            error ? platform::Handle() : open_child_folder(kept, items_name.c_str(), error);
        if (!items) {
            fail("cannot make " + platform::utf8_of(kept_path / items_name), error);
        }
        for (size_t index = 0; index < places.size(); ++index) {
            step("rename");
            platform::rename_beneath(trash_, std::to_string(places[index]), items,
                                     std::to_string(index), error);
            if (error) {
                fail("cannot keep " + platform::utf8_of(staging_path_ / trash_area /
                                                        std::to_string(places[index])),
                     error);
            }
        }
        step("keep");
        write_file_in(kept, std::string(KEPT_DESCRIPTION).c_str(), description, true);
        sync_folder(items, platform::utf8_of(kept_path / items_name));
        sync_folder(kept, platform::utf8_of(kept_path));
    }
    // The folder of kept versions, made private like a staging folder the first time.
    const fs::path base_path = staging_path_.parent_path();
    platform::Handle root = open_child_folder(base_, kept_name.c_str(), error);
    if (!root && error == std::errc::no_such_file_or_directory) {
        step("mkdir");
        platform::make_private_folder(base_path / kept_name, error);
        if (error && error != std::errc::file_exists) {
            fail("cannot make " + platform::utf8_of(base_path / kept_name), error);
        }
        sync_folder(base_, platform::utf8_of(base_path));
        root = open_child_folder(base_, kept_name.c_str(), error);
    }
    if (!root) {
        fail("cannot open " + platform::utf8_of(base_path / kept_name), error);
    }
    if (!platform::is_private_folder(root, error) || error) {
        throw FileError(platform::utf8_of(base_path / kept_name) +
                        " is not a folder of this program's; nothing is kept there");
    }
    // One rename: the kept version is there whole, or (the run killed before it) goes with the
    // staging folder.
    step("rename");
    platform::rename_beneath(staging_, kept_area, root, slot, error);
    if (error) {
        fail("cannot keep " + platform::utf8_of(base_path / kept_name / platform::path_of(slot)),
             error);
    }
    sync_folder(root, platform::utf8_of(base_path / kept_name));
}

void FolderChange::finish() {
    try {
        delete_own_staging();
    } catch (...) {
        keep_ = true;  // marked done: the next run deletes what is left
        throw;
    }
    staging_path_.clear();
}

std::vector<std::string> leftover_changes(const fs::path& base) {
    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code error;
    const platform::Handle folder = platform::open_folder(base, error);
    for (const auto& [name, kind] : platform::entries_at(base, error)) {
        if (is_staging_name(name) && kind == platform::PathKind::folder) {
            found.emplace_back(folder ? ChangeRecovery::journal_time(folder, name) : 0, name);
        }
    }
    // Newest journal first; those without one (nothing of the user's touched) last.
    std::ranges::sort(found, [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> names;
    for (auto& [time, name] : found) {
        names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::string> unfinished_change(const platform::Handle& base) {
    std::error_code error;
    for (const std::string& name : platform::list_folder(base, error)) {
        if (is_staging_name(name) && ChangeRecovery::is_unfinished(base, name)) {
            return name;
        }
    }
    return std::nullopt;
}

RecoveryResult recover_change(const fs::path& base, const std::string& name, const StepHook& hook,
                              const std::function<void(const RecoveryResult&)>& settled) {
    return ChangeRecovery::recover(base, name, hook, settled);
}

RecoveryResult ChangeRecovery::recover(const fs::path& base, const std::string& name,
                                       const StepHook& hook,
                                       const std::function<void(const RecoveryResult&)>& settled) {
    const platform::Handle base_fd = open_folder(base);
    std::error_code error;
    platform::Handle staging = open_child_folder(base_fd, name.c_str(), error);
    if (!staging) {
        fail(name, error);
    }
    // Only a folder that this program made, private as it leaves it. Anything else of that name
    // (from an archive installed by an older version, say) is left alone.
    const bool own = platform::is_private_folder(staging, error);
    if (error) {
        fail(name, error);
    }
    if (!own) {
        throw FileError(name +
                        " is not a staging folder of this program; nothing was changed for it");
    }
    const fs::path staging_path = base / platform::path_of(name);
    RecoveryResult result;
    const bool done = exists_in(staging, done_name);
    std::optional<journal::Contents> contents;
    try {
        contents = read_journal(staging);
    } catch (const FileError& error) {
        // A change that was made needs only its leftovers deleted; its note is then lost, which
        // leaves a record behind the disk, never the disk changed.
        if (!done) {
            throw FileError(name + ": " + error.what() + "; nothing was changed for it");
        }
    }
    if (contents) {
        result.note = std::move(contents->note);
    }
    if (done) {
        result.recovery = Recovery::finished;
    } else if (contents) {
        const auto* moves = &contents->moves;
        platform::Handle fresh = open_child_folder(staging, fresh_area, error);
        platform::Handle trash = open_child_folder(staging, trash_area, error);
        // A new item goes in place only after the old item of its name went aside. Until that old
        // one is found aside, the name still holds the user's own item, which is never taken,
        // whatever else the journal says (an earlier version of this program wrote its journal
        // before staging).
        std::map<std::string, std::string> aside_as;  // a name in the folder → its name in trash
        for (const auto& move : *moves) {
            if (move.from.area == FolderChange::Area::base && move.from.components.size() == 1) {
                aside_as[move.from.components.front()] = move.to.components.front();
            }
        }
        for (size_t index = moves->size(); index-- > 0;) {
            const auto& move = (*moves)[index];
            Resolved to = resolve(base_fd, fresh, trash, move.to);
            Resolved from = resolve(base_fd, fresh, trash, move.from);
            if (!to.present || from.present) {
                continue;  // never made, or undone already
            }
            if (move.from.area == FolderChange::Area::fresh) {
                const auto old = aside_as.find(move.to.components.front());
                if (old != aside_as.end() && !(trash && exists_in(trash, old->second))) {
                    continue;  // the user's own item: its old one was never moved aside
                }
            }
            // An item that took the name since (work of a later run) is not the one this change
            // moved: it stays, and what the change had moved aside for it goes with the staging
            // folder.
            if (move.item && identity_of(to) != move.item) {
                if (move.to.area == FolderChange::Area::base) {
                    result.left_alone.push_back(joined(move.to.components));
                }
                continue;
            }
            if (!from.folder) {
                throw FileError("cannot undo the move of " + joined(move.from.components) +
                                ": the folder it came from is missing");
            }
            if (hook) {
                hook("undo");
            }
            platform::rename_beneath(to.folder, to.name, from.folder, from.name, error);
            if (error) {
                fail("cannot undo the move of " + joined(move.from.components), error);
            }
            result.recovery = Recovery::undone;
        }
        sync_folder(base_fd, platform::utf8_of(base));
    }
    if (settled) {
        settled(result);
    }
    // Closed first: Windows deletes a folder only once no one holds it.
    staging.reset();
    delete_staging(base_fd, name, staging_path, hook);
    return result;
}

}  // namespace engine
