#pragma once

#include <filesystem>
#include <stdexcept>

// What the Windows setup and uninstaller ask of the program about its own installation: whether a
// copy of it runs from the install folder, and the folder's entry in the user's PATH. Both are
// done here, with the system's own calls, because the setup's script language holds no text past
// 1,024 characters and a PATH often is longer. Where no setup installs the program (Linux, where
// the package manager does), nothing is marked and the PATH is not the program's to change.
namespace platform {

// Marks this process as one that runs from its program folder, until it ends however it ends: a
// setup or an uninstaller of that folder finds the mark and changes nothing while it is there.
// Never throws. Main thread, at start-up.
void mark_running_from_program_folder();

// Whether a process of this program holds the mark for the folder (letter case and a trailing
// separator aside). Never throws. Any thread.
bool runs_from_folder(const std::filesystem::path& folder);

// What a PATH edit did.
enum class PathChange {
    appended,     // the folder was added at the end of the user's PATH
    created,      // the user had no PATH of their own: it is now the folder alone
    already,      // an entry of the PATH names the folder already: nothing was changed
    removed,      // the folder's entry was taken out (and a PATH made by created, deleted)
    not_there,    // no entry names the folder: nothing was changed
    unsupported,  // this system has no user PATH of the program's to change
};

// The user's PATH could not be read or written, or would grow past what the system allows:
// nothing of it was changed.
class PathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Adds the folder to the user's PATH unless an entry names it already (compared without letter
// case or a trailing separator, and as the entry expands). The value keeps its kind (an
// expandable value stays expandable, with its variables unexpanded) and every character it had;
// running programs are told that the environment changed. Throws PathError. Any thread.
PathChange add_to_user_path(const std::filesystem::path& folder);

// Takes the folder's entry out of the user's PATH again, as add_to_user_path put it in: the last
// entry that names the folder, with the separator before it. When add_to_user_path had created
// the value (`created`) and nothing else is left in it, the value is deleted. Throws PathError.
// Any thread.
PathChange remove_from_user_path(const std::filesystem::path& folder, bool created);

}  // namespace platform
