/*
 * Implements file and folder operations on Windows, mostly on one name inside a folder that is
 * already held open. Each such name passes plain_name and then nt_open, which resolves it against
 * the folder's handle, so a change to the path leading to that folder cannot redirect the call.
 * Results come back as a Handle or a plain value, with failures in an error code that from_win32
 * or from_status translates into a portable condition where one is listed. Renames and deletions
 * try a newer system form first and repeat with the older one when the system does not know it.
 * The remaining functions move bytes and times through open handles, or read and set owners and
 * access lists.
 */
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// The information classes that mingw-w64's headers hide behind a version test.
constexpr auto disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// These bits share one flags word: remove_beneath passes 0x1 | 0x2 | 0x10, which is 0x13.
constexpr DWORD disposition_delete = 0x1;
constexpr DWORD disposition_posix_semantics = 0x2;
constexpr DWORD disposition_ignore_readonly = 0x10;
// Combined in rename_item: 0x3 when the target may be replaced, 0x2 when an existing target must
// make the rename fail.
constexpr DWORD rename_replace_if_exists = 0x1;
constexpr DWORD rename_posix_semantics = 0x2;
constexpr auto rename_information = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr auto rename_information_ex = static_cast<FILE_INFORMATION_CLASS>(65);
// The three answers that rename_item takes to mean that the newer rename form is unknown here. Any
// other failure is reported without a second try.
constexpr auto not_implemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr auto invalid_info_class = static_cast<NTSTATUS>(0xC0000003L);
constexpr auto invalid_parameter = static_cast<NTSTATUS>(0xC000000DL);

// Passed to the system by address together with its size, so the struct must stay exactly this one
// DWORD.
struct DispositionEx {
    DWORD flags;
};

// FILE_RENAME_INFO, with the flags of its newer form.
struct RenameInfo {
    // Both forms start at the same address: the older reads one byte here, the newer four. A
    // caller that fills in the byte must zero the whole word first, or bits of the newer form stay
    // behind it.
    union {
        BOOLEAN replace_if_exists;
        DWORD flags;
    };
    // The folder that the new name is relative to. It is a borrowed handle and must stay open
    // during the call.
    HANDLE root;
    // Counted in bytes, not characters: a five-letter name gives 10.
    DWORD length;
    // Only the start of the name. The text runs on past the struct, in a buffer that rename_item
    // makes large enough, and length marks its end.
    WCHAR name[1];
};

// Lends the system handle for a call. Ownership stays with the Handle, so the result must not be
// closed or kept beyond its life.
HANDLE raw_handle(const Handle& handle) {
    return reinterpret_cast<HANDLE>(handle.raw());
}

// The portable meaning of the codes that callers test for; the system's own code otherwise.
std::error_code from_win32(DWORD code) {
    // Two system codes may share one meaning: a missing file and a missing folder on the way both
    // become no_such_file_or_directory. Sharing and lock violations must keep falling through to
    // the default, because is_held_open looks for their system values.
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::make_error_code(std::errc::file_exists);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_DIR_NOT_EMPTY:
            return std::make_error_code(std::errc::directory_not_empty);
        case ERROR_DIRECTORY:
            return std::make_error_code(std::errc::not_a_directory);
        default:
            return std::error_code(static_cast<int>(code), std::system_category());
    }
}

std::error_code from_status(NTSTATUS status) {
    // Caught before the general translation, which turns this status into ERROR_ACCESS_DENIED;
    // callers would then see permission_denied for what is only a folder in a file's place.
    if (status == static_cast<NTSTATUS>(0xC00000BAL)) {  // STATUS_FILE_IS_A_DIRECTORY
        return std::make_error_code(std::errc::is_a_directory);
    }
    return from_win32(RtlNtStatusToDosError(status));
}

