// kill_host MP3 PICTURE [CALLS START]: one call of the export between two
// marks on its standard output, 'c' right before the call and 't' or 'f'
// right after it, so that a test can end the process at a moment of its
// choosing inside the call and tell afterwards whether the call had
// returned. Exits 0 on true.
// With CALLS, that many calls, the first at START (milliseconds of the
// system clock since its epoch, so that two hosts start together), 0 to 3 ms
// apart; each answer is followed by the code the host reads after false
// (GetLastError, errno) and ';'.
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "ZaVerEr3EzoRavad.h"

namespace {

unsigned long lastCode() {
#ifdef _WIN32
    return GetLastError();
#else
    return static_cast<unsigned long>(errno);
#endif
}

int manyCalls(const char* mp3, const char* picture, long calls, long long start) {
    using Clock = std::chrono::system_clock;
    std::fputc('c', stdout);
    std::fflush(stdout);
    const Clock::time_point at{std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(start))};
    while (Clock::now() < at) {
    }
    std::minstd_rand random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (long i = 0; i < calls; ++i) {
        const bool result = setMp3CoverArt(mp3, picture);
        const unsigned long code = result ? 0 : lastCode();
        std::fprintf(stdout, "%c%lu;", result ? 't' : 'f', code);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s MP3 PICTURE [CALLS START]\n", argv[0]);
        return 2;
    }
    if (argc == 5) return manyCalls(argv[1], argv[2], std::atol(argv[3]), std::atoll(argv[4]));
    std::fputc('c', stdout);
    std::fflush(stdout);
    const bool result = setMp3CoverArt(argv[1], argv[2]);
    std::fputc(result ? 't' : 'f', stdout);
    std::fflush(stdout);
    return result ? 0 : 1;
}
