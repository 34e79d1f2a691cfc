#include "path_win32.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "system_calls_win32.h"

namespace zaver {
namespace {

bool isSeparator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

bool isLetter(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

wchar_t upper(wchar_t c) noexcept { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return upper(x) == upper(y);
           });
}

bool startsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isDrive(std::wstring_view part) noexcept { return part.size() == 2 && isLetter(part[0]) && part[1] == L':'; }

// \\.\ and \\?\ with either separator (Windows reads //./ and //?/ alike),
// and the NT form \??\ that CreateFileW passes through as it stands.
std::size_t namespacePrefixLength(std::wstring_view path) noexcept {
    if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == L'.' || path[2] == L'?') &&
        (path.size() == 3 || isSeparator(path[3]))) {
        return std::min<std::size_t>(path.size(), 4);
    }
    if (path.size() >= 4 && isSeparator(path[0]) && path[1] == L'?' && path[2] == L'?' && isSeparator(path[3])) {
        return 4;
    }
    return 0;
}

// Exactly \\?\ or \??\: what follows is taken literally, reserved names and all.
bool isLiteralNamespace(std::wstring_view path) noexcept {
    return path.size() >= 4 && path[0] == L'\\' && path[3] == L'\\' &&
           ((path[1] == L'\\' && path[2] == L'?') || (path[1] == L'?' && path[2] == L'?'));
}

// The parts of a path as the system resolves them: no empty parts and no
// `.`, `..` taking the part before it away, trailing dots and spaces gone.
// Where the system keeps them (behind \\?\), a name so spelled names nothing
// else, so resolving them here refuses only what needs refusing.
std::vector<std::wstring_view> resolvedParts(std::wstring_view path) {
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i])) continue;
        std::wstring_view part = path.substr(start, i - start);
        start = i + 1;
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// COM1-9 and LPT1-9; Windows counts the superscript digits 1, 2 and 3 too.
bool isPortName(std::wstring_view name) noexcept {
    if (name.size() != 4) return false;
    const std::wstring_view stem = name.substr(0, 3);
    if (!equalsIgnoringCase(stem, L"COM") && !equalsIgnoringCase(stem, L"LPT")) return false;
    const wchar_t digit = name[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

bool isReservedName(std::wstring_view part) noexcept {
    // The name counts up to its first dot or colon ("aux.mp3", "nul:"),
    // without trailing blanks ("con .txt").
    part = part.substr(0, std::min(part.find(L'.'), part.find(L':')));
    while (!part.empty() && part.back() == L' ') part.remove_suffix(1);
    static constexpr std::array<std::wstring_view, 6> kNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    return isPortName(part) ||
           std::any_of(kNames.begin(), kNames.end(), [&](std::wstring_view n) { return equalsIgnoringCase(part, n); });
}

// Whether the parts behind a namespace prefix lead into a file system: a
// drive, a volume by its GUID or a network share with a path behind it, or
// a named pipe (refused by its type once open, as it cannot be told by
// name). Everything else there is a device or a volume itself: COM1,
// PhysicalDrive0, C: alone, \Device\Serial0 by GLOBALROOT.
bool leadsIntoFileSystem(const std::vector<std::wstring_view>& parts, std::size_t first) {
    if (first >= parts.size()) return false;
    const std::wstring_view head = parts[first];
    const std::size_t behind = parts.size() - first - 1;
    // Global is the session's link to the global namespace, where the same names stand.
    if (equalsIgnoringCase(head, L"Global")) return leadsIntoFileSystem(parts, first + 1);
    if (equalsIgnoringCase(head, L"GLOBALROOT")) {
        if (behind == 0) return false;
        const std::wstring_view next = parts[first + 1];
        if (next == L"??" || equalsIgnoringCase(next, L"GLOBAL??")) return leadsIntoFileSystem(parts, first + 2);
        return equalsIgnoringCase(next, L"Device") && behind >= 3 &&
               startsWithIgnoringCase(parts[first + 2], L"HarddiskVolume");
    }
    if (isDrive(head) || startsWithIgnoringCase(head, L"Volume{") || equalsIgnoringCase(head, L"pipe")) {
        return behind >= 1;
    }
    if (equalsIgnoringCase(head, L"UNC")) return behind >= 2;
    return false;
}

std::wstring fullPathName(const std::wstring& path) {
    std::wstring full(path.size() + 1, L'\0');
    for (;;) {
        const DWORD length = systemCalls.GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size it asks for, terminator included
    }
}

}  // namespace

bool namesDevice(const std::wstring& path) {
    const std::wstring_view view(path);
    const std::size_t prefix = namespacePrefixLength(view);
    if (prefix != 0) {
        const auto parts = resolvedParts(view.substr(prefix));
        if (!leadsIntoFileSystem(parts, 0)) return true;
        // Behind \\?\ a name is taken literally: "aux.mp3" is a file there.
        if (isLiteralNamespace(view)) return false;
        return isReservedName(parts.back());
    }
    auto parts = resolvedParts(view);
    if (parts.empty()) return false;
    // "C:nul" names the device as much as "nul" does.
    std::wstring_view last = parts.back();
    if (parts.size() == 1 && last.size() >= 2 && isDrive(last.substr(0, 2))) last.remove_prefix(2);
    return isReservedName(last);
}

std::wstring longPathForm(const std::wstring& path) {
    if (path.empty() || namespacePrefixLength(path) != 0) return path;
    // A path from a drive's root or a share only gets shorter when made
    // full; any other (relative, C:x, \x) gets the current folder in front.
    const bool absolute = path.size() >= 3 && ((isDrive(std::wstring_view(path).substr(0, 2)) && isSeparator(path[2])) ||
                                               (isSeparator(path[0]) && isSeparator(path[1])));
    if (absolute && path.size() < MAX_PATH) return path;
    const std::wstring full = fullPathName(path);
    if (full.empty()) return path;  // the open reports what is wrong with it
    if (path.size() < MAX_PATH && full.size() < MAX_PATH) return path;
    if (full.size() >= 3 && isDrive(std::wstring_view(full).substr(0, 2)) && full[2] == L'\\') return L"\\\\?\\" + full;
    // \\server\share\... becomes \\?\UNC\server\share\...
    if (full.size() >= 3 && full[0] == L'\\' && full[1] == L'\\' && namespacePrefixLength(full) == 0) {
        return L"\\\\?\\UNC" + full.substr(1);
    }
    return path;
}

}  // namespace zaver
