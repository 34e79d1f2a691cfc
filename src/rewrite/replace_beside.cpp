#include "replace_beside.h"

#include "platform/platform.h"
#include "same_file.h"
#include "whole_tag.h"

namespace zaver::rewrite {

namespace {

BesideOutcome declined() { return {Status(), true}; }

// The one place that says when the MP3 may be replaced instead of
// overwritten. Only where a caller sees nothing change but the file's
// identity: a second name of a hard-linked song would keep the old song,
// and a symbolic link would become a plain file (the link is kept, and the
// song it leads to is rewritten in place). What the system must allow on
// the way (a new file in the folder, the MP3's owner, group, mode and
// extended attributes on it, room for all of it, the replacement itself) is
// asked by doing it: each refusal declines, with nothing of the MP3 changed.
Status mayReplace(File& mp3, const char* mp3Path, bool& may) {
    may = false;
    std::uint64_t links = 0;
    if (const Status counted = mp3.linkCount(links); !counted) return counted;
    if (links != 1) return {};
    bool link = false;
    if (const Status asked = isSymbolicLink(mp3Path, link); !asked) return asked;
    may = !link;
    return {};
}

// A failed step before the replacement: the system's refusal hands the
// rewrite to the in-place path, any other failure ends the call.
BesideOutcome stopped(Status why) { return {why, isRefusal(why)}; }

}  // namespace

Status unchangedSinceRead(File& mp3, const id3::Tag& tag, const ReadSnapshot& seen, std::uint64_t oldLength,
                          CopyBuffer& buffer) {
    std::uint64_t length = 0;
    if (const Status sized = mp3.size(length); !sized) return sized;
    if (length != oldLength) return Cause::changed;
    return sameFileAsRead(mp3, tag, seen, length, buffer);
}

BesideOutcome writeBeside(File& mp3, const char* mp3Path, const id3::Tag& tag, std::uint64_t newTagLength,
                          std::uint64_t skip, std::uint64_t oldLength, CopyBuffer& buffer,
                          std::unique_ptr<Replacement>& replacement) {
    bool may = false;
    if (const Status asked = mayReplace(mp3, mp3Path, may); !asked) return stopped(asked);
    if (!may) return declined();

    Status why;
    replacement = createReplacementBeside(mp3Path, why);
    if (!replacement) return stopped(why);
    File& out = replacement->file();
    if (const Status taken = replacement->takeAttributesOf(mp3); !taken) return stopped(taken);

    const std::uint64_t newLength = newTagLength + (oldLength - skip);
    if (const Status room = out.reserve(newLength); !room) return stopped(room);
    Progress progress;
    if (const Status written = writeWholeTag(tag, out, buffer, progress); !written) return stopped(written);
    if (const Status sought = mp3.seek(skip); !sought) return stopped(sought);
    if (const Status copied = copyAcross(mp3, out, oldLength - skip, buffer, progress); !copied) return stopped(copied);
    return {};
}

BesideOutcome replaceBeside(File& mp3, const char* mp3Path, const id3::Tag& tag, const ReadSnapshot& seen,
                            std::uint64_t newTagLength, std::uint64_t skip, std::uint64_t oldLength,
                            CopyBuffer& buffer) {
    std::unique_ptr<Replacement> replacement;
    const BesideOutcome written =
        writeBeside(mp3, mp3Path, tag, newTagLength, skip, oldLength, buffer, replacement);
    if (!written.status || written.declined) return written;
    if (const Status same = unchangedSinceRead(mp3, tag, seen, oldLength, buffer); !same) return {same, false};

    const Status replaced = replacement->replace(mp3);
    if (replacement->inPlace() || replaced.code() == Status(Cause::changed).code()) return {replaced, false};
    if (!isRefusal(replaced)) return {replaced, false};
    // Refused at the last step, the MP3 open for update again (on Windows it
    // was let go for the rename, and another program may have written it
    // meanwhile): as read, it is rewritten in place.
    if (const Status same = unchangedSinceRead(mp3, tag, seen, oldLength, buffer); !same) return {same, false};
    return declined();
}

}  // namespace zaver::rewrite
