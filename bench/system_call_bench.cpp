// What the platform layer's table of system calls costs a call: the same
// system call made through a File (the table's entry, its forwarder, the
// import) and straight from here, many times over, in nanoseconds a call.
// A plain program, so that it builds for Windows as well. Not a test.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#ifdef _WIN32
#include "platform/system_calls_win32.h"
#else
#include "platform/system_calls_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kCalls = 2'000'000;
constexpr int kRounds = 7;

template <typename Call>
double nanosecondsPerCall(Call call) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) call();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kCalls);
    }
    return best;
}

}  // namespace

int main() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zaver-system-call-bench.bin";
    { std::ofstream(path, std::ios::binary) << "bytes"; }
    auto file = zaver::openUtf8(path.string().c_str(), "rb");
    if (!file) return 1;
    std::uint64_t length = 0;
    const double throughTable = nanosecondsPerCall([&] { (void)file->size(length); });
#ifdef _WIN32
    const HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    const double direct = nanosecondsPerCall([&] { (void)GetFileSizeEx(handle, &size); });
    const double entry = nanosecondsPerCall([&] { (void)zaver::systemCalls.GetFileSizeEx(handle, &size); });
    CloseHandle(handle);
    const char* call = "GetFileSizeEx";
#else
    struct stat st {};
    const std::string name = path.string();
    const int fd = ::open(name.c_str(), O_RDONLY);
    const double direct = nanosecondsPerCall([&] { (void)::fstat(fd, &st); });
    const double entry = nanosecondsPerCall([&] { (void)zaver::systemCalls.fstat(fd, &st); });
    ::close(fd);
    const char* call = "fstat";
#endif
    file.reset();
    std::filesystem::remove(path);
    std::printf("%s, ns a call (best of %d rounds of %d): %.1f straight, %.1f through the table's entry, %.1f through "
                "File::size\n",
                call, kRounds, kCalls, direct, entry, throughTable);
    return 0;
}
