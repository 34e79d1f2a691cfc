// The DLL where its users run it: loaded into one host process, called on a
// 50 MB MP3, next to CopyFileW of the same file. Under Wine on Linux that is
// the Windows preset's build:
//   cmake/wine-run.sh wine build/windows/dll_host_bench.exe [rounds] [megabytes] [folder]
// Every round times CopyFileW, CopyFileW followed by FlushFileBuffers (a
// copy that is on the disk when it ends), the same over that copy (the old
// file's room given back, as a replaced MP3's is), a first embed (an untagged file
// gets a tag, so all of the audio moves) and re-embeds (the same cover
// again: the tag is rewritten in place), and a first embed while another
// program reads the MP3. Inputs are made fresh outside the clock and flushed
// to the disk first, so no writeback of them falls into a timed call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

namespace {

using SetMp3CoverArt = bool(__stdcall*)(const char*, const char*);

constexpr std::size_t kCoverBytes = 300 * 1000;
constexpr int kReEmbedsPerRound = 5;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "dll_host_bench: %s (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
    std::exit(1);
}

std::wstring programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return name.substr(0, name.find_last_of(L"\\/") + 1);
}

std::string utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(n) - 1);
    return text;
}

void writeWhole(const std::wstring& path, const std::vector<std::uint8_t>& bytes, std::size_t total) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot create an input");
    for (std::size_t done = 0; done < total;) {
        const auto n = static_cast<DWORD>(std::min(bytes.size(), total - done));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), n, &written, nullptr) || written != n) fail("cannot write an input");
        done += n;
    }
    FlushFileBuffers(file);
    CloseHandle(file);
}

// MPEG-1 Layer III frames of 417 bytes, 128 kbit/s at 44.1 kHz, silent.
void writeUntaggedMp3(const std::wstring& path, std::size_t megabytes) {
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 2500; ++i) {
        std::vector<std::uint8_t> frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x64;
        block.insert(block.end(), frame.begin(), frame.end());
    }
    writeWhole(path, block, megabytes * 1000 * 1000);
}

void writeCover(const std::wstring& path) {
    std::vector<std::uint8_t> bytes(kCoverBytes);
    std::mt19937 random(3);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() & 0xFF);
    bytes[0] = 0xFF;  // looks like a JPEG; the content is never examined
    bytes[1] = 0xD8;
    writeWhole(path, bytes, bytes.size());
}

// A copy whose pages are on the disk already, outside the clock.
void freshCopy(const std::wstring& from, const std::wstring& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) fail("cannot copy an input");
    HANDLE file = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open a copy");
    FlushFileBuffers(file);
    CloseHandle(file);
}

double nowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / frequency;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void row(const char* label, const std::vector<double>& ms, const std::vector<double>& ratios,
         const std::vector<double>& durableRatios) {
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    std::printf("| %s | %.2f / %.2f / %.2f | %.3f | %.3f |\n", label, *low, median(ms), *high,
                ratios.empty() ? 1.0 : median(ratios), durableRatios.empty() ? 1.0 : median(durableRatios));
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const int rounds = count > 1 ? std::max(1, _wtoi(arguments[1])) : 9;
    const auto megabytes = static_cast<std::size_t>(count > 2 ? std::max(1, _wtoi(arguments[2])) : 50);
    std::wstring folder;
    if (count > 3) {
        folder = arguments[3];
    } else {
        folder.resize(MAX_PATH + 1);
        folder.resize(GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()));
    }
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    folder += L"dll-host-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    if (!CreateDirectoryW(folder.c_str(), nullptr)) fail("cannot make the work folder");

    HMODULE module = LoadLibraryW((programFolder() + L"ZaVerEr3EzoRavad.dll").c_str());
    if (module == nullptr) fail("cannot load ZaVerEr3EzoRavad.dll");
    const auto embed =
        reinterpret_cast<SetMp3CoverArt>(reinterpret_cast<void*>(GetProcAddress(module, "_setMp3CoverArt@8")));
    if (embed == nullptr) fail("no _setMp3CoverArt@8");

    const std::wstring source = folder + L"untagged.mp3";
    const std::wstring copy = folder + L"copy.mp3";
    const std::wstring work = folder + L"work.mp3";
    const std::wstring cover = folder + L"cover.jpg";
    writeUntaggedMp3(source, megabytes);
    writeCover(cover);
    const std::string workUtf8 = utf8(work);
    const std::string coverUtf8 = utf8(cover);

    std::vector<double> copyMs, durableMs, firstMs, reMs, firstRatio, reRatio;
    std::vector<double> durableRatio, firstDurableRatio, reDurableRatio, heldMs, heldRatio, heldDurableRatio;
    std::vector<double> overMs, overRatio, overDurableRatio, firstOverRatio;
    for (int round = 0; round < rounds; ++round) {
        DeleteFileW(copy.c_str());
        double start = nowMs();
        if (!CopyFileW(source.c_str(), copy.c_str(), FALSE)) fail("CopyFileW failed");
        const double copied = nowMs() - start;
        copyMs.push_back(copied);

        DeleteFileW(copy.c_str());
        start = nowMs();
        if (!CopyFileW(source.c_str(), copy.c_str(), FALSE)) fail("CopyFileW failed");
        HANDLE flushed = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (flushed == INVALID_HANDLE_VALUE || !FlushFileBuffers(flushed)) fail("cannot flush the copy");
        CloseHandle(flushed);
        const double durable = nowMs() - start;
        durableMs.push_back(durable);
        durableRatio.push_back(durable / copied);

        // The same over the copy just made, as a first embed replaces the
        // MP3: the old file's room is given back inside the clock.
        start = nowMs();
        if (!CopyFileW(source.c_str(), copy.c_str(), FALSE)) fail("CopyFileW over a copy failed");
        flushed = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (flushed == INVALID_HANDLE_VALUE || !FlushFileBuffers(flushed)) fail("cannot flush the copy");
        CloseHandle(flushed);
        const double over = nowMs() - start;
        overMs.push_back(over);
        overRatio.push_back(over / copied);
        overDurableRatio.push_back(over / durable);

        freshCopy(source, work);
        start = nowMs();
        if (!embed(workUtf8.c_str(), coverUtf8.c_str())) fail("the first embed failed");
        const double first = nowMs() - start;
        firstMs.push_back(first);
        firstRatio.push_back(first / copied);
        firstDurableRatio.push_back(first / durable);
        firstOverRatio.push_back(first / over);

        std::vector<double> again;
        for (int i = 0; i < kReEmbedsPerRound; ++i) {
            start = nowMs();
            if (!embed(workUtf8.c_str(), coverUtf8.c_str())) fail("a re-embed failed");
            again.push_back(nowMs() - start);
        }
        reMs.push_back(median(again));
        reRatio.push_back(median(again) / copied);
        reDurableRatio.push_back(median(again) / durable);

        // Another program reads the MP3 without sharing delete, as players
        // do: the MP3 cannot be replaced, so the call copies back in place.
        freshCopy(source, work);
        HANDLE reader = CreateFileW(work.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (reader == INVALID_HANDLE_VALUE) fail("cannot hold the MP3");
        start = nowMs();
        const bool heldEmbedded = embed(workUtf8.c_str(), coverUtf8.c_str());
        const double held = nowMs() - start;
        CloseHandle(reader);
        if (!heldEmbedded) fail("the first embed of a held MP3 failed");
        heldMs.push_back(held);
        heldRatio.push_back(held / copied);
        heldDurableRatio.push_back(held / durable);
    }

    std::printf("%d rounds, %zu MB of audio, a %zu-byte cover, in %s\n\n", rounds, megabytes, kCoverBytes,
                utf8(folder).c_str());
    std::printf("| case | ms, min / median / max | x CopyFileW | x CopyFileW + FlushFileBuffers |\n"
                "|---|---|---|---|\n");
    row("CopyFileW", copyMs, {}, {});
    row("CopyFileW + FlushFileBuffers", durableMs, durableRatio, {});
    row("CopyFileW + FlushFileBuffers over the last copy", overMs, overRatio, overDurableRatio);
    row("first embed", firstMs, firstRatio, firstDurableRatio);
    // A host that embeds once per process meets only this one.
    std::printf("| first embed, round 1 only (the process's first call) | %.2f | %.3f | %.3f |\n", firstMs.front(),
                firstRatio.front(), firstDurableRatio.front());
    row("re-embed (median of 5 a round)", reMs, reRatio, reDurableRatio);
    row("first embed, a reader holding the MP3 without sharing delete", heldMs, heldRatio, heldDurableRatio);
    std::printf("\nfirst embed x CopyFileW + FlushFileBuffers over the last copy: %.3f (median of the rounds)\n",
                median(firstOverRatio));

    for (const std::wstring* path : {&source, &copy, &work, &cover}) DeleteFileW(path->c_str());
    RemoveDirectoryW(folder.c_str());
    FreeLibrary(module);
    LocalFree(arguments);
    return 0;
}
