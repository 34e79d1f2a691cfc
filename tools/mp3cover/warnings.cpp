#include "warnings.h"

#include "id3/picture.h"
#include "inspect/inspect.h"
#include "inspect/picture_frame.h"
#include "tag_file.h"
#include "system_name.h"

namespace mp3cover {

std::vector<std::string> embedWarnings(const std::string& utf8Path, const TagFile& file) {
    std::vector<std::string> warnings;
    const zaver::inspect::TagInspection& tag = file.inspection;
    switch (file.finding()) {
    case TagFile::Finding::tagged: {
        // Only a front cover or, without one, a picture of type "other" is
        // replaced; the latter is lost unless it was the cover.
        if (const auto replaced = zaver::inspect::pictureCoverReplaces(*tag.tag)) {
            const std::uint8_t type = replaced->fields.pictureType;
            if (type != zaver::id3::kPictureTypeFrontCover) {
                warnings.push_back("its picture of type " + std::to_string(type) + " (" +
                                   std::string(zaver::inspect::pictureTypeName(type)) +
                                   "), which taggers use for covers, will be replaced by the front cover");
            }
        }
        // A date that is a timestamp has been given its 2.3 year by the reader.
        if (tag.header.major == 4 && zaver::id3::findFrame(tag.tag->frames, "TDRC") != nullptr &&
            zaver::id3::findFrame(tag.tag->frames, "TYER") == nullptr) {
            warnings.push_back("its ID3v2.4 tag is written as version 2.3, and its date (TDRC) is not a timestamp "
                               "that can get a 2.3 year (TYER), so some players no longer show it");
        }
        break;
    }
    case TagFile::Finding::otherVersion:
        if (tag.header.major == 2) {
            // A 2.2 tag that reads here has been taken over; this one holds a
            // frame that version 2.3 has no form for, is compressed or is
            // damaged. The new tag gets an ID3v1 tag's fields, if any.
            warnings.push_back(
                zaver::inspect::fileEndsInId3v1Tag(SystemName(utf8Path).utf8())
                    ? "its ID3v2.2 tag cannot be carried into version 2.3 and stays behind the new tag, "
                      "so most players will show only what its ID3v1 tag holds"
                    : "its ID3v2.2 tag cannot be carried into version 2.3 and stays behind the new tag, "
                      "so most players will no longer show its title and artist");
        }
        break;
    case TagFile::Finding::untagged:  // an ID3v1 tag's fields go into the new tag
    case TagFile::Finding::truncated:
    case TagFile::Finding::unreadable:
        break;
    }
    return warnings;
}

}  // namespace mp3cover