// Whether a name is one component that cannot lead anywhere else: no separator, no drive or
// stream (":"), nothing that Windows would read as another name, and no longer than a component
// may be (255 UTF-16 units), so that it is never cut to a shorter name on its way to the system.
bool plain_name(std::string_view name, std::error_code& error) {
    // The explicit length of 4 keeps the NUL in the set; without it the literal would end before
    // that character. So "a/b", "c:x" and a name with an embedded NUL are all refused.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The conversion is made only for names over 255 bytes, since UTF-8 never takes fewer bytes
    // than UTF-16 takes units. A name of 200 two-byte letters is 400 bytes but 200 units, and
    // passes.
    if (name.size() > 255 && wide_from_utf8(name).size() > 255) {
        error = std::make_error_code(std::errc::filename_too_long);
        return false;
    }
    return true;
}

// NtCreateFile relative to a held folder; a reparse point is opened as itself.
Handle nt_open(const Handle& folder, std::string_view name, ACCESS_MASK access, ULONG disposition,
               ULONG options, std::error_code& error) {
    // Must outlive the NtCreateFile call: object_name only points into it.
    std::wstring wide = wide_from_utf8(name);
    UNICODE_STRING object_name;
    object_name.Buffer = wide.data();
    // Length is in bytes and has 16 bits. The limit in plain_name keeps it far below overflow, at
    // 255 * 2 = 510 at most, so names must be checked before they come here.
    object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, raw_handle(folder),
                               nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = nullptr;
    // SYNCHRONIZE is added for each caller because the synchronous mode requires it. Unlike
    // CreateFileW, this call does not add FILE_READ_ATTRIBUTES, so a caller that will query the
    // item must ask for it. All sharing is allowed, so that this handle does not stop other
    // programs from reading, writing or deleting the item.
    const NTSTATUS status = NtCreateFile(
        &opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
        options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
            FILE_OPEN_FOR_BACKUP_INTENT,
        nullptr, 0);
    // Failure is a negative status; zero and positive values are success or information. The error
    // is written only here, so callers clear it beforehand.
    if (status < 0) {
        error = from_status(status);
        return {};
    }
    return Handle(reinterpret_cast<intptr_t>(opened));
}

bool is_reparse_point(const Handle& item) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return GetFileInformationByHandleEx(raw_handle(item), FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// Closes what is held before taking over raw. Passing the handle already held would close it and
// then store the closed value.
void Handle::reset(intptr_t raw) {
    if (raw_ != none) {
        CloseHandle(reinterpret_cast<HANDLE>(raw_));
    }
    raw_ = raw;
}

// Unlike reset, this reports a failed CloseHandle to the caller. Closing an empty Handle succeeds
// and does nothing.
std::error_code Handle::close() {
    if (raw_ == none) {
        return {};
    }
    if (!CloseHandle(reinterpret_cast<HANDLE>(release()))) {
        return from_win32(GetLastError());
    }
    return {};
}

namespace {

// A folder by its path; with own, a reparse point there (a link, a junction) is refused.
Handle open_folder_at(const std::filesystem::path& path, bool own, std::error_code& error) {
    error.clear();
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. Without own, the
    // system follows a link at the path; with own, the link itself is opened so that the test
    // below can see it.
    HANDLE folder =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (own ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        error = from_win32(GetLastError());
        return {};
    }
    // Takes ownership at once, so that the early returns below close the handle.
    Handle held(reinterpret_cast<intptr_t>(folder));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)) {
        error = from_win32(GetLastError());
        return {};
    }
    // Tested before the folder attribute, because a junction or directory link carries both and
    // would otherwise pass as an ordinary folder.
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return {};
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    return held;
}

}  // namespace

Handle open_folder(const std::filesystem::path& path, std::error_code& error) {
    return open_folder_at(path, false, error);
}

Handle open_own_folder(const std::filesystem::path& path, std::error_code& error) {
    return open_folder_at(path, true, error);
}

// Creates the file or empties the one that is there. A first open that fails is no error in
// itself, as the usual reason is that nothing has the name yet; the second open reports what
// really prevents the creation.
Handle create_file(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    // A reparse point there is opened as itself, and refused before it is overwritten.
    HANDLE existing = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const Handle held(reinterpret_cast<intptr_t>(existing));
        if (is_reparse_point(held)) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return {};
        }
    }
    // Other programs may read the file while it is being written, but may not open it for writing
    // or deletion until this handle is closed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = from_win32(GetLastError());
        return {};
    }
    return Handle(reinterpret_cast<intptr_t>(file));
}

