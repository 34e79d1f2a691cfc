#include "security_win32.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "file_win32.h"
#include "system_calls_win32.h"

namespace zaver::win32 {

namespace {

// The owner, group and DACL of an open file as the system hands them out:
// a self-relative descriptor.
Status securityOf(HANDLE handle, std::unique_ptr<std::uint8_t[]>& descriptor, ULONG& length) noexcept {
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                           DACL_SECURITY_INFORMATION;
    constexpr ULONG kBufferTooSmall = 0xC0000023UL;  // STATUS_BUFFER_TOO_SMALL
    ULONG size = 1024;
    for (int attempt = 0; attempt < 3; ++attempt) {
        descriptor.reset(new (std::nothrow) std::uint8_t[size]);
        if (!descriptor) return Cause::outOfMemory;
        ULONG needed = 0;
        const LONG status = systemCalls.NtQuerySecurityObject(handle, kWhat, descriptor.get(), size, &needed);
        if (status == 0) {
            length = size;
            return {};
        }
        if (static_cast<ULONG>(status) != kBufferTooSmall || needed <= size) break;
        size = needed;
    }
    // Not known, so not taken to be the same.
    return errorCode(ERROR_NOT_SUPPORTED);
}

// One part of a self-relative descriptor (a SID or the DACL) at `offset`,
// as its bytes; none when the offset is 0 or leads out of it.
std::vector<std::uint8_t> partOf(const std::uint8_t* descriptor, ULONG length, DWORD offset, bool acl) {
    if (offset == 0 || offset >= length) return {};
    std::size_t size = 0;
    if (acl) {
        if (length - offset < sizeof(ACL)) return {};
        ACL header{};
        std::memcpy(&header, descriptor + offset, sizeof header);
        // The ACEs themselves, not the room the list was given.
        std::size_t at = sizeof(ACL);
        for (WORD ace = 0; ace < header.AceCount; ++ace) {
            if (offset + at + sizeof(ACE_HEADER) > length) return {};
            ACE_HEADER entry{};
            std::memcpy(&entry, descriptor + offset + at, sizeof entry);
            if (entry.AceSize < sizeof(ACE_HEADER)) return {};
            at += entry.AceSize;
        }
        size = at;
        if (offset + size > length) return {};
    } else {
        if (length - offset < 8) return {};
        size = 8 + std::size_t{4} * descriptor[offset + 1];
        if (offset + size > length) return {};
    }
    return {descriptor + offset, descriptor + offset + size};
}

}  // namespace

Status sameSecurity(HANDLE one, HANDLE other, bool& same) noexcept {
    std::unique_ptr<std::uint8_t[]> a;
    std::unique_ptr<std::uint8_t[]> b;
    ULONG aLength = 0;
    ULONG bLength = 0;
    if (const Status asked = securityOf(one, a, aLength); !asked) return asked;
    if (const Status asked = securityOf(other, b, bLength); !asked) return asked;
    if (aLength < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || bLength < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) {
        return errorCode(ERROR_NOT_SUPPORTED);
    }
    SECURITY_DESCRIPTOR_RELATIVE x{};
    SECURITY_DESCRIPTOR_RELATIVE y{};
    std::memcpy(&x, a.get(), sizeof x);
    std::memcpy(&y, b.get(), sizeof y);
    constexpr WORD kDaclControl = SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_DEFAULTED;
    try {
        same = (x.Control & kDaclControl) == (y.Control & kDaclControl) &&
               partOf(a.get(), aLength, x.Owner, false) == partOf(b.get(), bLength, y.Owner, false) &&
               partOf(a.get(), aLength, x.Group, false) == partOf(b.get(), bLength, y.Group, false) &&
               partOf(a.get(), aLength, x.Dacl, true) == partOf(b.get(), bLength, y.Dacl, true);
    } catch (...) {
        return Cause::outOfMemory;
    }
    return {};
}

}  // namespace zaver::win32
