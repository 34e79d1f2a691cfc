#include "support/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace zaver::test {

namespace fs = std::filesystem;

namespace {

// A fixture that cannot be made, with the system's reason for it (errno as
// the failed call left it), so that a full disk says so.
[[noreturn]] void cannot(const std::string& what) {
    const int code = errno;
    if (code == 0) throw std::runtime_error(what + ": the system gave no reason");
    throw std::system_error(code, std::generic_category(), what);
}

}  // namespace

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = base / ("zaver-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary folder: every name tried is taken");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return utf8Path(path_ / fs::u8path(name)); }

std::string TempDir::write(const std::string& name, const ByteVector& bytes) const {
    const std::string path = file(name);
    writeFile(path, bytes);
    return path;
}

std::string utf8Path(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

ByteVector readFile(const std::string& path) {
    errno = 0;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) cannot("cannot read " + path);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const ByteVector& bytes) {
    errno = 0;
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) cannot("cannot write " + path);
}

std::string secondName(const std::string& path) {
    const std::string second = path + ".second";
    fs::create_hard_link(fs::u8path(path), fs::u8path(second));
    return second;
}

ByteVector readAt(const std::string& path, std::uint64_t offset, std::size_t count) {
    errno = 0;
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) cannot("cannot open " + path);
    in.seekg(static_cast<std::streamoff>(offset));
    ByteVector bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writeAt(const std::string& path, std::uint64_t offset, const ByteVector& bytes) {
    errno = 0;
    std::fstream out(fs::u8path(path), std::ios::binary | std::ios::in | std::ios::out);
    if (!out) cannot("cannot open " + path);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) cannot("cannot write " + path);
}

std::uint64_t fileLength(const std::string& path) { return fs::file_size(fs::u8path(path)); }

void makeSparseFile(const std::string& path, std::uint64_t length) {
    const fs::path file = fs::u8path(path);
    {
        errno = 0;
        std::ofstream create(file, std::ios::binary | std::ios::trunc);
        if (!create) cannot("cannot create " + path);
    }
    fs::resize_file(file, length);
}

std::uint64_t freeBytes(const fs::path& path) { return fs::space(path).available; }

std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

ByteVector patternBytes(std::size_t count, std::uint8_t seed) {
    ByteVector bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i + seed) % 251);
    return bytes;
}

#ifndef _WIN32
NonRegularFiles makeNonRegularFiles(const TempDir& dir) {
    NonRegularFiles made{dir.file("pipe.jpg"), dir.file("socket.jpg"), dir.file("folder.jpg")};
    if (::mkfifo(made.fifo.c_str(), 0600) != 0) cannot("cannot make " + made.fifo);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || made.socket.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
    std::memcpy(address.sun_path, made.socket.c_str(), made.socket.size() + 1);
    const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(listener);
    if (bound != 0) cannot("cannot bind " + made.socket);
    fs::create_directory(fs::u8path(made.folder));
    return made;
}
#endif

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
    _putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
#else
    if (had_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
#endif
}

#ifdef _WIN32
namespace {

ScopedTempFolder::Saved saveVariable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length);
    return {length != 0, value};
}

void restoreVariable(const wchar_t* name, const ScopedTempFolder::Saved& saved) {
    SetEnvironmentVariableW(name, saved.had ? saved.value.c_str() : nullptr);
}

}  // namespace

ScopedTempFolder::ScopedTempFolder(const fs::path& folder) : tmp_(saveVariable(L"TMP")), temp_(saveVariable(L"TEMP")) {
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
}

ScopedTempFolder::~ScopedTempFolder() {
    restoreVariable(L"TMP", tmp_);
    restoreVariable(L"TEMP", temp_);
}
#endif

}  // namespace zaver::test
