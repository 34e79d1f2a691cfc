"""Shared tooling of the interop suite.

Each group script makes its inputs with outside encoders and taggers, embeds
covers with the built library and asks outside readers what they now see.
What a reader reports after the embed is compared with what it reported
before; every difference it shows is a finding. A case names the findings it
expects, in the reader's own words, so that a change in either the library or
a reader is noticed.
"""

import argparse
import ctypes
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback

from mutagen.id3 import APIC, ID3, ID3NoHeaderError

import tag_forms

PADDING = 2048
MIME_FOR_SUFFIX = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg"}


# --- command line and tools -------------------------------------------------

def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True, help="the built shared library")
    parser.add_argument("--mp3cover", help="the built mp3cover program")
    parser.add_argument("--windows-build", help="a Windows build folder (the DLL and mp3cover.exe)")
    parser.add_argument("--wine-run", help="the script that runs a Windows program under Wine")
    parser.add_argument("--wine-prefix", help="the Wine prefix to use")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    return parser.parse_args()


def run(command, check=True):
    """Runs a tool and returns its output; a failing tool fails the case."""
    result = subprocess.run(command, capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{command[0]} failed ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace').strip()}")
    return result


class Library:
    """The exported function, loaded through ctypes."""

    def __init__(self, path):
        self._handle = ctypes.CDLL(os.path.abspath(path))
        self._function = self._handle.setMp3CoverArt
        self._function.restype = ctypes.c_bool
        self._function.argtypes = [ctypes.c_char_p, ctypes.c_char_p]

    def embed(self, mp3, picture):
        return self._function(os.fsencode(mp3), os.fsencode(picture))


# --- inputs made with outside tools -----------------------------------------

def make_pictures(folder):
    """Small PNG and JPEG pictures from ffmpeg's test patterns: the covers
    to embed, and others for the tags to hold beforehand."""
    pictures = {}
    for name, source in (("cover.png", "testsrc=size=64x64"), ("cover.jpg", "testsrc=size=64x64"),
                         ("other.png", "smptebars=size=48x32"), ("other.jpg", "rgbtestsrc=size=40x40")):
        path = os.path.join(folder, name)
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", path])
        pictures[name] = path
    return pictures


def make_wav(path, seconds=1.5, channels=2, rate=44100):
    # A different tone per channel, so that a swapped or dropped channel shows.
    source = f"sine=frequency=440:duration={seconds}:sample_rate={rate}"
    if channels == 2:
        source = f"aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s={rate}:d={seconds}"
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac", str(channels), path])
    return path


def lame(wav, path, *options):
    run(["lame", "--quiet", *options, wav, path])
    return path


def ffmpeg_encode(wav, path, *options):
    run(["ffmpeg", "-v", "error", "-y", "-i", wav, *options, path])
    return path


def mime_for(picture):
    return MIME_FOR_SUFFIX[os.path.splitext(picture)[1]]


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def write_bytes(path, data):
    with open(path, "wb") as stream:
        stream.write(data)


# --- our own small reading of the tag ---------------------------------------

def synchsafe(data):
    value = 0
    for byte in data:
        value = (value << 7) | (byte & 0x7F)
    return value


def to_synchsafe(value):
    return bytes(((value >> shift) & 0x7F) for shift in (21, 14, 7, 0))


class RawTag:
    """An ID3v2.3/2.4 tag as it stands in the file: frames byte for byte."""

    def __init__(self, data):
        if len(data) < 10 or data[:3] != b"ID3" or data[3] not in (3, 4):
            raise ValueError("no ID3v2.3/2.4 tag")
        self.major, self.revision, self.flags = data[3], data[4], data[5]
        self.size = synchsafe(data[6:10])
        self.end = 10 + self.size
        if len(data) < self.end:
            raise ValueError("the file ends inside its tag")
        start = 10
        if self.flags & 0x40:
            extended = data[10:14]
            start += (4 + struct.unpack(">I", extended)[0]) if self.major == 3 else synchsafe(extended)
        self.frames = []  # (id, flags, data)
        offset = start
        while offset + 10 <= self.end and data[offset:offset + 4] != b"\0\0\0\0":
            size_field = data[offset + 4:offset + 8]
            size = struct.unpack(">I", size_field)[0] if self.major == 3 else synchsafe(size_field)
            if offset + 10 + size > self.end:
                break  # a frame that does not fit ends the frames, as for the library
            self.frames.append((data[offset:offset + 4], data[offset + 8:offset + 10],
                                data[offset + 10:offset + 10 + size]))
            offset += 10 + size
        self.padding = data[offset:self.end]
        self.audio = data[self.end:]

    def first_index(self, frame_id):
        return next((i for i, frame in enumerate(self.frames) if frame[0] == frame_id), None)


def render_tag(major, frames, padding):
    """A tag of the given version holding the frames as they are."""
    body = b""
    for frame_id, flags, data in frames:
        size = struct.pack(">I", len(data)) if major == 3 else to_synchsafe(len(data))
        body += frame_id + size + flags + data
    body += b"\0" * padding
    return b"ID3" + bytes([major, 0, 0]) + to_synchsafe(len(body)) + body


def cover_payload(picture):
    return b"\0" + mime_for(picture).encode() + b"\0\x03\0" + read_bytes(picture)


def picture_type(frame):
    """The picture type of an APIC frame in its 2.3 form, or None."""
    _, flags, data = frame
    if isinstance(frame, tag_forms.KeptAsRead) or flags[1] & 0xC0:  # kept in its 2.4 form, compressed, encrypted
        return None
    if flags[1] & 0x20:
        data = data[1:]  # the group id
    end = data.find(b"\0", 1)
    return data[end + 1] if 0 < end < len(data) - 1 else None


def replaced_picture(frames):
    """Which APIC the cover replaces: the first front cover, else the first
    "other"; None when it goes in as a new one."""
    pictures = [i for i, frame in enumerate(frames) if frame[0] == b"APIC"]
    for wanted in (3, 0):
        found = next((i for i in pictures if picture_type(frames[i]) == wanted), None)
        if found is not None:
            return found
    return None


def expected_file(before, picture):
    """What the embed must write, assembled here from the documented form."""
    kept = tag_forms.taken_over(before)
    frames, audio = (list(kept[0]), kept[1]) if kept else (tag_forms.id3v1_frames(before), before)
    pictures = [i for i, frame in enumerate(frames) if frame[0] == b"APIC"]
    index = replaced_picture(frames)
    if index is None:
        cover = (b"APIC", b"\0\0", cover_payload(picture))
    else:
        # The status byte stays; the new picture is neither compressed,
        # encrypted nor grouped.
        cover = (b"APIC", bytes([frames[index][1][0], 0]), cover_payload(picture))
        del frames[index]
    # First among the pictures, or last without any.
    frames.insert(pictures[0] if pictures else len(frames), cover)
    return render_tag(3, frames, PADDING) + audio


def reorder_frames(path, order):
    """Rewrites a tag with its frames in a new order (a list of indexes)."""
    data = read_bytes(path)
    tag = RawTag(data)
    frames = [tag.frames[i] for i in order]
    write_bytes(path, render_tag(tag.major, frames, len(tag.padding)) + tag.audio)


# --- what the readers see ---------------------------------------------------

def mutagen_view(path):
    """mutagen's frames, untranslated, keyed as mutagen keys them."""
    try:
        tags = ID3(path, translate=False)
    except ID3NoHeaderError:
        return (0, 0, 0), {}, None
    return tags.version, {key: describe_frame(frame) for key, frame in tags.items()}, tags


def describe_bytes(data):
    return f"<{len(data)} bytes, md5 {hashlib.md5(data).hexdigest()}>"


def describe_frame(frame):
    """mutagen's repr of a frame, a picture's bytes shown by length and digest."""
    text = repr(frame)
    data = getattr(frame, "data", None)
    if isinstance(data, bytes) and len(data) > 32:
        text = text.replace(repr(data), describe_bytes(data))
    return text


def ffprobe_view(path):
    output = run(["ffprobe", "-v", "error", "-of", "json", "-show_entries",
                  "format_tags:stream=codec_name:stream_disposition=attached_pic:stream_tags",
                  path]).stdout
    info = json.loads(output)
    pictures = [(s.get("codec_name"), s.get("tags", {}))
                for s in info.get("streams", []) if s.get("disposition", {}).get("attached_pic")]
    return info.get("format", {}).get("tags", {}), pictures


def exiftool_view(path):
    """exiftool's lines as (group, tag, value); pictures apart, in file order."""
    # exiftool exits 1 on a file it cannot type; its Error line is then the view.
    output = run(["exiftool", "-a", "-G1", "-s", "-charset", "utf8", path],
                 check=False).stdout.decode(errors="replace")
    lines, pictures = [], []
    for line in output.splitlines():
        group, _, rest = line.partition("]")
        tag, _, value = rest.partition(":")
        group, tag, value = group.strip("[ "), tag.strip(), value.strip()
        if group in ("System", "File", "Composite", "MPEG") or tag in ("ExifToolVersion", "ID3Size"):
            continue
        # The version is the group's name; it is meant to change to 2.3.
        group = re.sub(r"^ID3v2_[234]$", "ID3v2", group)
        if tag == "PictureMIMEType":
            pictures.append([value])
        elif tag == "PictureFormat":
            # A 2.2 picture's 3-character format, shown as the MIME type that
            # the 2.3 form of the picture carries.
            pictures.append([tag_forms.mime_type_for_image_format(value.encode()).decode()])
        elif tag in ("PictureType", "PictureDescription", "Picture") and pictures:
            pictures[-1].append(value)
        else:
            lines.append(f"[{group}] {tag}: {value}")
    return lines, [tuple(p) for p in pictures]


# eyeD3 lists these even when the tag has none of them.
EMPTY_FIELD = re.compile(r"^(title|artist|album|track):\s*$")


def eyed3_view(path, *options):
    """eyeD3's listing: the tag version, its text lines and its images."""
    result = run(["eyeD3", "--no-color", "--no-config", *options, path])
    lines = result.stdout.decode(errors="replace").splitlines()
    version, text, images = None, [], []
    body = False
    for i, line in enumerate(lines):
        if line.startswith("ID3 v"):
            version, body = line, True
        elif not body or line.startswith("----") or not line.strip() or EMPTY_FIELD.match(line):
            continue
        elif " Image: " in line:
            images.append(line)
        elif line.startswith("Description:") and i and " Image: " in lines[i - 1]:
            images[-1] += " " + line
        else:
            text.append(line)
    return version, text, images, result.stderr.decode().strip()


def audio_md5(path):
    """ffmpeg's MD5 of the decoded samples."""
    return run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"]).stdout.decode().strip()


class Views:
    def __init__(self, path):
        self.mutagen = mutagen_view(path)
        self.ffprobe = ffprobe_view(path)
        self.exiftool = exiftool_view(path)
        self.eyed3 = eyed3_view(path)
        self.audio = audio_md5(path)


def _list_changes(reader, before, after):
    lost = [f"{reader} lost: {line}" for line in before if line not in after]
    gained = [f"{reader} gained: {line}" for line in after if line not in before]
    return lost + gained


def _replaced_rank(before_bytes):
    """Which of the pictures, counted in file order, the cover replaces; None
    when it goes in as a new one."""
    kept = tag_forms.taken_over(before_bytes)
    index = replaced_picture(kept[0]) if kept else None
    return None if index is None else sum(1 for frame in kept[0][:index] if frame[0] == b"APIC")


def _put_first(items, rank, replacement):
    """A reader's pictures after the embed: the cover first, the one it
    replaced gone, the others in their order."""
    items = list(items)
    if rank is not None and rank < len(items):
        del items[rank]
    return [replacement] + items


def embed_and_compare(embed, mp3, picture, reference=None):
    """Embeds the picture and returns the readers' findings.

    Hard requirements (the bytes written, the cover each reader shows first,
    the decoded audio) raise; every other difference between a reader's view
    before and after comes back as a line in that reader's words. The view
    before is that of `reference` when given: the file as the tagger wrote
    it, before the test gave its tag another form that holds the same values.
    """
    before_bytes = read_bytes(mp3)
    before = Views(reference or mp3)
    assert embed(mp3, picture), "the embed reported failure"
    after_bytes = read_bytes(mp3)
    after = Views(mp3)
    findings = []

    # The bytes: our own assembly of the documented form, the audio untouched.
    expected = expected_file(before_bytes, picture)
    assert after_bytes == expected, _first_difference(after_bytes, expected)
    tag = RawTag(after_bytes)
    assert (tag.major, tag.revision, tag.flags) == (3, 0, 0)
    assert tag.padding == b"\0" * PADDING

    mime, data = mime_for(picture), read_bytes(picture)
    rank = _replaced_rank(before_bytes)

    # mutagen: a 2.3.0 tag, the first APIC the front cover, all else as it was.
    version, frames, _ = after.mutagen
    assert version == (2, 3, 0), f"mutagen reads version {version}"
    new_cover = APIC(encoding=0, mime=mime, type=3, desc="", data=data)
    assert frames.get("APIC:") == describe_frame(new_cover), f"mutagen's cover: {frames.get('APIC:')}"
    expected_frames = dict(before.mutagen[1])
    if before.mutagen[2] is not None:
        replaced = _mutagen_key_of_replaced_apic(before.mutagen[2], before_bytes)
        if replaced is not None:
            del expected_frames[replaced]
    expected_frames["APIC:"] = describe_frame(new_cover)
    # A text's encoding is no entry that a reader shows: 2.3 has UTF-16 where
    # 2.4 had UTF-8 or UTF-16BE.
    for key in sorted(set(expected_frames) | set(frames)):
        if _text_of(expected_frames.get(key)) != _text_of(frames.get(key)):
            findings.append(f"mutagen {key}: {frames.get(key)} (expected {expected_frames.get(key)})")

    # ffprobe: the attached picture, the same format tags.
    before_tags, before_pictures = before.ffprobe
    after_tags, after_pictures = after.ffprobe
    codec = "png" if mime == "image/png" else "mjpeg"
    new_stream = (codec, {"comment": "Cover (front)"})
    assert after_pictures and after_pictures[0] == new_stream, f"ffprobe pictures: {after_pictures}"
    if after_pictures != _put_first(before_pictures, rank, new_stream):
        findings.append(f"ffprobe pictures: {after_pictures}")
    for key in sorted(set(before_tags) | set(after_tags)):
        if before_tags.get(key) != after_tags.get(key):
            findings.append(f"ffprobe tag {key}: {after_tags.get(key)!r} (before {before_tags.get(key)!r})")

    # exiftool: "Front Cover" and the MIME type first, the other lines kept.
    before_lines, before_pics = before.exiftool
    after_lines, after_pics = after.exiftool
    new_exif = (mime, "Front Cover", "", f"(Binary data {len(data)} bytes, use -b option to extract)")
    assert after_pics and after_pics[0] == new_exif, f"exiftool pictures: {after_pics}"
    if after_pics != _put_first(before_pics, rank, new_exif):
        findings.append(f"exiftool pictures: {after_pics}")
    findings += _list_changes("exiftool", before_lines, after_lines)

    # eyeD3: a 2.3 tag listing a front cover, the other lines kept.
    _, before_text, before_images, _ = before.eyed3
    version, after_text, after_images, errors = after.eyed3
    new_image = f"FRONT_COVER Image: [Size: {len(data)} bytes] [Type: {mime}] Description: "
    assert version == "ID3 v2.3:", f"eyeD3 reads {version}"
    assert after_images and after_images[0] == new_image, f"eyeD3 images: {after_images}"
    if after_images != _put_first(before_images, rank, new_image):
        findings.append(f"eyeD3 images: {after_images}")
    findings += _list_changes("eyeD3", before_text, after_text)
    if errors:
        findings.append(f"eyeD3 says: {errors}")

    # The decoded audio.
    assert after.audio == before.audio, f"decoded audio differs: {before.audio} -> {after.audio}"
    return findings


def _text_of(description):
    return re.sub(r"encoding=<Encoding\.(UTF8|UTF16|UTF16BE): \d>", "encoding=<text>", description or "")


def _mutagen_key_of_replaced_apic(tags, before_bytes):
    """The mutagen key of the APIC frame that the cover replaces."""
    kept = tag_forms.taken_over(before_bytes)
    index = replaced_picture(kept[0]) if kept else None
    if index is None:
        return None
    payload = kept[0][index][2]
    if kept[0][index][1][1] & 0x20:
        payload = payload[1:]  # the group id byte
    for key, frame in tags.items():
        if not key.startswith("APIC"):
            continue
        # mutagen gives a 2.2 picture its 3-character format as the MIME type.
        mime = frame.mime.encode()
        mimes = (mime, tag_forms.mime_type_for_image_format(mime)) if len(mime) == 3 else (mime,)
        if payload.endswith(frame.data) and len(frame.data) > 0 \
                and any(payload[1:].startswith(m + b"\0") for m in mimes):
            return key
    return None


def _first_difference(actual, expected):
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))
    return f"written file differs from the expected one at byte {at} (sizes {len(actual)} / {len(expected)})"


