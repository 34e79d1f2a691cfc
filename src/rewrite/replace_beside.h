// The whole-file rewrite that never overwrites the MP3: the complete new file
// written beside it, made durable, and put in its place in one step. A kill
// at any moment leaves the old song or the new one at the path.
#pragma once

#include <cstdint>
#include <memory>

#include "file_copy.h"
#include "id3/render.h"
#include "platform/status.h"
#include "read_snapshot.h"

namespace zaver {
class File;
class Replacement;
struct ReplacementFacts;
}

namespace zaver::rewrite {

// How a rewrite beside the MP3 ended: the MP3 replaced (or, after a failure
// there, the MP3 as it was: the status says which), or given up before
// anything of the MP3 changed, for the in-place rewrite to do instead.
struct BesideOutcome {
    Status status;
    bool declined = false;
};

// Writes the new tag (`newTagLength` bytes) and the audio behind the first
// `skip` bytes of `mp3`
// (`oldLength` long, open for update and locked, the file `seen` describes)
// into a new file beside it and puts that in its place, where that changes
// nothing a caller sees but the file's identity; declines otherwise, or when
// the system refuses a step on the way.
// replaceBeside's first steps, for a batch (batch_replace.h): the new file
// written beside the MP3, not yet synced nor in place, into `replacement`.
// Declines, or fails, as replaceBeside does; with neither the new file is
// complete.
BesideOutcome writeBeside(File& mp3, const char* mp3Path, const id3::RenderedTag& tag, std::uint64_t newTagLength,
                          std::uint64_t skip, std::uint64_t oldLength, CopyBuffer& buffer,
                          std::unique_ptr<Replacement>& replacement, ReplacementFacts& facts);

// replaceBeside's last step: the complete new file put in the MP3's place
// the way the facts choose, trying another where one is refused. Declines
// when every way was refused, the MP3 still open for update (on Windows
// opened anew, so that the caller looks at it again).
BesideOutcome putBeside(Replacement& replacement, File& mp3, ReplacementFacts& facts);

// Still the file that was read, as long as it was: a program that wrote
// into it while the new file was made (without asking for our lock) would
// lose that.
Status unchangedSinceRead(File& mp3, const id3::TagAsRead& old, const ReadSnapshot& seen, std::uint64_t oldLength,
                          CopyBuffer& buffer);

BesideOutcome replaceBeside(File& mp3, const char* mp3Path, const id3::RenderedTag& tag, const ReadSnapshot& seen,
                            std::uint64_t newTagLength, std::uint64_t skip, std::uint64_t oldLength,
                            CopyBuffer& buffer);

}  // namespace zaver::rewrite