// An existing folder is not accepted silently: it is reported as file_exists, and the caller
// decides what that means.
void make_private_folder(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        error = from_win32(GetLastError());
    }
}

ItemInfo info_of(const Handle& item, std::error_code& error) {
    error.clear();
    ItemInfo info;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    FILE_STANDARD_INFO standard{};
    // Both queries must succeed before anything is filled in. The first gives the attributes and
    // the link tag, the second the size and whether the item is a folder.
    if (!GetFileInformationByHandleEx(raw_handle(item), FileAttributeTagInfo, &tag, sizeof tag) ||
        !GetFileInformationByHandleEx(raw_handle(item), FileStandardInfo, &standard,
                                      sizeof standard)) {
        error = from_win32(GetLastError());
        return info;
    }
    // Only symbolic links and mount points (junctions) count as links. Another reparse tag makes
    // the item "other", even if it is also a folder, so the folder test comes last in the choice
    // below.
    const bool reparse = tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const bool link = reparse && (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
                                  tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
    info.kind = link                 ? ItemKind::link
                : reparse            ? ItemKind::other
                : standard.Directory ? ItemKind::folder
                                     : ItemKind::file;
    info.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    // The volume and the item's number on it, asked without its name (which a deep item's whole
    // path may be too long to give).
    FILE_ID_INFO identity{};
    // If this query fails, kind and size are already set but the identity is not, so the result
    // must not be used to compare items when error is set.
    if (!GetFileInformationByHandleEx(raw_handle(item), FileIdInfo, &identity, sizeof identity)) {
        error = from_win32(GetLastError());
        return info;
    }
    info.device = identity.VolumeSerialNumber;
    // The system's identifier is 16 bytes; as many of its leading bytes are copied as info.id has
    // room for.
    std::memcpy(&info.id, identity.FileId.Identifier, sizeof info.id);
    // A directory link or a junction carries the folder attribute itself.
    info.leads_to_folder = link && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    return info;
}

Handle duplicate(const Handle& item, std::error_code& error) {
    error.clear();
    HANDLE copy = nullptr;
    // The access argument of 0 is ignored because of DUPLICATE_SAME_ACCESS. Both handles refer to
    // the same open file and share its position, so a read through one moves the other; each must
    // be closed on its own.
    if (!DuplicateHandle(GetCurrentProcess(), raw_handle(item), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
        error = from_win32(GetLastError());
        return {};
    }
    return Handle(reinterpret_cast<intptr_t>(copy));
}

// Reports function_not_supported whatever it is given, so a caller needs its own walk, for
// instance with open_beneath once for each component.
Handle open_folder_path_beneath(const Handle&, const std::vector<std::string>&, size_t,
                                std::error_code& error) {
    // Windows has no call that refuses links on the whole way: one component at a time.
    error = std::make_error_code(std::errc::function_not_supported);
    return {};
}

Handle open_beneath(const Handle& folder, std::string_view name, Access access,
                    std::error_code& error) {
    error.clear();
    if (!plain_name(name, error)) {
        return {};
    }
    Handle opened;
    // Each case differs in three things: the rights asked for, what happens if the name exists or
    // is missing, and whether a folder is acceptable. A folder where a file is needed gives
    // is_a_directory, and a file where a folder is needed gives not_a_directory.
    switch (access) {
        case Access::folder:
            opened =
                nt_open(folder, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                        FILE_OPEN, FILE_DIRECTORY_FILE, error);
            break;
        case Access::read:
            opened = nt_open(folder, name, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, error);
            break;
        case Access::new_file:
            // FILE_CREATE makes the check for an existing name and the creation one step: if the
            // name is taken, the call fails with file_exists and leaves the item untouched.
            opened = nt_open(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE, error);
            break;
        case Access::replace: {
            // Overwriting would open a link there as itself and replace it: refused first.
            std::error_code missing;
            const Handle existing =
                nt_open(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, missing);
            if (existing && is_reparse_point(existing)) {
                error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                return {};
            }
            opened = nt_open(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_OVERWRITE_IF,
                             FILE_NON_DIRECTORY_FILE, error);
            break;
        }
        case Access::stamp:
            // No folder or file option is given, so times can be read and set on either.
            // FILE_WRITE_ATTRIBUTES is the right that apply_stamp needs.
            opened = nt_open(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN,
                             0, error);
            break;
        case Access::flush:
            // FlushFileBuffers needs a handle that may write.
            opened = nt_open(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                             FILE_NON_DIRECTORY_FILE, error);
            break;
        case Access::append:
            // FILE_APPEND_DATA alone: every write goes to the end, whole.
            opened = nt_open(folder, name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN_IF,
                             FILE_NON_DIRECTORY_FILE, error);
            break;
    }
    if (opened && is_reparse_point(opened)) {
        // A link or a junction: never followed.
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return {};
    }
    return opened;
}

// Works for files, folders and links alike. On failure the result is a default ItemInfo, which
// means nothing without a look at error.
ItemInfo info_beneath(const Handle& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (!plain_name(name, error)) {
        return {};
    }
    // The item itself: a reparse point is opened as itself, never followed.
    const Handle opened = nt_open(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, error);
    return opened ? info_of(opened, error) : ItemInfo{};
}

void make_folder_beneath(const Handle& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (plain_name(name, error)) {
        // The new folder's handle is not kept; open_beneath gives one to work with. FILE_CREATE
        // makes an existing name fail with file_exists.
        nt_open(folder, name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE, error);
    }
}

namespace {

// Renames through the NT call, which takes the target folder as a handle in either form: the
// newer form first (POSIX semantics), the older where it is missing.
void rename_item(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                 std::string_view to_name, bool replace, std::error_code& error) {
    error.clear();
    if (!plain_name(from_name, error) || !plain_name(to_name, error)) {
        return;
    }
    // The rename acts on the opened item, so the handle needs the DELETE right. A link is opened
    // as itself, so the link is renamed and not what it leads to.
    const Handle item =
        nt_open(from_folder, from_name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, error);
    if (!item) {
        return;
    }
    const std::wstring target = wide_from_utf8(to_name);
    // Room for the header and the whole name, zeroed. Since sizeof(RenameInfo) already counts one
    // character and padding, the size is slightly more than needed; the system goes by
    // info->length.
    std::string buffer(sizeof(RenameInfo) + target.size() * sizeof(wchar_t), '\0');
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->root = raw_handle(to_folder);
    info->length = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(info->name, target.size());
    IO_STATUS_BLOCK io{};
    info->flags = rename_posix_semantics | (replace ? rename_replace_if_exists : 0);
    NTSTATUS status = NtSetInformationFile(
        raw_handle(item), &io, info, static_cast<ULONG>(buffer.size()), rename_information_ex);
    if (status == not_implemented || status == invalid_info_class || status == invalid_parameter) {
        // Clears all four bytes of the union, then sets the one that the older form reads. The
        // root, length and name are the same in both forms and stay in place.
        info->flags = 0;
        info->replace_if_exists = replace ? TRUE : FALSE;
        status = NtSetInformationFile(raw_handle(item), &io, info,
                                      static_cast<ULONG>(buffer.size()), rename_information);
    }
    if (status < 0) {
        error = from_status(status);
    }
}

}  // namespace

// Fails with file_exists if the target name is taken; replace_beneath is the same rename with that
// check lifted.
void rename_beneath(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                    std::string_view to_name, std::error_code& error) {
    rename_item(from_folder, from_name, to_folder, to_name, false, error);
}

void replace_beneath(const Handle& from_folder, std::string_view from_name, const Handle& to_folder,
                     std::string_view to_name, std::error_code& error) {
    rename_item(from_folder, from_name, to_folder, to_name, true, error);
}

// Windows opens no ".." relative to a handle.
const bool can_open_parent = false;

// Agrees with can_open_parent, which callers can test beforehand instead of trying.
Handle open_parent(const Handle&, std::error_code& error) {
    error = std::make_error_code(std::errc::function_not_supported);
    return {};
}

void remove_beneath(const Handle& folder, std::string_view name, std::error_code& error) {
    error.clear();
    if (!plain_name(name, error)) {
        return;
    }
    // Opens a file, a folder or a link, the link as itself, so deleting it leaves its target
    // alone. The right to write attributes is asked for only to clear the read-only mark.
    Handle item = nt_open(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          FILE_OPEN, 0, error);
    if (!item) {
        item = nt_open(folder, name, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, error);
    }
    if (!item) {
        return;
    }
    // A read-only file cannot be deleted as it is: the mark goes first (it goes with the file).
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(raw_handle(item), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // An attribute value of 0 means "leave unchanged", so a file whose only attribute was
        // read-only would keep it. FILE_ATTRIBUTE_NORMAL stands for "none" instead; read-only plus
        // archive, 0x21, simply becomes 0x20.
        if (basic.FileAttributes == 0) {
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        }
        basic.CreationTime.QuadPart = 0;  // 0: left as they are
        basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = 0;
        basic.ChangeTime.QuadPart = 0;
        // The result is not checked: if the mark stays, the deletion below either ignores it or
        // reports the failure itself.
        SetFileInformationByHandle(raw_handle(item), FileBasicInfo, &basic, sizeof basic);
    }
    // POSIX semantics: the name goes at once, even while another program holds the file open.
    DispositionEx posix{disposition_delete | disposition_posix_semantics |
                        disposition_ignore_readonly};
    if (SetFileInformationByHandle(raw_handle(item), disposition_info_ex, &posix, sizeof posix)) {
        return;
    }
    // Read at once, before another call can change it. Only codes that say the request is unknown
    // lead to the older form; a folder with contents, for example, goes straight to the caller as
    // directory_not_empty.
    DWORD code = GetLastError();
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
        code == ERROR_CALL_NOT_IMPLEMENTED || code == ERROR_INVALID_FUNCTION) {
        // In the older form the name may stay until the last handle to the item is closed, so it
        // can outlast this call while another program has the file open.
        FILE_DISPOSITION_INFO older{TRUE};
        if (SetFileInformationByHandle(raw_handle(item), FileDispositionInfo, &older,
                                       sizeof older)) {
            return;
        }
        code = GetLastError();
    }
    error = from_win32(code);
}

std::vector<std::string> list_folder(const Handle& folder, std::error_code& error) {
    error.clear();
    std::vector<std::string> names;
    // Entries hold 64-bit fields and are read in place, hence the alignment. One call fills the
    // buffer with as many entries as fit.
    alignas(8) char buffer[64 * 1024];
    // The first call restarts the listing, so a handle that was listed before gives all its names
    // again. Later calls must use the continuing form, or they would return the first entries for
    // ever.
    auto kind = FileFullDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(raw_handle(folder), kind, buffer, sizeof buffer)) {
            const DWORD code = GetLastError();
            // Running out of entries is the normal end, not an error. After a real failure the
            // names read so far are returned along with the error, so the list may be incomplete.
            if (code != ERROR_NO_MORE_FILES) {
                error = from_win32(code);
            }
            return names;
        }
        kind = FileFullDirectoryInfo;
        for (size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + offset);
            // FileNameLength is in bytes and the name has no terminating NUL, so the view's length
            // must be computed: 10 bytes are 5 characters.
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                names.push_back(utf8_from_wide(name));
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            // The offset counts from the current entry, not from the start of the buffer, and is 0
            // in the last one.
            offset += entry->NextEntryOffset;
        }
    }
}

