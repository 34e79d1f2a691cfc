// The ID3v2 tag at the start of a file as the file holds it and as the
// library would write it, and why there is none when there is none: the
// read-only side of the engine, for the tool and the tests. The library
// never links it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "id3/id3v1.h"
#include "id3/tag.h"
#include "platform/status.h"

namespace zaver::inspect {

struct TagInspection {
    enum class Finding {
        tagged,        // `tag` holds the tag the library takes over
        untagged,      // the file does not begin with "ID3"
        otherVersion,  // a tag the library does not take over (`header` tells which; `held` a 2.2 one)
        truncated,     // the file ends inside its tag
        unreadable,    // `why` says why
    };
    Finding finding = Finding::unreadable;
    zaver::Status why;
    id3::TagHeader header;
    std::uint64_t fileLength = 0;
    // The tag as the file holds it: its version's ids and frame forms, no
    // frame added. Whenever a tag of a version that is read was read.
    std::unique_ptr<id3::Tag> held;
    // The same as an embed takes it over, in its written form (id3/convert.h).
    std::unique_ptr<id3::Tag> tag;
};

// `bytes` are the first `count` bytes of a file of `fileLength` bytes; they
// hold the whole tag when the file does.
TagInspection inspectTag(const std::uint8_t* bytes, std::size_t count, std::uint64_t fileLength);

// The file named by the UTF-8 `path`, read through the platform layer.
TagInspection inspectTagFile(const char* path);

// Where the frames end in a tag's frame area, and what lies behind them.
struct TagLayout {
    std::size_t frameCount = 0;
    std::size_t frameBytes = 0;  // headers included
    std::size_t restBytes = 0;   // behind the last frame, to the end of the tag
    bool restIsPadding = true;   // every byte of the rest is zero
};

TagLayout describeTag(const id3::Tag& tag);

// Whether the file named by the UTF-8 `path` ends in an ID3v1 tag; false
// when it cannot be read.
bool fileEndsInId3v1Tag(const char* path);

}  // namespace zaver::inspect
