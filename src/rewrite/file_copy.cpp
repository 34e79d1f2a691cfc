#include "file_copy.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace zaver::rewrite {

CopyBuffer::~CopyBuffer() {
    if (bytes_ != nullptr) ::operator delete[](bytes_, kAlignment);
}

bool CopyBuffer::allocate(std::size_t size) noexcept {
    bytes_ = static_cast<std::uint8_t*>(::operator new[](size, kAlignment, std::nothrow));
    size_ = bytes_ != nullptr ? size : 0;
    return bytes_ != nullptr;
}

std::size_t CopyBuffer::roundedToPages(std::uint64_t size) noexcept {
    constexpr auto page = static_cast<std::uint64_t>(kAlignment);
    return static_cast<std::size_t>((size + page - 1) / page * page);
}

// Eight bytes at a time, multiplied and rotated: fast enough to cost little
// beside the copy, and any short, shifted or stale read changes it.
void Digest::mix(std::uint64_t word) noexcept {
    state_ = (state_ ^ word) * 0x100000001B3u;
    state_ = (state_ << 29) | (state_ >> 35);
}

void Digest::add(const std::uint8_t* bytes, std::size_t count) noexcept {
    length_ += count;
    std::size_t at = 0;
    while (at < count && carried_ != 0) {
        carry_ |= static_cast<std::uint64_t>(bytes[at++]) << (8 * carried_);
        if (++carried_ == 8) {
            mix(carry_);
            carry_ = 0;
            carried_ = 0;
        }
    }
    for (; count - at >= 8; at += 8) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
        mix(word);
    }
    for (; at < count; ++at) carry_ |= static_cast<std::uint64_t>(bytes[at]) << (8 * carried_++);
}

std::uint64_t Digest::value() const noexcept {
    Digest last = *this;
    last.mix(last.carry_ ^ (static_cast<std::uint64_t>(last.carried_) << 56));
    last.mix(length_);
    return last.state_;
}

Status trackedWrite(File& out, const std::uint8_t* bytes, std::size_t count, Progress& progress) noexcept {
    progress.attempted = progress.written + count;
    if (const Status written = out.write(bytes, count); !written) return written;
    progress.written = progress.attempted;
    if (progress.digest != nullptr) progress.digest->add(bytes, count);
    return {};
}

Status ChunkWriter::put(const std::uint8_t* bytes, std::size_t count) noexcept {
    if (count > buffer_.size() - used_) {
        if (const Status drained = drain(); !drained) return drained;
        if (count > buffer_.size()) return trackedWrite(out_, bytes, count, progress_);
    }
    if (count != 0) std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
    return {};
}

Status ChunkWriter::putZeros(std::size_t count) noexcept {
    while (count > 0) {
        if (used_ == buffer_.size()) {
            if (const Status drained = drain(); !drained) return drained;
        }
        const std::size_t n = std::min(count, buffer_.size() - used_);
        std::memset(buffer_.data() + used_, 0, n);
        used_ += n;
        count -= n;
    }
    return {};
}

Status ChunkWriter::drain() noexcept {
    const Status written = trackedWrite(out_, buffer_.data(), used_, progress_);
    used_ = 0;
    return written;
}

namespace {

Status copyBytes(File& from, File& to, std::uint64_t count, CopyBuffer& buffer, Progress& progress) noexcept {
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        std::size_t got = 0;
        if (const Status read = from.read(buffer.data(), want, got); !read) return read;
        if (got != want) return Cause::endedEarly;
        if (const Status written = trackedWrite(to, buffer.data(), got, progress); !written) return written;
        count -= got;
    }
    return {};
}

}  // namespace

// Whether a copy goes inside the operating system or through our buffer is
// the platform's choice, made per destination; the caller only learns how
// far it got.
Status copyAcross(File& from, File& to, std::uint64_t count, CopyBuffer& buffer, Progress& progress) noexcept {
    if (progress.digest != nullptr) return copyBytes(from, to, count, buffer, progress);
    const std::uint64_t before = progress.written;
    std::uint64_t copied = 0;
    Status why;
    const File::KernelCopy outcome = to.copyFrom(from, count, copied, why);
    progress.written = before + copied;
    progress.attempted = before + copied;
    switch (outcome) {
        case File::KernelCopy::done: return {};
        // The request that failed may have written part of what it was given.
        case File::KernelCopy::failed:
            progress.attempted = before + count;
            // A failure that names no cause is a failure all the same.
            return why ? Status(Cause::endedEarly) : why;
        case File::KernelCopy::unsupported: break;
    }
    return copyBytes(from, to, count - copied, buffer, progress);
}

Status readsBackAs(File& file, std::uint64_t length, const Digest& expected, CopyBuffer& buffer, bool& same) noexcept {
    same = false;
    std::uint64_t actual = 0;
    if (const Status sized = file.size(actual); !sized) return sized;
    if (actual != length) return {};
    if (const Status sought = file.seek(0); !sought) return sought;
    Digest digest;
    for (std::uint64_t left = length; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        std::size_t got = 0;
        if (const Status read = file.read(buffer.data(), want, got); !read) return read;
        if (got != want) return {};
        digest.add(buffer.data(), got);
        left -= got;
    }
    same = digest == expected;
    return {};
}

void writeAt(File& file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) noexcept {
    if (file.seek(offset) && file.write(bytes, count)) file.flush();
}

}  // namespace zaver::rewrite
