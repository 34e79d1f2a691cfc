// mp3cover: embeds a picture into MP3 files as their front cover, shows
// their tags and takes the cover back out. `mp3cover --help` says how.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "collection.h"
#include "console.h"
#include "embed.h"
#include "extract.h"
#include "heap.h"
#include "options.h"
#include "remove_cover.h"
#include "sample.h"
#include "tag_dump.h"
#include "undo.h"
#include "usage.h"
#include "wildcards.h"

namespace {

int run(const std::string& command, const std::vector<std::string>& arguments) {
    const auto parsed = mp3cover::parseOptions(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "mp3cover: %s\n", parsed.error.c_str());
        mp3cover::printUsageHint(stderr);
        return 2;
    }
    const mp3cover::Options& options = *parsed.options;
    switch (options.mode) {
    case mp3cover::Options::Mode::usage:
        // Also what a double-click on mp3cover.exe shows: no file is made anywhere.
        mp3cover::printUsageHint(stderr);
        mp3cover::holdOwnConsoleOpen();
        return 2;
    case mp3cover::Options::Mode::sample:
        return mp3cover::runSampleJob(command);
    case mp3cover::Options::Mode::help:
        mp3cover::printHelp(stdout);
        return 0;
    case mp3cover::Options::Mode::version:
        std::printf("mp3cover %s\n", MP3COVER_VERSION);
        return 0;
    case mp3cover::Options::Mode::show:
        return mp3cover::showTags(options.operands);
    case mp3cover::Options::Mode::extract:
        return mp3cover::extractCover(options.operands[0], options.operands[1], options.batch.force);
    case mp3cover::Options::Mode::folders:
        return mp3cover::embedFolders({options.operands, options.inherit, options.batch});
    case mp3cover::Options::Mode::undo:
        return mp3cover::undoRun(options.undoRecord, options.batch);
    case mp3cover::Options::Mode::removeCover:
        return mp3cover::removeCovers(options.operands, options.folders, options.batch);
    case mp3cover::Options::Mode::embed:
        break;
    }
    mp3cover::EmbedRequest request;
    request.cover = options.operands.front();
    request.mp3s.assign(options.operands.begin() + 1, options.operands.end());
    request.batch = options.batch;
    return mp3cover::embedCover(request);
}

}  // namespace

int main(int argc, char** argv) {
    const mp3cover::Utf8Console console;
    mp3cover::keepFreedBlocksForReuse();
    try {
        std::vector<std::string> arguments = mp3cover::utf8Arguments(argc, argv);
        std::string command = "mp3cover";
        if (!arguments.empty()) {
            if (!arguments.front().empty()) command = arguments.front();
            arguments.erase(arguments.begin());
        }
#ifdef _WIN32
        // No Windows shell expands them; `mp3cover cover.jpg album\*.mp3` is the first example.
        if (const auto problem = mp3cover::expandWildcards(arguments)) {
            std::fprintf(stderr, "mp3cover: %s\n", problem->message.c_str());
            return problem->status;
        }
#endif
        return run(command, arguments);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "mp3cover: stopped: %s\n", error.what());
        return 1;
    }
}
