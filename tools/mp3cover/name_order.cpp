/*
 * The sort and the pairwise test share one rule per platform, so a test agrees with a sorted list:
 * logical comparison of wide names on Windows, `std::string` order elsewhere.
 */
#include "name_order.h"

#include <algorithm>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlwapi.h>

#include "files.h"
#endif

namespace mp3cover {

bool namesInOrder(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return ::StrCmpLogicalW(pathFromUtf8(a).c_str(), pathFromUtf8(b).c_str()) < 0;
#else
    return a < b;
#endif
}

void sortNames(std::vector<std::string>& utf8Names) {
#ifdef _WIN32
    struct Named {
        std::wstring wide;
        std::string utf8;
    };
    std::vector<Named> named;
    named.reserve(utf8Names.size());
    // Converted once here, not in each comparison; braces evaluate left to right, so the wide name
    // is made before `name` is moved from.
    for (std::string& name : utf8Names) named.push_back({pathFromUtf8(name).native(), std::move(name)});
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        return ::StrCmpLogicalW(a.wide.c_str(), b.wide.c_str()) < 0;
    });
    for (std::size_t i = 0; i < named.size(); ++i) utf8Names[i] = std::move(named[i].utf8);
#else
    std::sort(utf8Names.begin(), utf8Names.end());
#endif
}

}  // namespace mp3cover
