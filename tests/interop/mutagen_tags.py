"""Covers embedded into MP3s whose tags mutagen wrote, in versions 2.3 and 2.4."""

import shutil

from mutagen.id3 import APIC, COMM, ID3, PRIV, TALB, TCOM, TDRC, TIPL, TIT2, TMCL, TPE1, TPE2, TXXX, USLT

from mutagen.apev2 import APEv2

import harness
import tag_forms

suite = harness.Suite("mutagen")
folder = suite.folder("mutagen")
wav = harness.make_wav(f"{folder}/tone.wav", channels=2)
plain = harness.lame(wav, f"{folder}/plain.mp3", "-b", "96")

UTF8, UTF16, LATIN1 = 3, 1, 0


def text_frames():
    return [
        TIT2(encoding=LATIN1, text="Caf\xe9 au lait"),
        TPE1(encoding=UTF16, text="\u00c4rtist \u2603"),
        TALB(encoding=UTF8, text="Alb\u00fcm \u6f22\u5b57"),
        COMM(encoding=UTF16, lang="eng", desc="note", text="a comment \u2603"),
        TXXX(encoding=UTF8, desc="CATALOG", text="v\u00e4lue 42"),
        USLT(encoding=UTF16, lang="deu", desc="", text="la la\nl\u00e4 \u2603"),
        PRIV(owner="org.example.interop", data=bytes(range(16))),
        TDRC(encoding=LATIN1, text="2021-05-06"),
        # Two values: NUL-separated in 2.4, joined with "/" by mutagen in 2.3.
        TCOM(encoding=UTF16, text=["Ann", "Bob"]),
        # Several artists in UTF-8, as the taggers that write 2.4 write them.
        TPE2(encoding=UTF8, text=["\u00c5sa", "Bj\u00f6rn \u2603", "Cleo"]),
    ]


def credits():
    # Role and name pairs; mutagen writes them as one IPLS in 2.3.
    return [
        TIPL(encoding=UTF8, people=[["producer", "Dave Usher"], ["mix", "J\u00f6rg"]]),
        TMCL(encoding=LATIN1, people=[["guitar", "Ann"], ["drums", "Bob"], ["bass", "D\u00e9e"]]),
    ]


def pictures(kind):
    jpeg = harness.read_bytes(suite.pictures["other.jpg"])
    png = harness.read_bytes(suite.pictures["other.png"])
    if kind in ("none", "credits"):
        return []
    if kind == "front":
        return [APIC(encoding=LATIN1, mime="image/jpeg", type=3, desc="", data=jpeg)]
    # A back cover with a UTF-16 description, then a front cover; the
    # embed gives the first an empty description, which the second may share.
    front_description = "" if kind == "back-then-untitled-front" else "front"
    return [APIC(encoding=UTF16, mime="image/jpeg", type=4, desc="R\u00fcckseite", data=jpeg),
            APIC(encoding=LATIN1, mime="image/png", type=3, desc=front_description, data=png)]


def make_input(name, version, kind, padding):
    path = f"{folder}/{name}.mp3"
    shutil.copy(plain, path)
    if kind == "tags-at-end":
        # Behind the audio: an APEv2 tag, then an ID3v1 tag; both are audio to the embed.
        ape = APEv2()
        ape["Title"] = "APE t\u00eftle"
        ape["Catalog"] = "APE-7"
        ape.save(path)
    tag = ID3()
    for frame in text_frames() + pictures(kind) + (credits() if kind == "credits" else []):
        tag.add(frame)
    tag.save(path, v2_version=version, padding=lambda info: padding, v1=2 if kind == "tags-at-end" else 0)
    if kind == "tags-at-end":
        data = harness.read_bytes(path)
        assert data[-128:][:3] == b"TAG" and data[-160:-128][:8] == b"APETAGEX"
    if kind.startswith("back-then-"):
        # mutagen orders frames by its own rule; put the back cover first.
        raw = harness.RawTag(harness.read_bytes(path))
        apics = [i for i, f in enumerate(raw.frames) if f[0] == b"APIC"]
        back = next(i for i in apics if b"image/jpeg" in raw.frames[i][2][:16])
        others = [i for i in range(len(raw.frames)) if i != back]
        first_apic = min(apics)
        order = others[:others.index(first_apic)] + [back] + others[others.index(first_apic):]
        harness.reorder_frames(path, order)
        assert harness.RawTag(harness.read_bytes(path)).frames[first_apic][2][1:11] == b"image/jpeg"
    return path


def show(findings):
    for line in findings:
        print("   ", line)


