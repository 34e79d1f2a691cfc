// Holds a file the way another program does (a player, an indexer, a sync
// client) until told to let go:
//   file_holder <access> <share> <path>
// with access and share as hexadecimal CreateFileW arguments. Writes one
// byte to standard output once the file is held (none if it cannot be
// opened), then keeps it until standard input ends.
#include <cstdlib>
#include <cwchar>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 4) return 1;
    const auto access = static_cast<DWORD>(std::wcstoul(arguments[1], nullptr, 16));
    const auto share = static_cast<DWORD>(std::wcstoul(arguments[2], nullptr, 16));
    HANDLE file = CreateFileW(arguments[3], access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;

    const char ready = 'h';
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &ready, 1, &n, nullptr);
    char byte = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n > 0) {
    }
    CloseHandle(file);
    LocalFree(arguments);
    return 0;
}
