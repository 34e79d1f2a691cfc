#include "already_done.h"

#include <algorithm>

#include "id3/picture.h"
#include "inspect/picture_frame.h"

namespace mp3cover {

bool holdsCover(const zaver::id3::Tag& tag, std::string_view mimeType, std::uintmax_t length,
                const std::function<const Bytes*()>& picture) {
    // The picture the library would replace, which need not be the first.
    const auto replaced = zaver::inspect::pictureCoverReplaces(tag);
    if (!replaced) return false;
    const zaver::inspect::PictureFrame& fields = replaced->fields;
    if (fields.pictureType != zaver::id3::kPictureTypeFrontCover || fields.mimeType != mimeType ||
        fields.pictureSize != length) {
        return false;
    }
    const Bytes* cover = picture();
    return cover != nullptr && cover->size() == fields.pictureSize &&
           std::equal(cover->begin(), cover->end(), replaced->bytes());
}

}  // namespace mp3cover