def embed_case(name, version, kind, padding, picture, expected, form=None, readers_undo_it=True):
    mp3 = make_input(name, version, kind, padding)
    reference = None
    if form and readers_undo_it:
        # Every reader gives the values as written, before and after.
        reference = f"{folder}/{name}.as-written.mp3"
        shutil.copy(mp3, reference)
    if form:
        harness.write_bytes(mp3, form(harness.read_bytes(mp3)))
    findings = harness.embed_and_compare(suite.library.embed, mp3, suite.pictures[picture], reference)
    show(findings)
    harness.assert_findings(findings, expected)


# A 2.4 tag's TDRC is carried into the 2.3 tag as it stands (2.3 has no such
# frame), with the year and the day in TYER and TDAT behind it. mutagen shows
# the two new frames; exiftool warns about TDRC and files it under no group,
# and shows the year and the day; eyeD3 shows the year.
TDRC_IN_V23 = [
    "mutagen TDAT: TDAT(encoding=<Encoding.LATIN1: 0>, text=['0605']) (expected None)",
    "mutagen TYER: TYER(encoding=<Encoding.LATIN1: 0>, text=['2021']) (expected None)",
    "exiftool lost: [ID3v2] RecordingTime: 2021:05:06",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TDRC' is not valid for this ID3 version",
    "exiftool gained: [] RecordingTime: 2021:05:06",
    "exiftool gained: [ID3v2] Year: 2021",
    "exiftool gained: [ID3v2] Date: 0605",
    "eyeD3 lost: recording date: 2021-05-06",
    "eyeD3 gained: recording date: 2021",
]
# TCOM's two values and TPE2's three, NUL-separated in 2.4, joined with "/"
# in 2.3 as mutagen joins them: ffprobe, which showed the first only, and
# eyeD3, which showed the NULs (and the second byte order mark), show all.
JOINED_V24 = [
    "mutagen TCOM: TCOM(encoding=<Encoding.UTF16: 1>, text=['Ann/Bob']) "
    "(expected TCOM(encoding=<Encoding.UTF16: 1>, text=['Ann', 'Bob']))",
    "ffprobe tag composer: 'Ann/Bob' (before 'Ann')",
    "eyeD3 lost: composer: Ann\x00\ufeffBob",
    "eyeD3 gained: composer: Ann/Bob",
    "mutagen TPE2: TPE2(encoding=<Encoding.UTF16: 1>, text=['\u00c5sa/Bj\u00f6rn \u2603/Cleo']) "
    "(expected TPE2(encoding=<Encoding.UTF8: 3>, text=['\u00c5sa', 'Bj\u00f6rn \u2603', 'Cleo']))",
    "ffprobe tag album_artist: '\u00c5sa/Bj\u00f6rn \u2603/Cleo' (before '\u00c5sa')",
    "eyeD3 lost: album artist: \u00c5sa\x00Bj\u00f6rn \u2603\x00Cleo",
    "eyeD3 gained: album artist: \u00c5sa/Bj\u00f6rn \u2603/Cleo",
]
# Grouped, TCOM and TPE2 are none that mutagen or ffprobe reads, before or after.
JOINED_V24_GROUPED = [line for line in JOINED_V24 if line.startswith("eyeD3")]
# exiftool doubts the last frame size of a 2.4 tag that mutagen wrote with no
# padding (audio follows at once); the rewritten tag has padding and no doubt.
UNPADDED_V24 = ["exiftool lost: [ExifTool] Warning: Invalid ID3 frame size"]
# TIPL and TMCL kept under their ids, their pairs never joined: mutagen
# reads the same pairs, ffprobe and eyeD3 the same as before; exiftool warns
# about both, as about TDRC, and files their values under no group.
CREDITS_IN_V23 = [
    "exiftool lost: [ID3v2] InvolvedPeople: producer/Dave Usher/mix/J\u00f6rg",
    "exiftool lost: [ID3v2] MusicianCredits: guitar/Ann/drums/Bob/bass/D\u00e9e",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TIPL' is not valid for this ID3 version",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TMCL' is not valid for this ID3 version",
    "exiftool gained: [] InvolvedPeople: producer/Dave Usher/mix/J\u00f6rg",
    "exiftool gained: [] MusicianCredits: guitar/Ann/drums/Bob/bass/D\u00e9e",
]
CASES = [
    # name, version, pictures already there, padding, cover, expected findings
    ("v23 no picture", 3, "none", 1024, "cover.png", []),
    ("v23 front cover, large padding", 3, "front", 65536, "cover.jpg", []),
    ("v23 back before front", 3, "back-then-front", 100, "cover.png", []),
    ("v24 no picture", 4, "none", 1024, "cover.jpg", TDRC_IN_V23 + JOINED_V24),
    ("v24 front cover, large padding", 4, "front", 65536, "cover.png", TDRC_IN_V23 + JOINED_V24),
    # The untitled front cover, not the back cover before it, gives way.
    ("v24 back before untitled front, no padding", 4, "back-then-untitled-front", 0, "cover.jpg",
     TDRC_IN_V23 + JOINED_V24 + UNPADDED_V24),
    ("v23 with APEv2 and ID3v1 behind the audio", 3, "tags-at-end", 1024, "cover.png", []),
    # mutagen reads the credits as the same pairs after the embed.
    ("v23 credits", 3, "credits", 1024, "cover.jpg", []),
    ("v24 credits", 4, "credits", 1024, "cover.png", TDRC_IN_V23 + JOINED_V24 + CREDITS_IN_V23),
]

