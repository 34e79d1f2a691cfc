#include "library.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

#include "files.h"
#endif

namespace mp3cover {

#ifdef _WIN32

namespace {

constexpr wchar_t kDllName[] = L"ZaVerEr3EzoRavad.dll";

// The folder of the running program, with its trailing backslash.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// For messages: without the trailing backslash.
std::string shownFolder(const std::wstring& folder) {
    std::wstring shown = folder;
    if (shown.size() > 3 && (shown.back() == L'\\' || shown.back() == L'/')) shown.pop_back();
    return utf8FromPath(std::filesystem::path(shown));
}

// Loaded once, for the life of the process.
class Library {
public:
    Library() {
        const std::wstring folder = programFolder();
        const std::string where = shownFolder(folder);
        module_ = ::LoadLibraryW((folder + kDllName).c_str());
        if (module_ == nullptr) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
                problem_ = "ZaVerEr3EzoRavad.dll is missing: mp3cover.exe needs it in its own folder (" + where + ")";
            } else if (error == ERROR_BAD_EXE_FORMAT) {
                problem_ = "the ZaVerEr3EzoRavad.dll in " + where +
                           " is for the other kind of Windows: keep mp3cover.exe with the DLL of its own folder of the "
                           "ZIP (win32 or win64)";
            } else {
                problem_ = "the ZaVerEr3EzoRavad.dll in " + where + " cannot be loaded (error " + std::to_string(error) + ")";
            }
            return;
        }
        // The one name both DLLs export.
        const FARPROC found = ::GetProcAddress(module_, "_setMp3CoverArt@8");
        if (found == nullptr) {
            problem_ = "the ZaVerEr3EzoRavad.dll in " + where + " has no setMp3CoverArt";
            return;
        }
        static_assert(sizeof found == sizeof function_);
        std::memcpy(&function_, &found, sizeof function_);
    }
    ~Library() {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    SetMp3CoverArt function() const noexcept { return function_; }
    const std::string& problem() const noexcept { return problem_; }

private:
    HMODULE module_ = nullptr;
    SetMp3CoverArt function_ = nullptr;
    std::string problem_;
};

}  // namespace

SetMp3CoverArt libraryExport(std::string& problem) {
    static const Library library;
    if (library.function() == nullptr) problem = library.problem();
    return library.function();
}

#else

SetMp3CoverArt libraryExport(std::string&) { return &setMp3CoverArt; }

#endif

}  // namespace mp3cover
