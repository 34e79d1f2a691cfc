// Another program at every step of a call, through the DLL that ships: the
// Nth call the DLL makes into kernel32 from its first write to its return,
// for every N. There another program saves the song its own way, or opens it
// to read it; refused (the DLL holds the song), it tries again at each later
// step, as such programs do, and at the latest after the call returns.
// A save is never lost: the path ends with it, and the call says true only
// where its own song was in place before the save. A reader never leaves the
// song damaged or anything beside it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "ZaVerEr3EzoRavad.h"
#include "embed_fixtures.h"
#include "import_points_win32.h"
#include "support/files.h"
#include "support/id3_bytes.h"

namespace zaver::faults {
namespace {

namespace fs = std::filesystem;

std::wstring wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

// The call's answer and the code the host reads right after it.
struct Answer {
    bool result = false;
    std::uint32_t code = 0;
};
constexpr std::uint32_t kUntouchedCode = 0x2000'1234;

bool writeWhole(HANDLE file, const ByteVector& bytes) {
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                    written == bytes.size() && SetEndOfFile(file) != 0;
    CloseHandle(file);
    return ok;
}

// What `path` holds, read sharing everything; none when it cannot be read.
std::optional<ByteVector> contentOf(const std::string& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    ByteVector bytes;
    std::uint8_t chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    CloseHandle(file);
    return bytes;
}

// A file made as editors make one: CREATE_ALWAYS, sharing nothing.
bool writeNew(const std::string& path, const ByteVector& bytes) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    return file != INVALID_HANDLE_VALUE && writeWhole(file, bytes);
}

// The same file written over, as a tagger that writes in place does.
bool writeInPlace(const std::string& path, const ByteVector& bytes) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return file != INVALID_HANDLE_VALUE && writeWhole(file, bytes);
}

// Whether `name` is something a call may leave behind: a hidden file of
// ours, or the temporary file of a ReplaceFileW.
bool leftByACall(const std::string& name) {
    if (name.front() == '.') return true;
    std::string lower;
    for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("rf", 0) == 0 && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".tmp") == 0;
}

// The DLL's calls into kernel32 from its first WriteFile on, numbered from 1.
class Points {
public:
    Points() {
        const HMODULE dll = GetModuleHandleW(L"ZaVerEr3EzoRavad.dll");
        installed_ = dll != nullptr && installImportPoints(dll, "kernel32.dll");
    }
    bool installed() const { return installed_; }

    // Makes the call; `at` runs before each point with its number and the
    // function's name.
    Answer call(const std::string& mp3, const std::string& picture,
                const std::function<void(int point, const char* function)>& at) {
        int point = 0;
        bool writing = false;
        armImportPoints([&](const char* function) {
            if (!writing && std::strcmp(function, "WriteFile") != 0) return;
            writing = true;
            at(++point, function);
        });
        SetLastError(kUntouchedCode);
        const bool result = setMp3CoverArt(mp3.c_str(), picture.c_str());
        const auto code = static_cast<std::uint32_t>(GetLastError());
        disarmImportPoints();
        last_ = point;
        return {result, code};
    }
    int lastCount() const { return last_; }

private:
    bool installed_ = false;
    int last_ = 0;
};

// What the other program does, in steps; each step may be refused while
// the DLL holds the song, and is tried again later.
struct Program {
    std::vector<std::function<bool()>> steps;
    std::size_t done = 0;

    bool finished() const { return done == steps.size(); }
    // Tries the steps that remain; true once all have been done.
    bool tryOn() {
        while (!finished() && steps[done]()) ++done;
        return finished();
    }
};

enum class Other { RenameAway, ReplaceFile, MoveOver, DeleteAndNew, WriteInPlace, ReaderSharingWrite, ReaderSharingRead };

struct Row {
    const char* name;
    Other other;
};

constexpr Row kSaves[] = {
    {"renamed away and a new file made", Other::RenameAway},
    {"ReplaceFileW", Other::ReplaceFile},
    {"MoveFileExW over it", Other::MoveOver},
    {"deleted and a new file made", Other::DeleteAndNew},
    {"written in place", Other::WriteInPlace},
};

