// The moments in which another program's save can still be lost on
// Windows: from the replacement letting the MP3 go to its rename, and from
// the close of its last look (the one step between them) to the end of the
// rename, measured through the platform layer's table of system calls over
// many replacements. A plain program. Not a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_calls_win32.h"

namespace {

constexpr int kRounds = 300;

LARGE_INTEGER lastClose{};
LARGE_INTEGER firstClose{};
LARGE_INTEGER renamed{};
LARGE_INTEGER renaming{};
bool inReplacement = false;

BOOL timedClose(HANDLE handle) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    if (inReplacement) {
        if (firstClose.QuadPart == 0) firstClose = now;
        if (renamed.QuadPart == 0) lastClose = now;
    }
    return zaver::kSystemsOwnCalls.CloseHandle(handle);
}

BOOL timedRename(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (kind == FileRenameInfo) QueryPerformanceCounter(&renaming);
    const BOOL done = zaver::kSystemsOwnCalls.SetFileInformationByHandle(handle, kind, information, size);
    if (kind == FileRenameInfo) QueryPerformanceCounter(&renamed);
    return done;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zaver-window-bench";
    std::filesystem::create_directories(folder);
    const std::string mp3 = (folder / "song.mp3").string();
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const auto micros = [&](LARGE_INTEGER from, LARGE_INTEGER to) {
        return 1e6 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
    };
    std::vector<double> fromLetGo;
    std::vector<double> fromLook;
    std::vector<double> toRename;
    const std::vector<std::uint8_t> bytes(64 * 1024, 0x5A);
    zaver::systemCalls.CloseHandle = timedClose;
    zaver::systemCalls.SetFileInformationByHandle = timedRename;
    for (int round = 0; round < kRounds; ++round) {
        { std::ofstream(mp3, std::ios::binary) << "an old song"; }
        auto song = zaver::openUtf8(mp3.c_str(), "r+b");
        if (!song || !song->lockForUpdate()) return 1;
        zaver::Status why;
        auto replacement = zaver::createReplacementBeside(mp3.c_str(), why);
        zaver::ReplacementFacts facts;
        if (!replacement || !replacement->takeAttributesOf(*song, facts) ||
            !replacement->file().write(bytes.data(), bytes.size())) {
            return 1;
        }
        lastClose = firstClose = renamed = LARGE_INTEGER{};
        inReplacement = true;
        const zaver::Status replaced = replacement->replaceByRename(*song, facts);
        inReplacement = false;
        if (!replaced || renamed.QuadPart == 0) return 1;
        fromLetGo.push_back(micros(firstClose, renamed));
        fromLook.push_back(micros(lastClose, renamed));
        toRename.push_back(micros(lastClose, renaming));
    }
    zaver::systemCalls = zaver::kSystemsOwnCalls;
    std::filesystem::remove_all(folder);
    std::printf("let go to renamed:      median %.1f us, longest %.1f us\n", median(fromLetGo),
                *std::max_element(fromLetGo.begin(), fromLetGo.end()));
    std::printf("last look to the rename: median %.1f us, longest %.1f us\n", median(toRename),
                *std::max_element(toRename.begin(), toRename.end()));
    std::printf("last look to renamed:   median %.1f us, longest %.1f us\n", median(fromLook),
                *std::max_element(fromLook.begin(), fromLook.end()));
    return 0;
}
