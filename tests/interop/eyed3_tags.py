"""Covers embedded into MP3s whose tags eyeD3 wrote."""

import shutil

import eyed3 as eyed3_api
from eyed3.id3.frames import FrameHeader

import harness
import tag_forms

suite = harness.Suite("eyed3")
folder = suite.folder("eyed3")
wav = harness.make_wav(f"{folder}/tone.wav", channels=2)
plain = harness.lame(wav, f"{folder}/plain.mp3", "-b", "128")
lyrics = f"{folder}/lyrics.txt"
harness.write_bytes(lyrics, "first line\nzweite Zeile \u00e4\u00f6\u00fc\n".encode())


def eyed3(path, *options):
    harness.run(["eyeD3", "--no-color", "--no-config", "-Q", *options, path])


def texts(encoding):
    beyond_latin1 = "" if encoding == "latin1" else " \u2603"
    return ["--encoding", encoding, "-a", "\u00c4rtist", "-A", f"Alb\u00fcm{beyond_latin1}", "-t", "T\u00eftle",
            "-n", "3", "-G", "Jazz", "--add-comment", "a comment \u00e9:note:eng",
            "--add-lyrics", f"{lyrics}::eng", "--user-text-frame", "CATALOG:XY-42",
            "--publisher", "Label \u00df"]


def v24_front_cover(path):
    eyed3(path, "--to-v2.4", *texts("utf8"), "--recording-date", "2019-03-04",
          "--add-image", f"{suite.pictures['other.jpg']}:FRONT_COVER:vorne \u00e4")


def v23_back_then_front(path):
    eyed3(path, "--to-v2.3", *texts("utf16"), "-Y", "2018",
          "--add-image", f"{suite.pictures['other.jpg']}:BACK_COVER:back",
          "--add-image", f"{suite.pictures['other.png']}:FRONT_COVER:front")


def v24_frame_flags(path):
    """eyeD3's own 2.4 frame flags: a data length indicator on every frame,
    grouping on some, the group id before it."""
    v24_front_cover(path)
    audio = eyed3_api.load(path)
    for frame_set in audio.tag.frame_set.values():
        for frame in frame_set:
            frame.header = FrameHeader(frame.id, (2, 4, 0))
            frame.header.data_length_indicator = True
            if frame.id in (b"TPUB", b"TXXX", b"APIC"):
                frame.header.grouped = True
                frame.group_id = 0x21
    audio.tag.save(version=(2, 4, 0))
    flags = {f[0]: f[1] for f in harness.RawTag(harness.read_bytes(path)).frames}
    assert flags[b"TPE1"] == b"\0\x01" and flags[b"TPUB"] == b"\0\x41", f"eyeD3 wrote flags {flags}"


def v23_with_v1(path):
    eyed3(path, "-1", "-a", "v1 artist", "-t", "v1 title")
    eyed3(path, "--to-v2.3", *texts("latin1"))


# eyeD3 writes a 2.4 date as TDRC; carried into the 2.3 tag with TYER and
# TDAT behind it, eyeD3 itself lists the year, exiftool the year and the day
# (and warns about TDRC).
TDRC_IN_V23 = [
    "mutagen TDAT: TDAT(encoding=<Encoding.LATIN1: 0>, text=['0403']) (expected None)",
    "mutagen TYER: TYER(encoding=<Encoding.LATIN1: 0>, text=['2019']) (expected None)",
    "exiftool lost: [ID3v2] RecordingTime: 2019:03:04",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TDRC' is not valid for this ID3 version",
    "exiftool gained: [] RecordingTime: 2019:03:04",
    "exiftool gained: [ID3v2] Year: 2019",
    "exiftool gained: [ID3v2] Date: 0403",
    "eyeD3 lost: recording date: 2019-03-04",
    "eyeD3 gained: recording date: 2019",
]

CASES = [
    ("v2.4 UTF-8 texts, front cover", v24_front_cover, "cover.png", TDRC_IN_V23),
    ("v2.3 UTF-16 texts, back cover before front", v23_back_then_front, "cover.jpg", []),
    ("v2.3 Latin-1 texts and an ID3v1 tag", v23_with_v1, "cover.png", []),
    # exiftool doubts the length of eyeD3's grouped 2.4 picture, which the
    # embed replaces.
    ("v2.4 frames with data length indicators and grouping", v24_frame_flags, "cover.jpg",
     TDRC_IN_V23 + ["exiftool lost: [ExifTool] Warning: Wrong length for APIC frame"]),
    # eyeD3 writes no unsynchronisation: its tag gets it afterwards, and every
    # reader must show the values eyeD3 wrote.
    ("v2.3 unsynchronised as a whole", v23_back_then_front, "cover.png", [], tag_forms.unsynchronised_as_a_whole),
]


def embed_case(name, tag, picture, expected, form=None):
    mp3 = f"{folder}/{name}.mp3".replace(" ", "_").replace(",", "")
    shutil.copy(plain, mp3)
    tag(mp3)
    raw = harness.RawTag(harness.read_bytes(mp3))
    if tag is v23_back_then_front:
        first = raw.frames[raw.first_index(b"APIC")][2]
        assert first[1:11] == b"image/jpeg" and first[12] == 4, "eyeD3 wrote the front cover first"
    reference = None
    if form:
        reference = mp3.replace(".mp3", ".as-written.mp3")
        shutil.copy(mp3, reference)
        harness.write_bytes(mp3, form(harness.read_bytes(mp3)))
    findings = harness.embed_and_compare(suite.library.embed, mp3, suite.pictures[picture], reference)
    for line in findings:
        print("   ", line)
    harness.assert_findings(findings, expected)


for case in CASES:
    suite.case(case[0], embed_case, *case)

suite.finish()
