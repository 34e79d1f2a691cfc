// The name of the new file that stands beside an MP3 while it is replaced,
// for both platforms and for the tests that look for it: hidden (a leading
// dot, and the hidden attribute on Windows), saying what it is, and each
// call's own: `.NAME.zaver-` + 16 lower-case hex digits + `.new`. A name no
// user picks, so that a leftover by it may be taken for ours; the older
// `.NAME.zaver-new`, which a user may have made, is never taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zaver {

inline constexpr std::size_t kReplacementDigits = 16;

// `Char` is char for UTF-8 names, wchar_t for Windows' UTF-16 ones.
template <class Char>
std::basic_string<Char> replacementName(std::basic_string_view<Char> fileName, std::uint64_t token) {
    static constexpr char kMark[] = ".zaver-";
    static constexpr char kEnd[] = ".new";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::basic_string<Char> name;
    name.reserve(fileName.size() + sizeof kMark + kReplacementDigits + sizeof kEnd);
    name += Char('.');
    name += fileName;
    for (const char c : std::string_view(kMark)) name += Char(c);
    for (std::size_t digit = kReplacementDigits; digit-- > 0;) name += Char(kDigits[(token >> (digit * 4)) & 0xF]);
    for (const char c : std::string_view(kEnd)) name += Char(c);
    return name;
}

inline std::string replacementName(std::string_view fileName, std::uint64_t token) {
    return replacementName<char>(fileName, token);
}

// Whether `candidate` is a name replacementName gives beside `fileName`,
// with any token; `sameName(a, b)` compares two file names as the file
// system does (exactly on POSIX, ignoring case on Windows).
template <class Char, class SameName>
bool isReplacementName(std::basic_string_view<Char> candidate, std::basic_string_view<Char> fileName,
                       SameName sameName) {
    const std::basic_string<Char> model = replacementName(fileName, 0);
    if (candidate.size() != model.size() || candidate.empty() || candidate[0] != Char('.')) return false;
    const std::size_t digits = 1 + fileName.size() + 7;  // after ".", the name, ".zaver-"
    for (std::size_t i = digits; i < digits + kReplacementDigits; ++i) {
        const Char c = candidate[i];
        if (!((c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f')))) return false;
    }
    const auto tail = [&](std::basic_string_view<Char> text) { return text.substr(digits + kReplacementDigits); };
    const auto mark = [&](std::basic_string_view<Char> text) { return text.substr(1 + fileName.size(), 7); };
    const std::basic_string_view<Char> modelView(model);
    return tail(candidate) == tail(modelView) && mark(candidate) == mark(modelView) &&
           sameName(candidate.substr(1, fileName.size()), fileName);
}

}  // namespace zaver
