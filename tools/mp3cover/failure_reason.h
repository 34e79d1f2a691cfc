// Why the library answered false, in words: the cause it leaves in the
// thread's last error (errno on POSIX, GetLastError on Windows), and which
// file that concerns where the tool can tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mp3cover {

// The library's cause. Read it on the calling thread right after the false,
// before any other call can change it.
std::uint32_t libraryError() noexcept;

// The system's words for a code of this platform, with the code:
// "No space left on device (errno 28)".
std::string errorText(std::uint32_t code);

// The system's code for what opening the file for writing as the library
// does would meet (a read-only file, a file another program holds); none
// when it opens. Neither creates nor changes the file.
std::optional<std::uint32_t> writeOpenError(const std::string& utf8Path);

// What to say when opening `mp3` met `code`: the system's words, with what
// the tool knows besides (another program holds it, it is read-only).
std::string openFailureReason(std::uint32_t code, const std::string& mp3);

// What to say after setMp3CoverArt(mp3, cover) answered false with `code`.
// `coverLength` is the picture's size, which the new tag needs room for.
std::string failureReason(std::uint32_t code, const std::string& mp3, const std::string& cover,
                          std::uintmax_t coverLength);

}  // namespace mp3cover