void write_all(const Handle& file, std::string_view data, std::error_code& error) {
    error.clear();
    while (!data.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB; 2.5 GiB
        // takes at least three calls. The loop moves on by what was really written, which also
        // covers a short write.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
        if (!WriteFile(raw_handle(file), data.data(), chunk, &written, nullptr)) {
            error = from_win32(GetLastError());
            return;
        }
        data.remove_prefix(written);
    }
}

// Reads from the handle's current position, not from the start of the file, until a read returns
// no bytes. On failure the bytes read so far come back together with the error.
std::string read_all(const Handle& file, std::error_code& error) {
    error.clear();
    std::string data;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(raw_handle(file), buffer, sizeof buffer, &got, nullptr)) {
            error = from_win32(GetLastError());
            return data;
        }
        if (got == 0) {
            return data;
        }
        data.append(buffer, got);
    }
}

// Makes a single read and may return less than was asked, at most 1 GiB. A result of 0 with error
// clear means the end of the file, or that size was 0.
size_t read_some(const Handle& file, char* buffer, size_t size, std::error_code& error) {
    error.clear();
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    if (!ReadFile(raw_handle(file), buffer, asked, &got, nullptr)) {
        error = from_win32(GetLastError());
        return 0;
    }
    return got;
}

void flush(const Handle& item, std::error_code& error) {
    error.clear();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // If the attributes cannot be read, the item is treated as a file and the flush itself reports
    // the trouble.
    if (GetFileInformationByHandleEx(raw_handle(item), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A folder's list of names is metadata, which NTFS writes through its journal; Windows
        // flushes a folder only when it is open for writing, which these handles are not.
        return;
    }
    if (!FlushFileBuffers(raw_handle(item))) {
        error = from_win32(GetLastError());
    }
}

uint64_t copy_data(const Handle& from, const Handle& to, uint64_t size, std::error_code& error) {
    error.clear();
    // One buffer of 128 KiB for each thread, kept between calls to save an allocation for every
    // file. Threads do not share it, so copies may run side by side.
    static thread_local std::string buffer(1 << 17, '\0');
    uint64_t done = 0;
    while (done < size) {
        DWORD got = 0;
        // The last piece is cut to what remains, so no more than size bytes are read: 300000 bytes
        // go as 131072, 131072 and 37856.
        const auto chunk = static_cast<DWORD>(std::min<uint64_t>(size - done, buffer.size()));
        if (!ReadFile(raw_handle(from), buffer.data(), chunk, &got, nullptr)) {
            error = from_win32(GetLastError());
            return done;
        }
        // The source ended early. This is not an error here, so a caller must compare the result
        // with size to notice a file that became shorter.
        if (got == 0) {
            return done;
        }
        write_all(to, std::string_view(buffer.data(), got), error);
        if (error) {
            return done;
        }
        // Counted only after the whole piece is written. After a failed write, the target may
        // therefore hold more bytes than the returned count.
        done += got;
    }
    return done;
}

void start_write_back(const Handle&) {
    // Windows writes back on its own; each file is flushed when its change is made.
}

ItemStamp stamp_of(const Handle& item, std::error_code& error) {
    error.clear();
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(raw_handle(item), FileBasicInfo, &basic, sizeof basic)) {
        error = from_win32(GetLastError());
        return {};
    }
    // The times are the system's own ticks of 100 nanoseconds, passed on without conversion, so
    // apply_stamp can write them back exactly.
    return {basic.LastAccessTime.QuadPart, basic.LastWriteTime.QuadPart, 0};
}

