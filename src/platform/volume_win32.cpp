/*
 * Decides from a volume's flags, then from its file system's name in any letter case, whether
 * overwriting takes fresh space.
 */
#include "volume_win32.h"

#include <cwctype>

namespace zaver {

namespace {

bool sameLetters(const std::wstring& a, const wchar_t* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    }
    // Both must end together: "ReFS" against "ReFS2" stops at i = 4 with b unfinished, so false.
    return i == a.size() && b[i] == L'\0';
}

}  // namespace

bool copiesOnWrite(const std::wstring& fileSystemName, unsigned long fileSystemFlags) {
    constexpr unsigned long kSupportsBlockRefcounting = 0x08000000;
    if ((fileSystemFlags & kSupportsBlockRefcounting) != 0) return true;
    return sameLetters(fileSystemName, L"ReFS") || sameLetters(fileSystemName, L"Btrfs");
}

}  // namespace zaver
