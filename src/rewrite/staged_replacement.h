// A song's new file, complete beside it, waiting for a batch to make it
// durable and put it in place together with others (batch_replace.h): what
// writeTag hands over instead of replacing the song itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "id3/render.h"
#include "platform/platform.h"
#include "read_snapshot.h"

namespace zaver::rewrite {

struct StagedReplacement {
    std::unique_ptr<File> mp3;                  // open for update and locked until replaced
    std::unique_ptr<Replacement> replacement;   // the new file, written, neither synced nor named
    id3::TagAsRead oldTag;                      // what the last look before the replacement compares
    ReplacementFacts facts;                     // what chooses the way of the replacement
    ReadSnapshot seen;
    std::uint64_t oldLength = 0;
    std::string folder;                         // the song's folder as its path names it
};

}  // namespace zaver::rewrite
