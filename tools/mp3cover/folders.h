// The folders of a music collection as --folders walks them: which hold
// songs, and which picture beside them is their cover.
#pragma once

#include <string>
#include <vector>

#include "name_patterns.h"

namespace mp3cover {

struct AlbumFolder {
    std::string path;                // UTF-8, the PATH as given with the names below it
    std::vector<std::string> songs;  // its *.mp3 files, sorted
    std::vector<std::string> links;  // its *.mp3 names that are symbolic links to songs, which are not followed
    std::string cover;               // its own cover; empty when it has none
    std::string coverAbove;          // the nearest cover in a folder above it, up to the PATH; empty when none
    std::string problem;             // why it could not be read; then it holds nothing else
    std::string walkedAs;            // when it was reached before (PATHs that overlap): under that name
    std::string coverBeyondRoot;     // for a PATH without a cover: the cover of the folder that holds it
};

// The folders in and under each of `roots` that hold songs, could not be
// read or were reached twice, in walk order: the roots as given; in each
// folder first its own files, then its subfolders (sortNames' order), then
// the folders it links to, once the root's other folders are walked. A
// folder is walked once, however it is reached; a link to a song is listed
// and not followed (a link to a picture can be a cover, since it is only
// read). Songs and folders that `excluded` matches are left out, with all
// below them.
std::vector<AlbumFolder> walkFolders(const std::vector<std::string>& roots, const NamePatterns& excluded);

}  // namespace mp3cover