constexpr Row kReaders[] = {
    {"a reader sharing read and write", Other::ReaderSharingWrite},
    {"a reader sharing read only", Other::ReaderSharingRead},
};

// Short and long: Wine gives a long name an 8.3 alias, which takes the
// replacement another way.
constexpr const char* kSongs[] = {"song.mp3", "A Song With A Long Name.mp3"};

class EachPoint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(points_.installed()) << "the DLL or its kernel32 imports not found";
        picture_ = pictures_.write("cover.jpg", pictureBytes_);
        embedded_ = embeddedMp3(original_, pictureBytes_);
    }

    void startOver(const std::string& song) {
        for (const auto& entry : fs::directory_iterator(work_.path())) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            fs::remove(entry.path());
        }
        test::writeFile(work_.file(song), original_);
    }

    // The program for a row, working on `mp3`.
    Program programFor(Other other, const std::string& mp3) {
        Program p;
        const std::string away = mp3 + ".old";
        const std::string next = mp3 + ".tmp";
        // A reader keeps the song open until the call has returned.
        const auto openReader = [this, mp3](DWORD share) {
            return [this, mp3, share] {
                HANDLE h = CreateFileW(wide(mp3).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
                if (h == INVALID_HANDLE_VALUE) return false;
                readers_.push_back(h);
                return true;
            };
        };
        switch (other) {
            case Other::RenameAway:
                p.steps = {[=] { return MoveFileExW(wide(mp3).c_str(), wide(away).c_str(), 0) != 0; },
                           [=, this] { return writeNew(mp3, theirs_); }};
                break;
            case Other::ReplaceFile:
                test::writeFile(next, theirs_);
                p.steps = {[=] {
                    return ReplaceFileW(wide(mp3).c_str(), wide(next).c_str(), nullptr, 0, nullptr, nullptr) != 0;
                }};
                break;
            case Other::MoveOver:
                test::writeFile(next, theirs_);
                p.steps = {[=] {
                    return MoveFileExW(wide(next).c_str(), wide(mp3).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
                }};
                break;
            case Other::DeleteAndNew:
                p.steps = {[=] { return DeleteFileW(wide(mp3).c_str()) != 0; }, [=, this] { return writeNew(mp3, theirs_); }};
                break;
            case Other::WriteInPlace: p.steps = {[=, this] { return writeInPlace(mp3, theirs_); }}; break;
            case Other::ReaderSharingWrite: p.steps = {openReader(FILE_SHARE_READ | FILE_SHARE_WRITE)}; break;
            case Other::ReaderSharingRead: p.steps = {openReader(FILE_SHARE_READ)}; break;
        }
        return p;
    }

    // Every point of a call on `song` for `other`; `check` tells what is
    // wrong with each ending, if anything. Failures are gathered per row.
    struct Ending {
        int point;
        std::string function;  // the DLL's call the program came before
        Answer answer;
        bool duringTheCall;  // done before the call returned
        bool afterOurSong;   // done when the path already held the call's song
    };
    void sweep(Other other, const std::string& song, const std::function<std::string(const Ending&)>& check) {
        const std::string mp3 = work_.file(song);
        startOver(song);
        ASSERT_TRUE(points_.call(mp3, picture_, [](int, const char*) {}).result);
        const int points = points_.lastCount();
        ASSERT_GT(points, 3) << "no writes seen";
        std::vector<std::string> problems;
        for (int n = 1; n <= points + 1; ++n) {
            startOver(song);
            Program program = programFor(other, mp3);
            Ending ending{n, "after the return", {}, false, false};
            const auto attempt = [&] {
                if (program.steps.size() - program.done == 1) {
                    ending.afterOurSong = contentOf(mp3) == embedded_;
                }
                return program.tryOn();
            };
            ending.answer = points_.call(mp3, picture_, [&](int point, const char* function) {
                if (point < n || program.finished()) return;
                if (point == n) ending.function = function;
                ending.duringTheCall = attempt();
            });
            for (int i = 0; i < 200 && !program.finished(); ++i) {
                if (!attempt()) Sleep(1);
            }
            ASSERT_TRUE(program.finished()) << "point " << n << ": the other program never got its way";
            std::string problem = check(ending);
            for (HANDLE h : readers_) CloseHandle(h);
            readers_.clear();
            for (const std::string& name : test::entriesOf(work_.path())) {
                if (leftByACall(name)) problem += name + " left beside the song; ";
            }
            if (!problem.empty()) {
                problems.push_back("point " + std::to_string(n) + " (before " + ending.function + "), " +
                                   (ending.answer.result ? "true" : "false, code " + std::to_string(ending.answer.code)) +
                                   ": " + problem);
            }
        }
        std::string listed;
        for (const std::string& line : problems) listed += "\n  " + line;
        EXPECT_TRUE(problems.empty()) << problems.size() << " of " << points + 1 << " points:" << listed;
    }

    Points points_;
    test::TempDir work_;
    test::TempDir pictures_;  // apart, so that the song's folder holds only what the call leaves
    ByteVector original_ = taggedMp3(200 * 1024);
    ByteVector pictureBytes_ = test::patternBytes(30 * 1024, 4);
    ByteVector theirs_ = test::concat({test::tag(3, test::frame23("TIT2", test::bytes("\x00Theirs")), 64),
                                       test::fakeAudio(90 * 1024 + 5)});
    ByteVector embedded_;
    std::string picture_;
    std::vector<HANDLE> readers_;
};

TEST_F(EachPoint, AnotherProgramsSaveIsNeverLost) {
    for (const char* song : kSongs) {
        for (const Row& row : kSaves) {
            SCOPED_TRACE(std::string(row.name) + ", " + song);
            const std::string mp3 = work_.file(song);
            sweep(row.other, song, [&](const Ending& e) {
                std::string problem;
                if (contentOf(mp3) != theirs_) problem += "the save was lost; ";
                if (e.duringTheCall && !e.afterOurSong && e.answer.result) problem += "true over the save; ";
                if (!e.answer.result && e.answer.code != ERROR_RETRY && e.answer.code != ERROR_SHARING_VIOLATION) {
                    problem += "an unexpected code; ";
                }
                if (row.other == Other::RenameAway && !e.answer.result && contentOf(mp3 + ".old") != original_) {
                    problem += "the song renamed away was changed; ";
                }
                return problem;
            });
        }
    }
}

// A reader without delete sharing keeps the song from being replaced; one
// that shares no writing keeps it from being rewritten in place too (false,
// ERROR_SHARING_VIOLATION: the song is held, not changed). Either way the
// song is the old one or the new one, whole, and nothing stays beside it: no
// new file of ours, no temporary file of a ReplaceFileW.
TEST_F(EachPoint, AReaderLeavesTheSongWholeAndNothingBeside) {
    for (const char* song : kSongs) {
        for (const Row& row : kReaders) {
            SCOPED_TRACE(std::string(row.name) + ", " + song);
            const std::string mp3 = work_.file(song);
            sweep(row.other, song, [&](const Ending& e) {
                std::string problem;
                const std::optional<ByteVector> now = contentOf(mp3);
                if (!now) {
                    problem += "no song at the path; ";
                } else if (*now != (e.answer.result ? embedded_ : original_)) {
                    problem += e.answer.result ? "true without the new song; " : "false with the song changed; ";
                }
                // Sharing writing, it keeps nothing from the rewrite in place.
                if (row.other == Other::ReaderSharingWrite && !e.answer.result) problem += "false; ";
                if (row.other == Other::ReaderSharingRead && !e.answer.result &&
                    e.answer.code != ERROR_SHARING_VIOLATION) {
                    problem += "not ERROR_SHARING_VIOLATION; ";
                }
                return problem;
            });
        }
    }
}

}  // namespace
}  // namespace zaver::faults
