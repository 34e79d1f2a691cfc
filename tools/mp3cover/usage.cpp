#include "usage.h"

namespace mp3cover {

void printHelp(std::FILE* stream) {
    std::fputs(
        "mp3cover: embeds a picture into MP3 files as their front cover (ID3v2 tag)\n"
        "\n"
        "usage:\n"
        "  mp3cover --folders [--inherit] [--dry-run] [OPTIONS] PATH...\n"
        "      every folder in and under each PATH embeds its own cover into its MP3s:\n"
        "      the first of cover, folder, front, album, albumart*, as .jpg, .jpeg or\n"
        "      .png (case ignored); a folder without one is skipped\n"
        "  mp3cover [--dry-run] [--jobs N] [--force] [--quiet] COVER MP3...\n"
        "      embed COVER (PNG or JPEG) into each MP3; one line per file, then a summary\n"
        "  mp3cover --show MP3...\n"
        "      print each file's tag as it is, and apart what an embed would change\n"
        "  mp3cover --extract MP3 OUT\n"
        "      write the picture of the MP3's first front cover to the file OUT\n"
        "      (to standard output when OUT is -); an existing OUT only if it is a picture\n"
        "  mp3cover\n"
        "      make sample files in ./mp3cover-sample and embed the picture into the MP3\n"
        "\n"
        "options:\n"
        "      --folders  take the cover of each folder (walked recursively, sorted by\n"
        "                 name; symbolic links are not followed)\n"
        "      --inherit  with --folders, a folder without a cover takes the nearest\n"
        "                 one above it (CD1/ and CD2/ of one album)\n"
        "      --dry-run  say what would be done to each file, and change nothing\n"
        "  -j, --jobs N   embed into N files at a time (default: the number of cores,\n"
        "                 fewer for a cover of many megabytes); also -jN\n"
        "  -f, --force    use a cover that is no PNG or JPEG by its content, and tag\n"
        "                 files that do not begin like MPEG audio (never a picture)\n"
        "  -q, --quiet    no warnings about what embedding changes\n"
        "  -h, --help     this text\n"
        "      --version  the tool's version\n"
        "  --             every argument after it is a file name\n"        "  short options combine: -qf is -q -f, -qfj2 is -q -f -j 2\n"
        "\n"
        "A picture named *.png is labelled image/png, any other image/jpeg. An MP3\n"
        "gets a version 2.3 tag that keeps the frames of its old tag; its audio stays\n"
        "as it is. A file that cannot be changed is left byte for byte as it was. A\n"
        "file whose first picture is this cover already is not rewritten.\n"
        "\n"
        "exit status: 0 when every file succeeded, 1 when any failed (or was not started),\n"
        "2 for wrong usage (an --extract that would write over a file that is no picture too)\n"
        "\n"
        "examples:\n"
        "  mp3cover --folders --dry-run ~/Music\n"
        "  mp3cover --folders --inherit ~/Music\n"
        "  mp3cover cover.jpg album/*.mp3\n"
        "  mp3cover --jobs 1 folder.png \"01 Intro.mp3\" \"02 Song.mp3\"\n"
        "  mp3cover --show album/01.mp3\n"
        "  mp3cover --extract album/01.mp3 front.jpg\n",
        stream);
}

void printUsageHint(std::FILE* stream) {
    std::fputs("usage: mp3cover --folders [--inherit] [--dry-run] [OPTIONS] PATH...\n"
               "       mp3cover [--dry-run] [--jobs N] [--force] [--quiet] COVER MP3...\n"
               "       mp3cover --show MP3...\n"
               "       mp3cover --extract MP3 OUT\n"
               "Try 'mp3cover --help' for more.\n",
               stream);
}

}  // namespace mp3cover
