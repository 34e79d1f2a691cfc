#include "warnings.h"

#include "id3/inspect.h"
#include "id3/picture.h"
#include "id3/picture_frame.h"
#include "tag_file.h"

namespace mp3cover {

std::vector<std::string> embedWarnings(const std::string& utf8Path, const TagFile& file) {
    std::vector<std::string> warnings;
    const zaver::id3::TagInspection& tag = file.inspection;
    switch (file.status()) {
    case TagFile::Status::tagged: {
        // Only the first picture frame is replaced, whatever it holds.
        if (const auto first = zaver::id3::firstPicture(*tag.tag)) {
            const std::uint8_t type = first->fields.pictureType;
            if (type != zaver::id3::kPictureTypeFrontCover) {
                warnings.push_back("its first picture (type " + std::to_string(type) + ", " +
                                   std::string(zaver::id3::pictureTypeName(type)) +
                                   ") will be replaced by the front cover");
            }
        }
        if (tag.header.major == 4 && zaver::id3::findFrame(tag.tag->frames, "TDRC") != nullptr) {
            warnings.push_back("its ID3v2.4 tag is written as version 2.3, where some players no longer show "
                               "its date (TDRC)");
        }
        break;
    }
    case TagFile::Status::otherVersion:
        if (tag.header.major == 2) {
            warnings.push_back("its ID3v2.2 tag stays behind the new tag, so most players will no longer show "
                               "its title and artist");
        }
        break;
    case TagFile::Status::untagged:
        if (zaver::id3::fileEndsInId3v1Tag(utf8Path.c_str())) {
            warnings.push_back("it has only an ID3v1 tag; most players will read the new tag instead and no "
                               "longer show its title and artist");
        }
        break;
    case TagFile::Status::truncated:
    case TagFile::Status::unreadable:
        break;
    }
    return warnings;
}

}  // namespace mp3cover