# --- a small runner -----------------------------------------------------------

class Suite:
    """Runs named cases, prints one line each and a summary; exits non-zero on failure."""

    def __init__(self, title):
        self.title = title
        self.arguments = parse_arguments()
        self.library = Library(self.arguments.library)
        self.work = tempfile.mkdtemp(prefix=f"interop-{title}-")
        self.pictures = make_pictures(self.work)
        self.failures = []
        self.passed = 0

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def case(self, name, function, *args):
        try:
            function(*args)
        except Exception:  # a case's failure of any kind is reported, the others still run
            self.failures.append(name)
            print(f"FAIL {self.title}: {name}\n{traceback.format_exc()}", flush=True)
        else:
            self.passed += 1
            print(f"ok   {self.title}: {name}", flush=True)

    def finish(self):
        if self.arguments.keep or self.failures:
            print(f"work folder kept: {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        print(f"{self.title}: {self.passed} passed, {len(self.failures)} failed"
              + (f" ({', '.join(self.failures)})" if self.failures else ""))
        sys.exit(1 if self.failures else 0)


def assert_findings(findings, expected):
    """The readers' differences must be exactly the known ones."""
    unexpected = [f for f in findings if f not in expected]
    missing = [f for f in expected if f not in findings]
    message = ""
    if unexpected:
        message += "new findings:\n  " + "\n  ".join(unexpected) + "\n"
    if missing:
        message += "known findings no longer seen:\n  " + "\n  ".join(missing) + "\n"
    assert not message, message
