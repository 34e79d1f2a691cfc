"""Covers embedded into MP3s whose 2.4 tags (written by mutagen) hold dates
of every precision: in the 2.3 tag the date stays in TDRC (TDOR) and gets
TYER, TDAT and TIME (TORY) behind it, where readers of 2.3 look."""

import shutil

from mutagen.id3 import ID3, TDOR, TDRC, TIT2

import harness

suite = harness.Suite("dates")
folder = suite.folder("dates")
wav = harness.make_wav(f"{folder}/tone.wav", channels=2)
plain = harness.lame(wav, f"{folder}/plain.mp3", "-b", "96")

UTF8, LATIN1 = 3, 0


def make(name, frames):
    path = f"{folder}/{name}.mp3".replace(" ", "_").replace(",", "")
    shutil.copy(plain, path)
    tag = ID3()
    tag.add(TIT2(encoding=LATIN1, text="Song"))
    for frame in frames:
        tag.add(frame)
    tag.save(path, v2_version=4)
    return path


# exiftool warns about the 2.4 frames in a 2.3 tag and files them under no group.
def exiftool_2_4(frame_id, tag_name, value):
    return [f"exiftool lost: [ID3v2] {tag_name}: {value}",
            f"exiftool gained: [ExifTool] Warning: [minor] Frame '{frame_id}' is not valid for this ID3 version",
            f"exiftool gained: [] {tag_name}: {value}"]


def mutagen_new(frame_id, text):
    return f"mutagen {frame_id}: {frame_id}(encoding=<Encoding.LATIN1: 0>, text=['{text}']) (expected None)"


CASES = [
    # name, frames, cover, expected findings
    ("year only", [TDRC(encoding=LATIN1, text="2004")], "cover.png",
     [mutagen_new("TYER", "2004"), "exiftool gained: [ID3v2] Year: 2004"]
     + exiftool_2_4("TDRC", "RecordingTime", "2004")),
    ("date and time, UTF-8, and an original release date",
     [TDRC(encoding=UTF8, text="2004-05-06T07:08"), TDOR(encoding=UTF8, text="1990-01-02")], "cover.jpg",
     [mutagen_new("TYER", "2004"), mutagen_new("TDAT", "0605"), mutagen_new("TIME", "0708"),
      mutagen_new("TORY", "1990"), "exiftool gained: [ID3v2] Year: 2004", "exiftool gained: [ID3v2] Date: 0605",
      "exiftool gained: [ID3v2] Time: 0708", "exiftool gained: [ID3v2] OriginalReleaseYear: 1990"]
     + exiftool_2_4("TDRC", "RecordingTime", "2004:05:06 07:08")
     + exiftool_2_4("TDOR", "OriginalReleaseTime", "1990:01:02")
     # ffprobe reads the date and time from TDRC's companions now; eyeD3 of
     # a 2.3 tag shows the years only, TORY's twice.
     + ["ffprobe tag TORY: '1990' (before None)", "ffprobe tag date: '2004-05-06 07:08' (before '2004-05-06T07:08')",
        "eyeD3 lost: original release date: 1990-01-02", "eyeD3 lost: recording date: 2004-05-06T07:08",
        "eyeD3 gained: release date: 1990", "eyeD3 gained: original release date: 1990",
        "eyeD3 gained: recording date: 2004"]),
    # No reader shows this one, before or after.
    ("not a timestamp: nothing added", [TDRC(encoding=LATIN1, text="Spring 2004")], "cover.png", []),
]


def embed_case(name, frames, cover, expected):
    mp3 = make(name, frames)
    findings = harness.embed_and_compare(suite.library.embed, mp3, suite.pictures[cover])
    for line in findings:
        print("   ", line)
    harness.assert_findings(findings, expected)


for case in CASES:
    suite.case(case[0], embed_case, *case)

suite.finish()
