// Copying files and folder trees, with their times and permission bits.
#include "engine/files/file_ops.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "engine/basics/cancel.h"
#include "engine/basics/parallel.h"
#include "engine/files/file_ops_common.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace engine {

using namespace file_ops_detail;
using platform::Access;
using platform::ItemKind;

namespace {

// Copies one file, from a held folder to another, with its permission bits and times.
void copy_file_beneath(const platform::Handle& from_folder, const std::string& from_name,
                       const platform::Handle& to_folder, const std::string& to_name,
                       const std::string& shown_destination, const StepHook& hook) {
    std::error_code error;
    const platform::Handle from =
        platform::open_beneath(from_folder, from_name, Access::read, error);
    if (!from) {
        // These two errors mean the name was found but is not a file that can be copied, so they
        // get plain wording; any other error keeps the system's reason.
        if (error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
            throw FileError(from_name + " is not a regular file");
        }
        fail("cannot open " + from_name, error);
    }
    // The times are taken before the source is read, so reading cannot change them.
    const platform::ItemStamp stamp = platform::stamp_of(from, error);
    // One test below covers both calls: when the stamp fails, info_of is skipped so that its
    // result cannot overwrite the first error, and the empty info is never used.
    const platform::ItemInfo info = error ? platform::ItemInfo{} : platform::info_of(from, error);
    if (error) {
        fail("cannot read " + from_name, error);
    }
    // Told before the destination is opened for replacing, so a hook that throws leaves a file
    // already there untouched.
    if (hook) {
        hook("write");
    }
    platform::Handle to = platform::open_beneath(to_folder, to_name, Access::replace, error);
    if (!to) {
        fail("cannot write " + shown_destination, error);
    }
    const uint64_t copied = platform::copy_data(from, to, info.size, error);
    if (error) {
        fail("cannot write the copy", error);
    }
    // The size read before copying is the measure: with 1000 bytes expected and 600 copied, this
    // throws "600 of 1000 bytes". An empty source passes, as 0 is not less than 0.
    if (copied < info.size) {
        // A copy is never left short quietly.
        throw FileError("the source ended early: " + std::to_string(copied) + " of " +
                        std::to_string(info.size) + " bytes");
    }
    // The disk starts writing now, so that a flush before the copy is used waits for little.
    platform::start_write_back(to);
    // Only after the last byte is written, since a later write would move the modification time
    // again.
    platform::apply_stamp(to, stamp, error);
    if (error) {
        fail("cannot set the times of " + shown_destination, error);
    }
    // Closed by hand because some file systems report a failed write only at close, and a
    // destructor could not pass that on.
    if (const auto closed = to.close()) {
        fail("cannot write " + shown_destination, closed);
    }
}

// Copies the folder open as from_folder to to_name in to_parent, where nothing is yet.
void copy_folder(const platform::Handle& from_folder, const platform::Handle& to_parent,
                 const std::string& to_name, const fs::path& destination, const fs::path& relative,
                 std::vector<std::string>& failures, const std::atomic<bool>* cancel,
                 const StepHook& hook) {
    std::error_code error;
    // Taken before the folder is listed, which may change its access time, and kept until the
    // contents are done.
    const platform::ItemStamp stamp = platform::stamp_of(from_folder, error);
    if (error) {
        fail("cannot read the folder of " + text_of(destination), error);
    }
    if (hook) {
        hook("mkdir");
    }
    // When making the folder fails, the open is skipped, so error still holds the reason for the
    // one test below.
    platform::make_folder_beneath(to_parent, to_name, error);
    const platform::Handle to_folder =
        error ? platform::Handle()
              : platform::open_beneath(to_parent, to_name, Access::folder, error);
    if (!to_folder) {
        fail("cannot create the folder " + text_of(destination), error);
    }
    const std::vector<std::string> names = platform::list_folder(from_folder, error);
    // Recorded rather than thrown: any names that were returned are still copied, and the folder
    // still gets its times.
    if (error) {
        failures.push_back(text_of(relative) + ": cannot list the folder: " + error.message());
    }
    for (const std::string& name : names) {
        const fs::path inner = relative / platform::path_of(name);
        // Outside the try, so a cancellation here leaves this level at once; the levels above pass
        // it on through their own handlers.
        stop_if_cancelled(cancel);
        // Each item fails alone: its error becomes one entry in failures and the loop moves on to
        // its siblings.
        try {
            const platform::ItemInfo info = platform::info_beneath(from_folder, name, error);
            if (error) {
                fail("cannot read " + name, error);
            }
            // A link counts as a failure, so a tree that holds one is copied without it and
            // copy_tree still throws at the end.
            if (info.kind == ItemKind::link) {
                throw FileError("is a symbolic link and is not copied");
            }
            if (info.kind == ItemKind::folder) {
                const platform::Handle child =
                    platform::open_beneath(from_folder, name, Access::folder, error);
                if (!child) {
                    fail("cannot open " + name, error);
                }
                // The new folder is reached through to_folder and name; destination and inner only
                // build the texts of failures. What fails deeper down is already in the shared
                // list, so only an error of the child folder itself comes back as an exception.
                copy_folder(child, to_folder, name, destination / platform::path_of(name), inner,
                            failures, cancel, hook);
            } else {
                // Every kind other than a link or folder lands here; opening it decides whether it
                // can be copied.
                copy_file_beneath(from_folder, name, to_folder, name,
                                  text_of(destination / platform::path_of(name)), hook);
            }
        } catch (const Cancelled&) {
            // Must stay ahead of the general handler, which could otherwise list a cancellation as
            // one more failed item and carry on.
            throw;
        } catch (const std::exception& failure) {
            failures.push_back(text_of(inner) + ": " + failure.what());
        }
    }
    // The folder's own times last, after its contents stopped changing them.
    const platform::Handle stamped =
        platform::open_beneath(to_parent, to_name, Access::stamp, error);
    if (stamped) {
        platform::apply_stamp(stamped, stamp, error);
    }
    // Covers both a failed open and a failed stamp. In a subfolder the throw becomes one entry in
    // the caller's list, though the contents are already copied.
    if (error) {
        fail("cannot set the times of " + text_of(destination), error);
    }
}

}  // namespace

