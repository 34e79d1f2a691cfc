"""Covers embedded into MP3s with ID3v2.2 tags, made here byte by byte from
the 2.2 standard (no tool at hand writes 2.2), as iTunes and other taggers
of that time wrote them: every reader must show the same titles, artists,
comments, lyrics, dates and pictures afterwards, and the new front cover."""

import shutil

import harness
import tag_forms

suite = harness.Suite("version22")
folder = suite.folder("version22")
wav = harness.make_wav(f"{folder}/tone.wav", channels=2)
plain = harness.lame(wav, f"{folder}/plain.mp3", "-b", "128")


def frame(frame_id, payload):
    return frame_id.encode() + len(payload).to_bytes(3, "big") + payload


def latin1(text):
    return b"\0" + text.encode("latin-1")


def utf16(text):
    return b"\x01" + text.encode("utf-16")  # with its byte order mark


def picture(name, image_format, picture_type, description):
    return frame("PIC", b"\0" + image_format + bytes([picture_type]) + description + b"\0"
                 + harness.read_bytes(suite.pictures[name]))


def texts(encode):
    return [
        frame("TT2", encode("T\u00eftle 2.2")),
        frame("TP1", encode("\u00c4rtist")),
        frame("TP2", encode("Album Artist")),
        frame("TAL", encode("Alb\u00fcm")),
        frame("TYE", encode("1999")),
        frame("TDA", encode("2412")),
        frame("TRK", encode("3/12")),
        frame("TPA", encode("1/2")),
        frame("TCO", encode("(8)Jazz")),
        frame("TCM", encode("Composer")),
        frame("TEN", encode("iTunes v7.6")),
        frame("TCP", encode("1")),
        frame("TS2", encode("Artist, Album")),
        frame("TSA", encode("Album, The")),
        frame("TSP", encode("Artist, The")),
        frame("TST", encode("Title, The")),
        frame("COM", encode("X")[:1] + b"eng" + encode("note")[1:] + (b"\0\0" if encode is utf16 else b"\0")
              + encode("a comment")[1:]),
        frame("ULT", encode("X")[:1] + b"eng" + (b"\xff\xfe\0\0" if encode is utf16 else b"\0")
              + encode("la la\nl\u00e4")[1:]),
        frame("TXX", encode("X")[:1] + encode("CATALOG")[1:] + (b"\0\0" if encode is utf16 else b"\0")
              + encode("XY-42")[1:]),
    ]


def pictures():
    # A front cover in PNG, then a back cover in JPEG: the first gets the new cover.
    return [picture("other.png", b"PNG", 3, b"front"), picture("other.jpg", b"JPG", 4, b"back")]


def make(path, frames, flags=0, padding=256):
    body = b"".join(frames) + b"\0" * padding
    if flags & 0x80:
        body = tag_forms.unsynchronise(body)
    shutil.copy(plain, path)
    harness.write_bytes(path, b"ID3\x02\x00" + bytes([flags]) + harness.to_synchsafe(len(body)) + body
                        + harness.read_bytes(plain))
    return path


CRM = frame("CRM", b"owner\0" + bytes(range(6)))

# Not taken over: the 2.2 tag stays whole behind the new one, where only
# ffprobe, which reads one tag after another, still finds its values.
LOST_BEHIND = [
    "exiftool lost: [ID3v2] Title: T\u00eftle 2.2",
    "eyeD3 lost: title: T\u00eftle 2.2",
]

# ffprobe shows some 2.2 ids under their own names; their 2.3 ids it knows.
FFPROBE_NAMES = [
    "ffprobe tag TCM: None (before 'Composer')",
    "ffprobe tag TPA: None (before '1/2')",
    "ffprobe tag TS2: None (before 'Artist, Album')",
    "ffprobe tag TSA: None (before 'Album, The')",
    "ffprobe tag TSO2: 'Artist, Album' (before None)",
    "ffprobe tag TSP: None (before 'Artist, The')",
    "ffprobe tag TST: None (before 'Title, The')",
    "ffprobe tag album-sort: 'Album, The' (before None)",
    "ffprobe tag artist-sort: 'Artist, The' (before None)",
    "ffprobe tag composer: 'Composer' (before None)",
    "ffprobe tag disc: '1/2' (before None)",
    "ffprobe tag lyrics-eng: 'la la\\nl\u00e4' (before None)",
    "ffprobe tag title-sort: 'Title, The' (before None)",
]
# The sort orders that taggers wrote as TSA, TSP and TST have only 2.4 ids;
# exiftool warns about them in a 2.3 tag and files them under no group.
EXIFTOOL_SORT_ORDERS = [
    "exiftool lost: [ID3v2] AlbumSortOrder: Album, The",
    "exiftool lost: [ID3v2] PerformerSortOrder: Artist, The",
    "exiftool lost: [ID3v2] TitleSortOrder: Title, The",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TSOA' is not valid for this ID3 version",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TSOP' is not valid for this ID3 version",
    "exiftool gained: [ExifTool] Warning: [minor] Frame 'TSOT' is not valid for this ID3 version",
    "exiftool gained: [] AlbumSortOrder: Album, The",
    "exiftool gained: [] PerformerSortOrder: Artist, The",
    "exiftool gained: [] TitleSortOrder: Title, The",
]
# eyeD3 shows no date of a 2.2 tag; of the 2.3 one it shows TYER and TDAT.
EYED3_DATE = ["eyeD3 gained: recording date: 1999-12-24"]
TAKEN_OVER = FFPROBE_NAMES + EXIFTOOL_SORT_ORDERS + EYED3_DATE


