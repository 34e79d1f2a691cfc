// A batch's lines against what reached the disk before them: mp3cover run
// over two albums with a shim (sync_order_shim) that writes every sync and
// rename into its output as it happens. Each song reported embedded had, before
// its line, its new file synced, that file put at the song's path, and then
// the song's folder synced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "embed_fixtures.h"
#include "support/files.h"
#include "tool_process.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;

std::string fileKey(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

std::size_t indexOf(const std::vector<std::string>& events, const std::string& event, std::size_t from = 0) {
    const auto found = std::find(events.begin() + static_cast<std::ptrdiff_t>(std::min(from, events.size())),
                                 events.end(), event);
    return static_cast<std::size_t>(found - events.begin());
}

TEST(BatchOrder, EachSongsLineComesAfterItsFileItsReplacementAndItsFolderAreDurable) {
    test::TempDir work;
    const auto [original, picture] = layoutFixture(Layout::Untagged, 256 * 1024);
    std::vector<fs::path> songs;
    for (const char* album : {"one", "two"}) {
        fs::create_directories(work.path() / album);
        test::writeFile((work.path() / album / "cover.jpg").string(), picture);
        for (int i = 0; i < 6; ++i) {
            songs.push_back(work.path() / album / ("song " + std::to_string(i) + ".mp3"));
            test::writeFile(songs.back().string(), original);
        }
    }
    ToolProcess run({"--force", "--quiet", "--folders", work.path().string()}, SYNC_ORDER_SHIM);
    ASSERT_EQ(run.finish(), 0);
    const std::vector<std::string> events = run.lines();

    for (const fs::path& song : songs) {
        SCOPED_TRACE(song.string());
        const std::size_t line = indexOf(events, "embedded  " + song.string());
        ASSERT_LT(line, events.size()) << "no line for the song among:\n" << [&] {
            std::string all;
            for (const std::string& event : events) all += event + "\n";
            return all;
        }();
        const std::size_t synced = indexOf(events, "@sync " + fileKey(song));
        const std::size_t replaced = indexOf(events, "@rename " + song.string());
        const std::size_t folderSynced = indexOf(events, "@sync " + fileKey(song.parent_path()), replaced);
        EXPECT_LT(synced, replaced) << "the new file synced before it took the song's place";
        EXPECT_LT(replaced, line) << "the song replaced before its line";
        EXPECT_LT(folderSynced, line) << "the folder synced after the replacement, before the line";
    }
}

}  // namespace
}  // namespace zaver::faults