void copy_file_with_times(const fs::path& source, const fs::path& destination,
                          const StepHook& hook) {
    std::error_code error;
    // Both parent folders are held open, and the files are then reached by name alone within them.
    const platform::Handle from_folder = open_parent_folder(source, error);
    if (!from_folder) {
        fail("cannot open " + name_of(source), error);
    }
    const platform::Handle to_folder = open_parent_folder(destination, error);
    if (!to_folder) {
        fail("cannot write " + text_of(destination), error);
    }
    copy_file_beneath(from_folder, name_of(source), to_folder, name_of(destination),
                      text_of(destination), hook);
}

void copy_tree(const fs::path& source, const fs::path& destination, const std::atomic<bool>* cancel,
               const StepHook& hook) {
    std::error_code error;
    const platform::Handle from = platform::open_folder(source, error);
    if (!from) {
        fail("cannot read " + text_of(source), error);
    }
    const platform::Handle to_parent = open_parent_folder(destination, error);
    if (!to_parent) {
        fail("cannot create the folder " + text_of(destination), error);
    }
    std::vector<std::string> failures;
    // The relative path starts empty, so failures are named from below the source, such as
    // "lib/core.rb", and not by the full path.
    copy_folder(from, to_parent, name_of(destination), destination, fs::path(), failures, cancel,
                hook);
    // Reached only after the whole tree was tried; what was copied stays in place. Two failures
    // read "2 item(s) could not be copied: A; B".
    if (!failures.empty()) {
        std::string text = std::to_string(failures.size()) + " item(s) could not be copied: ";
        for (size_t i = 0; i < failures.size(); ++i) {
            text += (i ? "; " : "") + failures[i];
        }
        throw FileError(text);
    }
}

}  // namespace engine
