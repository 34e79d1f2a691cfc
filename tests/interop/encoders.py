"""Covers embedded into MPEG audio straight from lame and ffmpeg."""

import harness

suite = harness.Suite("encoders")
folder = suite.folder("encoders")
stereo = harness.make_wav(f"{folder}/stereo.wav", seconds=1.5, channels=2)
mono = harness.make_wav(f"{folder}/mono.wav", seconds=1.2, channels=1)
mono_low = harness.make_wav(f"{folder}/mono8k.wav", seconds=2.0, channels=1, rate=8000)


def lame(wav, *options):
    return lambda path: harness.lame(wav, path, *options)


def ffmpeg(wav, *options):
    return lambda path: harness.ffmpeg_encode(wav, path, *options)


# The ID3v1 tag's title goes into the new 2.3 tag too: eyeD3, which lists
# the 2.3 tag only, shows it as before, exiftool in both groups. The ID3v1
# tag is still there.
V1_BEHIND_V2 = ["exiftool gained: [ID3v2] Title: v1 title"]
# exiftool cannot type raw Layer II until a tag stands in front of it.
LAYER2 = ["exiftool lost: [ExifTool] Error: File format error"]


def ffmpeg_with_picture(wav, picture, picture_comment):
    """ffmpeg as the tagger: its 2.4 tag with an attached picture."""
    def encode(path):
        audio = harness.ffmpeg_encode(wav, path + ".audio.mp3", "-c:a", "libmp3lame", "-b:a", "80k")
        harness.run(["ffmpeg", "-v", "error", "-y", "-i", audio, "-i", suite.pictures[picture],
                     "-map", "0", "-map", "1", "-c", "copy", "-metadata", "title=ffmpeg \u00e9",
                     "-metadata:s:v", f"comment={picture_comment}", path])
        return path
    return encode


def behind_v22_tag(wav, *more_frames):
    """ffmpeg's audio behind a 2.2 tag, made here: no tool at hand writes 2.2."""
    def encode(path):
        audio = harness.read_bytes(harness.ffmpeg_encode(wav, path + ".audio.mp3", "-c:a", "libmp3lame",
                                                         "-b:a", "64k", "-id3v2_version", "0"))
        frame = b"TT2" + (9).to_bytes(3, "big") + b"\0old 2.2\0"  # id, size, Latin-1 title
        body = frame + b"".join(more_frames) + b"\0" * 64
        harness.write_bytes(path, b"ID3\x02\x00\x00" + harness.to_synchsafe(len(body)) + body + audio)
        return path
    return encode


# An encrypted meta frame, which has no 2.3 form.
CRM = b"CRM" + (12).to_bytes(3, "big") + b"owner\0" + bytes(range(6))

# A 2.2 tag with a frame that 2.3 cannot hold is not taken over: it stays
# whole behind the new tag's padding. ffmpeg reads tags one after another
# and still shows its title; the others read the first tag only.
V22_BEHIND = [
    "mutagen TIT2: None (expected TIT2(encoding=<Encoding.LATIN1: 0>, text=['old 2.2']))",
    "exiftool lost: [ID3v2] Title: old 2.2",
    "eyeD3 lost: title: old 2.2",
]

CASES = [
    # name, encoder, cover, expected findings
    ("lame CBR 128 stereo, Info header", lame(stereo, "-b", "128", "-m", "s"), "cover.png", []),
    ("lame CBR 320 joint stereo, no header", lame(stereo, "-t", "-b", "320", "-m", "j"), "cover.jpg", []),
    ("lame VBR V4, Xing header", lame(stereo, "-V", "4"), "cover.jpg", []),
    ("lame CBR 64 mono, no header", lame(mono, "-t", "-b", "64", "-m", "m"), "cover.png", []),
    ("lame MPEG-2 22.05 kHz mono", lame(mono, "-b", "32", "-m", "m", "--resample", "22.05"), "cover.png", []),
    ("lame MPEG-2.5 8 kHz mono, no header", lame(mono_low, "-t", "-b", "16", "-m", "m"), "cover.jpg", []),
    ("lame with ID3v1 at the end", lame(stereo, "-b", "96", "--id3v1-only", "--tt", "v1 title"), "cover.png",
     V1_BEHIND_V2),
    # ffmpeg's own 2.4 tag holds a UTF-8 TSSE frame (encoding 3, unknown to
    # 2.3); it is carried over as it stands and every reader here still reads it.
    ("ffmpeg 96k stereo, its 2.4 tag", ffmpeg(stereo, "-c:a", "libmp3lame", "-b:a", "96k"), "cover.png", []),
    ("ffmpeg 48k mono, no Xing, no tag",
     ffmpeg(mono, "-c:a", "libmp3lame", "-b:a", "48k", "-write_xing", "0", "-id3v2_version", "0"), "cover.jpg", []),
    ("ffmpeg 2.3 tag and ID3v1",
     ffmpeg(stereo, "-c:a", "libmp3lame", "-q:a", "5", "-id3v2_version", "3", "-write_id3v1", "1",
            "-metadata", "title=T\u00eftle", "-metadata", "artist=\u00c5rtist"), "cover.jpg", []),
    # The back cover stays, behind the new front cover; both have an empty
    # description, so mutagen keys the second with a blank.
    ("ffmpeg 2.4 tag with a back cover", ffmpeg_with_picture(stereo, "other.png", "Cover (back)"), "cover.jpg",
     [f"mutagen APIC: : APIC(encoding=<Encoding.UTF16: 1>, mime='image/png', type=<PictureType.COVER_BACK: 4>, "
      f"desc=' ', data={harness.describe_bytes(harness.read_bytes(suite.pictures['other.png']))}) (expected None)"]),
    ("ffmpeg audio behind a 2.2 tag", behind_v22_tag(mono), "cover.png", []),
    ("ffmpeg audio behind a 2.2 tag with an encrypted meta frame", behind_v22_tag(mono, CRM), "cover.png",
     V22_BEHIND),
    ("ffmpeg MPEG-1 Layer II", ffmpeg(stereo, "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"), "cover.png", LAYER2),
]


def embed_case(name, encode, picture, expected):
    mp3 = encode(f"{folder}/{name}.mp3".replace(" ", "_").replace(",", ""))
    findings = harness.embed_and_compare(suite.library.embed, mp3, suite.pictures[picture])
    for line in findings:
        print("   ", line)
    harness.assert_findings(findings, expected)
    if expected is V1_BEHIND_V2:
        assert "title: v1 title" in harness.eyed3_view(mp3, "-1")[1]


for case in CASES:
    suite.case(case[0], embed_case, *case)

suite.finish()
