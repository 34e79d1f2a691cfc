// Windows only: range_locker.exe, built beside the tests, holding a
// byte-range lock on part of a file for the lifetime of the object, as an
// editor or a player that writes its own tags may.
#pragma once

#include <filesystem>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "embed_fixtures.h"

namespace zaver::faults {

class RangeLock {
public:
    RangeLock(const std::filesystem::path& file, const ByteRange& range, bool exclusive);
    ~RangeLock();
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;

    bool held() const { return held_; }
    // Ends the lock; true when the helper held it all along and let go.
    bool letGo();

private:
    HANDLE locked_ = nullptr;
    HANDLE release_ = nullptr;
    HANDLE process_ = nullptr;
    bool held_ = false;
};

}  // namespace zaver::faults