void apply_stamp(const Handle& item, const ItemStamp& stamp, std::error_code& error) {
    error.clear();
    FILE_BASIC_INFO basic{};  // zeros leave the creation time and the attributes as they are
    // A zero time in the stamp is also read as "leave as it is", so a default stamp changes
    // nothing.
    basic.LastAccessTime.QuadPart = stamp.accessed;
    basic.LastWriteTime.QuadPart = stamp.modified;
    if (!SetFileInformationByHandle(raw_handle(item), FileBasicInfo, &basic, sizeof basic)) {
        error = from_win32(GetLastError());
    }
}

void check_may_change(const Handle&, std::error_code& error) {
    error.clear();
}

// Tells a file that another program is using, where trying again may help, from a lasting refusal
// such as permission_denied. It relies on from_win32 leaving these two codes in the system
// category.
bool is_held_open(const std::error_code& error) {
    return error.category() == std::system_category() &&
           (error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION);
}

// Whether the item's owner is this user: the user of the process's token, or the owner it gives
// what it makes (the Administrators group for some elevated tokens).
bool owned_by_this_user(const Handle& item, std::error_code& error) {
    // The item's handle may lack READ_CONTROL, which reading the owner needs, so the same item is
    // opened again with that right. Going through the handle instead of a path keeps the question
    // about the very item that is held.
    HANDLE readable = ReOpenFile(raw_handle(item), READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (readable == INVALID_HANDLE_VALUE) {
        error = from_win32(GetLastError());
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetSecurityInfo(readable, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                      nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(readable);
    if (got != ERROR_SUCCESS) {
        error = from_win32(got);
        return false;
    }
    bool mine = false;
    HANDLE token = nullptr;
    if (owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            // Large enough for both answers: a SID takes at most 68 bytes, plus the small
            // structure in front of it.
            alignas(TOKEN_USER) unsigned char buffer[512];
            DWORD size = 0;
            if (GetTokenInformation(token, kind, buffer, sizeof buffer, &size)) {
                const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                                   : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
                mine = mine || EqualSid(owner, sid);
            }
        }
        CloseHandle(token);
    }
    // The owner SID lies inside this descriptor, so it is freed only after the comparisons.
    LocalFree(descriptor);
    return mine;
}

namespace {

// The SID of the process's user, in buffer.
PSID this_user(std::vector<unsigned char>& buffer, std::error_code& error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = from_win32(GetLastError());
        return nullptr;
    }
    DWORD size = 0;
    // Called without a buffer, this is expected to fail and only gives the size needed; the second
    // call does the work.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    const bool got = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    // Saved before CloseHandle, which may change the last error.
    const DWORD failure = GetLastError();
    CloseHandle(token);
    if (!got) {
        error = from_win32(failure);
        return nullptr;
    }
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

}  // namespace

void write_secret_file(const std::filesystem::path& path, std::string_view bytes,
                       std::error_code& error) {
    error.clear();
    std::vector<unsigned char> user_buffer;
    const PSID user = this_user(user_buffer, error);
    if (!user) {
        return;
    }
    // One entry, this user's; protected, so that nothing is inherited from the folder.
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // With TRUSTEE_IS_SID this field carries a pointer to the SID, despite its string type.
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user);
    PACL list = nullptr;
    if (const DWORD made = SetEntriesInAclW(1, &access, nullptr, &list); made != ERROR_SUCCESS) {
        error = from_win32(made);
        return;
    }
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    // The descriptor only refers to list, so list must not be freed until CreateFileW has used it.
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        error = from_win32(GetLastError());
        LocalFree(list);
        return;
    }
    // The access list is given at creation, so the file never exists with wider rights. CREATE_NEW
    // refuses an existing file, whose old list would otherwise remain in force, and a share mode
    // of 0 keeps others from opening it during the write.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Saved before LocalFree can change it; it has meaning only if the creation failed.
    const DWORD failure = GetLastError();
    LocalFree(list);
    if (file == INVALID_HANDLE_VALUE) {
        error = from_win32(failure);
        return;
    }
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file)) {
        error = from_win32(GetLastError());
    }
    CloseHandle(file);
}

