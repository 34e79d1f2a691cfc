#include "engine_stages.h"

#include "id3/convert.h"
#include "id3/reader.h"

namespace zaver::test {

zaver::Status readForWriting(const char* path, zaver::rewrite::ReadSnapshot& seen,
                             std::unique_ptr<zaver::id3::Tag>& tag) {
    tag.reset();
    if (const zaver::Status taken = zaver::rewrite::takeSnapshot(path, seen); !taken) return taken;
    if (const auto header = zaver::id3::parseTagHeader(seen.lead.data(), seen.leadLength)) {
        if (const zaver::Status read = zaver::id3::readTag(path, *header, tag); !read) return read;
    }
    return zaver::id3::convertForWriting(tag);
}

}  // namespace zaver::test
