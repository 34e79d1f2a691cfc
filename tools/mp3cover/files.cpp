#include "files.h"

#include "system_name.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace mp3cover {
namespace fs = std::filesystem;

namespace {

// The reason of the last failed open, when the C library left one.
std::string reasonFromErrno(const char* fallback) {
    const int error = errno;
    if (error == 0) return fallback;
    return std::string(fallback) + " (" + std::generic_category().message(error) + ")";
}

}  // namespace

fs::path pathFromUtf8(std::string_view utf8) {
    // Through char8_t, so that Windows does not read the bytes in the ANSI code page.
    std::u8string text(utf8.size(), u8'\0');
    for (std::size_t i = 0; i < utf8.size(); ++i) text[i] = static_cast<char8_t>(utf8[i]);
    return fs::path(text);
}

std::string utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    std::string utf8(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) utf8[i] = static_cast<char>(text[i]);
    return utf8;
}

std::optional<std::string> inputProblem(const std::string& utf8Path) {
    if (utf8Path.empty()) return "an empty name";
    std::error_code error;
    const SystemName name(utf8Path);
    const fs::file_status status = fs::status(name.path(), error);
    if (status.type() == fs::file_type::not_found) return "no such file";
    if (error) return "cannot be examined (" + error.message() + ")";
    if (status.type() == fs::file_type::directory) return std::string(kIsDirectory);
    if (status.type() != fs::file_type::regular) return "is not a regular file";
    return std::nullopt;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const SystemName first(a), second(b);
    return fs::equivalent(first.path(), second.path(), error) && !error;
}

std::optional<Bytes> readPrefix(const std::string& utf8Path, std::size_t count, std::string& problem) {
    errno = 0;
    const SystemName name(utf8Path);
    std::ifstream in(name.path(), std::ios::binary);
    if (!in) {
        problem = reasonFromErrno("cannot be opened for reading");
        return std::nullopt;
    }
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (in.bad()) {
        problem = "cannot be read";
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<Bytes> readAt(const std::string& utf8Path, std::uint64_t offset, std::size_t count, std::string& problem) {
    errno = 0;
    const SystemName name(utf8Path);
    std::ifstream in(name.path(), std::ios::binary);
    if (!in) {
        problem = reasonFromErrno("cannot be opened for reading");
        return std::nullopt;
    }
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(count);
    if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (in.bad()) {
        problem = "cannot be read";
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<Bytes> readWhole(const std::string& utf8Path, std::uint64_t limit, std::string& problem) {
    std::error_code error;
    const std::uintmax_t length = fs::file_size(SystemName(utf8Path).path(), error);
    if (error) {
        problem = "cannot be examined (" + error.message() + ")";
        return std::nullopt;
    }
    if (length > limit) {
        problem = "is too long (" + std::to_string(length) + " bytes)";
        return std::nullopt;
    }
    auto bytes = readPrefix(utf8Path, static_cast<std::size_t>(length), problem);
    if (bytes && bytes->size() != length) {
        problem = "changed while it was read";
        return std::nullopt;
    }
    return bytes;
}

bool writeWhole(const std::string& utf8Path, const std::uint8_t* bytes, std::size_t count, std::string& problem) {
    const SystemName name(utf8Path);
    const fs::path& path = name.path();
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        problem = reasonFromErrno("cannot be created");
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    out.close();
    if (out) return true;
    problem = "cannot be written";
    std::error_code ignored;
    fs::remove(path, ignored);
    return false;
}

}  // namespace mp3cover