bool is_secret_file(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    std::vector<unsigned char> user_buffer;
    const PSID user = this_user(user_buffer, error);
    if (!user) {
        return false;
    }
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &list, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) {
        error = from_win32(got);
        return false;
    }
    // Every entry that allows anything is this user's (or the system's own account, which can
    // read every file anyway), and there is at least one.
    unsigned char system_buffer[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system_buffer;
    const PSID system = CreateWellKnownSid(WinLocalSystemSid, nullptr, system_buffer, &system_size)
                            ? static_cast<PSID>(system_buffer)
                            : nullptr;
    // A missing list grants access to everyone, so it is never secret; an empty one is refused as
    // well. The loop stops at the first entry that fails the test.
    bool secret = list != nullptr && list->AceCount > 0;
    for (DWORD i = 0; secret && i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry)) {
            secret = false;
        } else if (static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
            secret = EqualSid(sid, user) || (system && EqualSid(sid, system));
        }
    }
    // The list and its entries lie inside the descriptor, so this comes after the loop.
    LocalFree(descriptor);
    return secret;
}

// The order matters: info_of clears and fills error, which is tested before the owner is looked
// up. A false result with error set means that the question could not be answered, not that the
// folder belongs to someone else.
bool is_private_folder(const Handle& folder, std::error_code& error) {
    // A folder, never a reparse point, that this user owns: the per-user folders that hold the
    // program's folders keep every other user out already.
    return info_of(folder, error).kind == ItemKind::folder && !error &&
           owned_by_this_user(folder, error);
}

}  // namespace platform
