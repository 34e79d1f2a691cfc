#include "path_win32.h"

#include <algorithm>
#include <array>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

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

// The Win32 namespaces that skip the DOS path rules.
bool hasDevicePrefix(std::wstring_view path) noexcept {
    return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
           path[3] == L'\\';
}

bool hasLongPathPrefix(std::wstring_view path) noexcept { return hasDevicePrefix(path) && path[2] == L'?'; }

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

enum class Root { none, drive, unc };

Root rootOf(std::wstring_view path) noexcept {
    if (path.size() >= 3 && isLetter(path[0]) && path[1] == L':' && isSeparator(path[2])) return Root::drive;
    if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) return Root::unc;
    return Root::none;
}

std::wstring fullPathName(const std::wstring& path) {
    std::wstring full(path.size() + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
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
    if (hasDevicePrefix(view)) {
        // \\.\COM1, \\?\C: and the like name the device or volume itself.
        const std::wstring_view rest = view.substr(4);
        if (std::none_of(rest.begin(), rest.end(), isSeparator)) return true;
        // Behind \\?\ a name is taken literally: "aux.mp3" is a file there.
        if (hasLongPathPrefix(view)) return false;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < view.size(); ++i) {
        if (isSeparator(view[i])) start = i + 1;
    }
    // "C:nul" names the device as much as "nul" does.
    if (start == 0 && view.size() >= 2 && isLetter(view[0]) && view[1] == L':') start = 2;
    return isReservedName(view.substr(start));
}

std::wstring longPathForm(const std::wstring& path) {
    if (path.size() < MAX_PATH || hasDevicePrefix(path)) return path;
    const Root root = rootOf(path);
    if (root == Root::none) return path;
    const std::wstring full = fullPathName(path);
    if (full.empty()) return path;  // the open reports what is wrong with it
    if (root == Root::drive) return L"\\\\?\\" + full;
    // \\server\share\... becomes \\?\UNC\server\share\...
    return L"\\\\?\\UNC" + full.substr(1);
}

}  // namespace zaver
