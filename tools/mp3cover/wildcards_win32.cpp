#include "wildcards.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>

#include "files.h"
#include "option_table.h"

namespace mp3cover {
namespace {

constexpr std::size_t kNone = std::wstring::npos;

bool isWildcard(wchar_t c) { return c == L'*' || c == L'?'; }
bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Windows file names are compared without case.
std::wstring folded(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring upper(text.size() * 2, L'\0');
    const int length = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                                      upper.data(), static_cast<int>(upper.size()));
    if (length <= 0) return text;
    upper.resize(static_cast<std::size_t>(length));
    return upper;
}

// `*` any run of characters, `?` exactly one (a surrogate pair is one).
bool matches(const std::wstring& pattern, const std::wstring& name) {
    std::size_t p = 0, n = 0, starP = kNone, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            if (pattern[p] == L'?' && isHighSurrogate(name[n]) && n + 1 < name.size()) ++n;
            ++p;
            ++n;
        } else if (starP != kNone) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

// Where the file name starts: behind the last separator, or the colon of a
// drive ("C:*.mp3"). A "\\?\" or "\\.\" prefix holds no wildcard.
std::size_t nameStart(const std::wstring& path, std::size_t& prefix) {
    prefix = (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) ? 4 : 0;
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator != kNone && separator >= prefix) return separator + 1;
    if (path.size() >= prefix + 2 && path[prefix + 1] == L':') return prefix + 2;
    return prefix;
}

// The names of the files in `folder` (as typed, "" for the current one)
// that `pattern` matches.
std::vector<std::wstring> matchingNames(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    // cmd's "*.*" means every file, with a dot in its name or not.
    const std::wstring wanted = folded(pattern == L"*.*" ? L"*" : pattern);
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                             nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        constexpr DWORD kLeftOut = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        if ((entry.dwFileAttributes & kLeftOut) != 0) continue;
        if (matches(wanted, folded(entry.cFileName))) names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    std::sort(names.begin(), names.end(),
              [](const std::wstring& a, const std::wstring& b) { return ::StrCmpLogicalW(a.c_str(), b.c_str()) < 0; });
    return names;
}

}  // namespace

std::optional<ExpansionProblem> expandWildcards(std::vector<std::string>& arguments) {
    std::vector<std::string> expanded;
    expanded.reserve(arguments.size());
    bool operandsOnly = false;
    bool patternNext = false;  // the value of an option (--exclude PATTERN, --undo FILE) is its own
    for (const std::string& argument : arguments) {
        const bool option = (!operandsOnly && argument.size() > 1 && argument[0] == '-') || patternNext;
        patternNext = !operandsOnly && !patternNext && takesNextArgument(argument);
        if (argument == "--") operandsOnly = true;
        const std::wstring path = pathFromUtf8(argument).native();
        std::size_t prefix = 0;
        const std::size_t name = nameStart(path, prefix);
        const auto wildcard = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(prefix), path.end(), isWildcard);
        if (option || wildcard == path.end()) {
            expanded.push_back(argument);
            continue;
        }
        if (wildcard < path.begin() + static_cast<std::ptrdiff_t>(name)) {
            return ExpansionProblem{argument + ": * and ? work in a file's name, not in a folder's", 2};
        }
        const std::wstring folder = path.substr(0, name);
        const std::vector<std::wstring> names = matchingNames(folder, path.substr(name));
        if (names.empty()) return ExpansionProblem{argument + ": no file matches this pattern; nothing was done", 1};
        for (const std::wstring& match : names) expanded.push_back(utf8FromPath(std::filesystem::path(folder + match)));
    }
    arguments = std::move(expanded);
    return std::nullopt;
}

}  // namespace mp3cover
