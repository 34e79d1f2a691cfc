#include "replace_beside.h"

#include "choose_way.h"
#include "platform/platform.h"
#include "same_file.h"
#include "whole_tag.h"

namespace zaver::rewrite {

namespace {

BesideOutcome declined() { return {Status(), true}; }

// A failed step before the replacement: the system's refusal hands the
// rewrite to the in-place path, any other failure ends the call.
BesideOutcome stopped(Status why) { return {why, isRefusal(why)}; }

// The step the way takes. Each way asks chooseWay again after a step that
// told something new, so at most one more step than there are facts.
Status replaceBy(Way way, Replacement& replacement, File& mp3, ReplacementFacts& facts) {
    return way == Way::besideExchanged ? replacement.replaceByExchange(mp3, facts)
                                       : replacement.replaceByRename(mp3, facts);
}

}  // namespace

Status unchangedSinceRead(File& mp3, const id3::TagAsRead& old, const ReadSnapshot& seen, std::uint64_t oldLength,
                          CopyBuffer& buffer) {
    std::uint64_t length = 0;
    if (const Status sized = mp3.size(length); !sized) return sized;
    if (length != oldLength) return Cause::changed;
    return sameFileAsRead(mp3, old, seen, length, buffer);
}

BesideOutcome writeBeside(File& mp3, const char* mp3Path, const id3::RenderedTag& tag, std::uint64_t newTagLength,
                          std::uint64_t skip, std::uint64_t oldLength, CopyBuffer& buffer,
                          std::unique_ptr<Replacement>& replacement, ReplacementFacts& facts) {
    if (const Status asked = replacementFacts(mp3, mp3Path, facts); !asked) return stopped(asked);
    if (chooseWay(facts) == Way::inPlace) return declined();

    // What the system must allow on the way (a new file in the folder, room
    // for all of it, the replacement itself) is asked by doing it: each
    // refusal declines, with nothing of the MP3 changed.
    Status why;
    replacement = createReplacementBeside(mp3Path, why);
    if (!replacement) return stopped(why);
    File& out = replacement->file();
    if (const Status taken = replacement->takeAttributesOf(mp3, facts); !taken) return stopped(taken);
    if (chooseWay(facts) == Way::inPlace) return declined();

    const std::uint64_t newLength = newTagLength + (oldLength - skip);
    if (const Status room = out.reserve(newLength); !room) return stopped(room);
    Progress progress;
    if (const Status written = writeWholeTag(tag, out, buffer, progress); !written) return stopped(written);
    if (const Status sought = mp3.seek(skip); !sought) return stopped(sought);
    if (const Status copied = copyAcross(mp3, out, oldLength - skip, buffer, progress); !copied) return stopped(copied);
    return {};
}

BesideOutcome putBeside(Replacement& replacement, File& mp3, ReplacementFacts& facts) {
    for (Way way = chooseWay(facts); way != Way::inPlace;) {
        const Status replaced = replaceBy(way, replacement, mp3, facts);
        if (replacement.inPlace() || replaced.code() == Status(Cause::changed).code()) return {replaced, false};
        // Refused, and the MP3 could not be had again: nothing to go on with.
        if (!isRefusal(replaced) || !mp3.isOpen()) return {replaced, false};
        const Way next = chooseWay(facts);
        // Refused for a reason the facts do not hold: no other way to try.
        if (next == way) break;
        way = next;
    }
    return declined();
}

BesideOutcome replaceBeside(File& mp3, const char* mp3Path, const id3::RenderedTag& tag, const ReadSnapshot& seen,
                            std::uint64_t newTagLength, std::uint64_t skip, std::uint64_t oldLength,
                            CopyBuffer& buffer) {
    std::unique_ptr<Replacement> replacement;
    ReplacementFacts facts;
    const BesideOutcome written =
        writeBeside(mp3, mp3Path, tag, newTagLength, skip, oldLength, buffer, replacement, facts);
    if (!written.status || written.declined) return written;
    if (const Status same = unchangedSinceRead(mp3, tag.old(), seen, oldLength, buffer); !same) return {same, false};

    const BesideOutcome put = putBeside(*replacement, mp3, facts);
    if (!put.declined) return put;
    // Refused at the last step, the MP3 open for update again (on Windows it
    // was let go for the rename, and another program may have written it
    // meanwhile): as read, it is rewritten in place.
    if (const Status same = unchangedSinceRead(mp3, tag.old(), seen, oldLength, buffer); !same) return {same, false};
    return declined();
}

}  // namespace zaver::rewrite
