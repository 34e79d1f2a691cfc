#include "error_table_win32.h"

#include "platform.h"

#include <array>
#include <cerrno>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zaver {
namespace {

struct Row {
    DWORD error;
    ErrorMeaning meaning;
};

using enum FailureGroup;

constexpr bool kRefusal = true;
constexpr bool kUnsupported = true;

constexpr std::array kRows = {
    // Nothing there any more: renamed away or deleted meanwhile, a step
    // another way may still take.
    Row{ERROR_FILE_NOT_FOUND, {ENOENT, missing, kRefusal}},
    Row{ERROR_PATH_NOT_FOUND, {ENOENT, missing, kRefusal}},
    Row{ERROR_INVALID_DRIVE, {ENOENT, missing}},
    Row{ERROR_BAD_NETPATH, {ENOENT, missing}},
    Row{ERROR_BAD_NET_NAME, {ENOENT, missing}},
    Row{ERROR_ACCESS_DENIED, {EACCES, refused, kRefusal}},
    Row{ERROR_WRITE_PROTECT, {EACCES, refused, kRefusal}},
    Row{ERROR_PRIVILEGE_NOT_HELD, {EINVAL, other, kRefusal}},
    // Another program holds the file: its words are a refusal's, its remedy
    // is to wait.
    Row{ERROR_SHARING_VIOLATION, {EACCES, busy, kRefusal}},
    Row{ERROR_LOCK_VIOLATION, {EACCES, busy, kRefusal}},
    Row{ERROR_RETRY, {EAGAIN, busy}},
    Row{ERROR_FILE_EXISTS, {EEXIST, other, kRefusal}},
    Row{ERROR_ALREADY_EXISTS, {EEXIST, other, kRefusal}},
    Row{ERROR_NOT_ENOUGH_MEMORY, {ENOMEM, other}},
    Row{ERROR_OUTOFMEMORY, {ENOMEM, other}},
    Row{ERROR_DISK_FULL, {ENOSPC, noRoom, kRefusal}},
    Row{ERROR_HANDLE_DISK_FULL, {ENOSPC, noRoom, kRefusal}},
    Row{ERROR_TOO_MANY_OPEN_FILES, {EMFILE, other}},
    Row{ERROR_FILENAME_EXCED_RANGE, {ENAMETOOLONG, other, kRefusal}},
    Row{ERROR_INVALID_NAME, {EINVAL, other, kRefusal}},
    Row{ERROR_DIRECTORY, {EINVAL, other, kRefusal}},
    Row{ERROR_NOT_SAME_DEVICE, {EINVAL, other, kRefusal}},
    Row{ERROR_NOT_SUPPORTED, {EINVAL, other, kRefusal, kUnsupported}},
    Row{ERROR_INVALID_FUNCTION, {EINVAL, other, kRefusal, kUnsupported}},
    Row{ERROR_INVALID_PARAMETER, {EINVAL, other, kRefusal, kUnsupported}},
    Row{ERROR_CALL_NOT_IMPLEMENTED, {EINVAL, other, kRefusal, kUnsupported}},
    Row{ERROR_CRC, {EIO, other}},
    Row{ERROR_READ_FAULT, {EIO, other}},
    Row{ERROR_WRITE_FAULT, {EIO, other}},
    Row{ERROR_GEN_FAILURE, {EIO, other}},
    Row{kErrorDirectoryNotSupported, {EISDIR, other}},
    Row{ERROR_BAD_DEVICE, {ENODEV, other}},
    Row{ERROR_SEEK_ON_DEVICE, {ESPIPE, other}},
    Row{ERROR_FILE_TOO_LARGE, {EFBIG, tooLarge}},
};

}  // namespace

ErrorMeaning meaningOf(std::uint32_t error) noexcept {
    for (const Row& row : kRows) {
        if (row.error == error) return row.meaning;
    }
    return {EINVAL, other};
}

bool isRefusal(Status why) noexcept { return meaningOf(why.code()).refusal; }

}  // namespace zaver
