// A tag that keeps its length is written in place; one that changes it goes
// through a temporary file. Both must give the same bytes, and the in-place
// write must leave the MP3 as it was when it fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZaVerEr3EzoRavad.h"
#include "support/files.h"
#include "support/id3_bytes.h"

#ifndef _WIN32
#include <csignal>

#include <sys/resource.h>
#endif

namespace zaver::test {
namespace {

const ByteVector kTitle = concat({{0x00}, bytes("Title")});
const ByteVector kOldPicture = patternBytes(700, 11);
const ByteVector kNewPicture = patternBytes(600, 29);
const ByteVector kAudio = fakeAudio(40000);

// What every case must end as: the title kept, the new cover in the APIC
// frame that stood there, version 2.3.0 with the fixed padding, the audio.
ByteVector expectedFile() {
    const ByteVector frames =
        concat({frame23("TIT2", kTitle), frame23("APIC", coverPayload("image/jpeg", kNewPicture))});
    return concat({writtenTag(frames), kAudio});
}

// The new tag is exactly this long; an old tag of this length takes the
// in-place way.
std::size_t newTagLength() { return expectedFile().size() - kAudio.size(); }

// An old tag that carries `frames` and is `length` bytes long in all.
ByteVector oldTagOfLength(std::uint8_t major, const ByteVector& frames, std::size_t length) {
    return tag(major, frames, length - 10 - frames.size());
}

ByteVector oldFrames23() {
    return concat({frame23("TIT2", kTitle), frame23("APIC", coverPayload("image/png", kOldPicture))});
}

ByteVector oldFrames24() {
    return concat({frame24("TIT2", kTitle), frame24("APIC", coverPayload("image/png", kOldPicture))});
}

struct Case {
    const char* name;
    ByteVector mp3;
    bool keepsLength;
};

std::vector<Case> cases() {
    const std::size_t same = newTagLength();
    return {
        {"v2.3, same length", concat({oldTagOfLength(3, oldFrames23(), same), kAudio}), true},
        {"v2.4, same length", concat({oldTagOfLength(4, oldFrames24(), same), kAudio}), true},
        {"v2.3, one byte shorter", concat({oldTagOfLength(3, oldFrames23(), same - 1), kAudio}), false},
        {"v2.3, one byte longer", concat({oldTagOfLength(3, oldFrames23(), same + 1), kAudio}), false},
        {"v2.4, much longer", concat({oldTagOfLength(4, oldFrames24(), same + 70000), kAudio}), false},
    };
}

#ifndef _WIN32
// No temporary file can be made while it lives, so only the in-place way
// can succeed.
class NoTemporaryFolder {
public:
    explicit NoTemporaryFolder(const TempDir& dir) : env_("TMPDIR", dir.file("missing-folder")) {}

private:
    ScopedEnv env_;
};

// Writes past `limit` bytes of any file fail with EFBIG (the signal that
// would come with them is ignored), as on a volume that refuses to grow a
// file; lifted again when the object goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = limit;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool active_ = false;
};
#endif

TEST(FastPath, EveryOldTagLengthGivesTheBytesOfTheFullRewrite) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string mp3 = dir.write("song.mp3", c.mp3);
        const std::string cover = dir.write("cover.jpg", kNewPicture);
        EXPECT_TRUE(setMp3CoverArt(mp3.c_str(), cover.c_str()));
        EXPECT_EQ(readFile(mp3), expectedFile());
    }
}

TEST(FastPath, InPlaceAndFullRewriteGiveIdenticalFiles) {
    TempDir dir;
    const std::string cover = dir.write("cover.jpg", kNewPicture);
    const std::size_t same = newTagLength();
    const std::string inPlace = dir.write("in-place.mp3", concat({oldTagOfLength(3, oldFrames23(), same), kAudio}));
    const std::string rewritten =
        dir.write("rewritten.mp3", concat({oldTagOfLength(3, oldFrames23(), same + 1), kAudio}));
    ASSERT_TRUE(setMp3CoverArt(inPlace.c_str(), cover.c_str()));
    ASSERT_TRUE(setMp3CoverArt(rewritten.c_str(), cover.c_str()));
    EXPECT_EQ(readFile(inPlace), readFile(rewritten));
}

#ifndef _WIN32
TEST(FastPath, ASameLengthTagNeedsNoTemporaryFile) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string mp3 = dir.write("song.mp3", c.mp3);
        const std::string cover = dir.write("cover.jpg", kNewPicture);
        // A whole-file rewrite in place, through the temporary file.
        secondName(mp3);
        NoTemporaryFolder noTemporary(dir);
        EXPECT_EQ(setMp3CoverArt(mp3.c_str(), cover.c_str()), c.keepsLength);
        EXPECT_EQ(readFile(mp3), c.keepsLength ? expectedFile() : c.mp3);
    }
}

TEST(FastPath, AWriteThatFailsPartWayLeavesTheFileAsItWas) {
    const ByteVector original = concat({oldTagOfLength(3, oldFrames23(), newTagLength()), kAudio});
    // Cut off at once, inside the frames, and one byte before the tag's end.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{100}, static_cast<rlim_t>(newTagLength() - 1)}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        const std::string mp3 = dir.write("song.mp3", original);
        const std::string cover = dir.write("cover.jpg", kNewPicture);
        bool embedded = true;
        {
            NoTemporaryFolder noTemporary(dir);  // the in-place way or none
            FileSizeLimit cut(limit);
            ASSERT_TRUE(cut.active());
            embedded = setMp3CoverArt(mp3.c_str(), cover.c_str());
        }
        EXPECT_FALSE(embedded);
        EXPECT_EQ(readFile(mp3), original);
    }
}
#endif

}  // namespace
}  // namespace zaver::test