PRIV_DATA = bytes(range(16))
GROUPED_PRIV = [
    f"mutagen PRIV:\x11org.example.interop:{PRIV_DATA.decode('latin-1')}: PRIV(owner='\\x11org.example.interop', "
    f"data={PRIV_DATA!r}) (expected None)",
    f"mutagen PRIV:$org.example.interop:{PRIV_DATA.decode('latin-1')}: None (expected PRIV(owner='$org.example.interop', "
    f"data={PRIV_DATA!r}))",
    "ffprobe tag id3v2_priv.\x11org.example.interop: " + repr("".join(f"\\x{b:02x}" for b in PRIV_DATA))
    + " (before None)",
    "ffprobe tag id3v2_priv.$org.example.interop: None (before "
    + repr("".join(f"\\x{b:02x}" for b in PRIV_DATA)) + ")",
]

# mutagen writes neither unsynchronisation nor 2.4 frame flags: its tags are
# given them afterwards, byte for byte as the format lays them out.
FORM_CASES = [
    ("v23 unsynchronised as a whole", 3, "back-then-front", 1024, "cover.jpg", [],
     tag_forms.unsynchronised_as_a_whole),
    ("v24 frames unsynchronised, with data length indicators", 4, "front", 1024, "cover.png",
     TDRC_IN_V23 + JOINED_V24,
     lambda data: tag_forms.with_frame_flags(data, tag_forms.UNSYNCHRONISATION | tag_forms.DATA_LENGTH)),
    ("v24 unsynchronised tag", 4, "back-then-front", 512, "cover.jpg", TDRC_IN_V23 + JOINED_V24,
     lambda data: tag_forms.with_frame_flags(data, 0, tag_unsynchronised=True)),
    # Neither mutagen nor ffprobe undoes grouping: each shows a grouped PRIV
    # frame's owner with a stray byte in front, in 2.4 the data length's
    # last, in 2.3 the group id. Their other values are read the same as
    # from the tag before the embed.
    # ffprobe does not read the grouped TDRC either, but the TYER and TDAT
    # that the embed puts behind it.
    ("v24 grouped frames with data length indicators", 4, "front", 1024, "cover.png",
     TDRC_IN_V23 + JOINED_V24_GROUPED + GROUPED_PRIV + ["ffprobe tag date: '2021-05-06' (before None)"],
     lambda data: tag_forms.with_frame_flags(data, tag_forms.GROUPING | tag_forms.DATA_LENGTH), False),
]

# A footer, which mutagen does not write: it goes with the tag it ends.
FORM_CASES.append(("v24 with a footer", 4, "front", 0, "cover.jpg", TDRC_IN_V23 + JOINED_V24 + UNPADDED_V24,
                   tag_forms.with_footer))


def footer_leaves_nothing_for_ffprobe_to_doubt():
    # A footer left in front of the audio makes ffprobe doubt the file is an MP3.
    mp3 = make_input("v24_footer_probe", 4, "none", 0)
    harness.write_bytes(mp3, tag_forms.with_footer(harness.read_bytes(mp3)))
    assert suite.library.embed(mp3, suite.pictures["cover.jpg"])
    warnings = harness.run(["ffprobe", "-v", "warning", mp3]).stderr.decode()
    assert "low score" not in warnings, warnings


suite.case("v24 footer: ffprobe has no doubt afterwards", footer_leaves_nothing_for_ffprobe_to_doubt)

for name, version, kind, padding, picture, expected, *form in CASES + FORM_CASES:
    suite.case(name, embed_case, name.replace(" ", "_").replace(",", ""), version, kind, padding, picture, expected,
               *form)

suite.finish()