def back_cover_findings(cover):
    """mutagen and eyeD3 show a 2.2 picture's format ("JPG") as its MIME
    type; after the embed, the back cover's 2.3 MIME type."""
    back = harness.read_bytes(suite.pictures["other.jpg"])
    front = len(harness.read_bytes(suite.pictures[cover]))
    return [
        "mutagen APIC:back: APIC(encoding=<Encoding.LATIN1: 0>, mime='image/jpeg', type=<PictureType.COVER_BACK: 4>, "
        f"desc='back', data={harness.describe_bytes(back)}) (expected APIC(encoding=<Encoding.LATIN1: 0>, mime='JPG', "
        f"type=<PictureType.COVER_BACK: 4>, desc='back', data={harness.describe_bytes(back)}))",
        "eyeD3 images: " + repr([
            f"FRONT_COVER Image: [Size: {front} bytes] [Type: {harness.mime_for(suite.pictures[cover])}] Description: ",
            f"BACK_COVER Image: [Size: {len(back)} bytes] [Type: image/jpeg] Description: back"]),
    ]


# ffprobe does not undo a 2.2 tag's unsynchronisation: it read a cut title
# and nothing else; after the embed it reads every value.
FFPROBE_UNSYNCHRONISED = [
    "ffprobe tag CATALOG: 'XY-42' (before None)",
    "ffprobe tag TSO2: 'Artist, Album' (before None)",
    "ffprobe tag album: 'Alb\u00fcm' (before None)",
    "ffprobe tag album-sort: 'Album, The' (before None)",
    "ffprobe tag album_artist: 'Album Artist' (before None)",
    "ffprobe tag artist: '\u00c4rtist' (before None)",
    "ffprobe tag artist-sort: 'Artist, The' (before None)",
    "ffprobe tag compilation: '1' (before None)",
    "ffprobe tag composer: 'Composer' (before None)",
    "ffprobe tag date: '1999-12-24' (before None)",
    "ffprobe tag disc: '1/2' (before None)",
    "ffprobe tag encoded_by: 'iTunes v7.6' (before None)",
    "ffprobe tag genre: 'Jazz' (before None)",
    "ffprobe tag lyrics-eng: 'la la\\nl\u00e4' (before None)",
    "ffprobe tag note: 'a comment' (before None)",
    "ffprobe tag title: 'T\u00eftle 2.2' (before 'T\u00eftle 2.')",
    "ffprobe tag title-sort: 'Title, The' (before None)",
    "ffprobe tag track: '3/12' (before None)",
]

CASES = [
    # name, frames, tag flags, cover, expected findings
    ("Latin-1 texts, front and back covers", texts(latin1) + pictures(), 0, "cover.jpg",
     TAKEN_OVER + back_cover_findings("cover.jpg")),
    ("UTF-16 texts, front and back covers", texts(utf16) + pictures(), 0, "cover.png",
     TAKEN_OVER + back_cover_findings("cover.png")),
    ("unsynchronised as a whole", texts(utf16) + pictures(), 0x80, "cover.jpg",
     FFPROBE_UNSYNCHRONISED + EXIFTOOL_SORT_ORDERS + EYED3_DATE + back_cover_findings("cover.jpg")
     + ["ffprobe pictures: [('mjpeg', {'comment': 'Cover (front)'}), "
        "('mjpeg', {'title': 'back', 'comment': 'Cover (back)'})]"]),
    ("no picture", texts(latin1), 0, "cover.png", TAKEN_OVER),
    # The back cover stays, behind the new front cover.
    ("a back cover only", texts(latin1) + pictures()[1:], 0, "cover.png", TAKEN_OVER + back_cover_findings("cover.png")),
]


def embed_case(name, frames, flags, cover, expected):
    mp3 = make(f"{folder}/{name}.mp3".replace(" ", "_").replace(",", ""), frames, flags)
    assert tag_forms.taken_over(harness.read_bytes(mp3)) is not None
    findings = harness.embed_and_compare(suite.library.embed, mp3, suite.pictures[cover])
    for line in findings:
        print("   ", line)
    harness.assert_findings(findings, expected)


def not_taken_over_case():
    mp3 = make(f"{folder}/encrypted_meta_frame.mp3", texts(latin1) + [CRM] + pictures())
    assert tag_forms.taken_over(harness.read_bytes(mp3)) is None
    findings = harness.embed_and_compare(suite.library.embed, mp3, suite.pictures["cover.png"])
    for line in findings:
        print("   ", line)
    # Every title, picture and date of the old tag is gone from view but for ffprobe.
    assert all(f.startswith(("mutagen", "exiftool lost", "eyeD3 lost", "exiftool pictures", "eyeD3 images",
                             "ffprobe pictures"))
               for f in findings), findings
    for line in LOST_BEHIND:
        assert line in findings, line


for case in CASES:
    suite.case(case[0], embed_case, *case)
suite.case("an encrypted meta frame: not taken over", not_taken_over_case)

suite.finish()
