// Opens a temporary file through the platform layer, writes to it and dies
// without closing it: the file must vanish with the process. Exit code 3
// tells the test that the file was held when the process went.
#include <cstdint>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

int main() {
    auto file = zaver::openTemporaryFile();
    if (!file) return 1;
    const std::uint8_t bytes[] = {'h', 'e', 'l', 'd'};
    if (!file->write(bytes, sizeof bytes) || !file->flush()) return 2;
    TerminateProcess(GetCurrentProcess(), 3);
    return 4;
}
