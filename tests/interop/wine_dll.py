"""The Windows DLL under Wine writes what the native library writes.

Runs only when a Windows build is there; it embeds through that build's
mp3cover.exe, which calls the DLL's export. Otherwise it reports a skip.
"""

import os
import shutil
import subprocess
import sys

from mutagen.id3 import APIC, ID3, TDRC, TIT2, TXXX

import harness
import tag_forms

SKIP = 77


def windows_programs(arguments):
    folder = arguments.windows_build or ""
    program = os.path.join(folder, "mp3cover.exe")
    dll = os.path.join(folder, "ZaVerEr3EzoRavad.dll")
    if not (os.path.isfile(program) and os.path.isfile(dll) and arguments.wine_run and shutil.which("wine")):
        print(f"skipped: no Windows build with mp3cover.exe and the DLL in {folder!r}, or no Wine")
        sys.exit(SKIP)
    return program


program = windows_programs(harness.parse_arguments())
suite = harness.Suite("wine")
folder = suite.folder("wine")
wav = harness.make_wav(f"{folder}/tone.wav", channels=2)
untagged = harness.lame(wav, f"{folder}/untagged.mp3", "-b", "112")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def embed_under_wine(mp3, picture):
    command = ["sh", suite.arguments.wine_run, "wine", program, windows_path(picture), windows_path(mp3)]
    environment = dict(os.environ, ZAVER_WINE_PREFIX=suite.arguments.wine_prefix)
    result = subprocess.run(command, capture_output=True, timeout=120, env=environment)
    return result.returncode == 0


def tagged_v24():
    path = f"{folder}/tagged_v24.mp3"
    shutil.copy(untagged, path)
    tag = ID3()
    tag.add(TIT2(encoding=3, text="\u00dcber \u2603"))
    tag.add(TXXX(encoding=1, desc="KEY", text="value"))
    tag.add(TDRC(encoding=0, text="2020"))
    tag.add(APIC(encoding=1, mime="image/jpeg", type=4, desc="back",
                 data=harness.read_bytes(suite.pictures["other.jpg"])))
    tag.save(path, v2_version=4, padding=lambda info: 3000)
    return path


def given_form(name, source, form):
    """A copy of `source` whose tag the test gave another form."""
    path = f"{folder}/{name}.mp3"
    harness.write_bytes(path, form(harness.read_bytes(source)))
    return path


def tagged_v23():
    path = f"{folder}/tagged_v23.mp3"
    shutil.copy(tagged_v24(), path)
    ID3(path).save(path, v2_version=3)
    return path


INPUTS = {
    "untagged": untagged,
    "mutagen 2.4 tag": tagged_v24(),
    "2.4 frames grouped, unsynchronised, with data length indicators": given_form(
        "flagged_v24", tagged_v24(),
        lambda data: tag_forms.with_frame_flags(
            data, tag_forms.GROUPING | tag_forms.UNSYNCHRONISATION | tag_forms.DATA_LENGTH)),
    "2.3 tag unsynchronised as a whole": given_form("unsynchronised_v23", tagged_v23(),
                                                    tag_forms.unsynchronised_as_a_whole),
}


def same_file(label, source, picture):
    native = f"{folder}/{label}.native.mp3".replace(" ", "_")
    windows = f"{folder}/{label}.wine.mp3".replace(" ", "_")
    shutil.copy(source, native)
    shutil.copy(source, windows)
    assert suite.library.embed(native, suite.pictures[picture])
    assert embed_under_wine(windows, suite.pictures[picture]), "mp3cover.exe reported failure"
    assert harness.read_bytes(windows) == harness.read_bytes(native), "the DLL wrote another file"


def non_ascii_paths():
    """UTF-8 names reach the files intact on both sides."""
    place = suite.folder("M\u00fcsik \u2603")
    picture = f"{place}/Bild \u00e9.png"
    shutil.copy(suite.pictures["cover.png"], picture)
    native, windows = f"{place}/St\u00fcck \u6f22.mp3", f"{place}/Lied \u00df.mp3"
    shutil.copy(untagged, native)
    shutil.copy(untagged, windows)
    assert suite.library.embed(native, picture)
    assert embed_under_wine(windows, picture), "mp3cover.exe reported failure"
    assert harness.read_bytes(windows) == harness.read_bytes(native) != harness.read_bytes(untagged)


def missing_picture_changes_nothing():
    mp3 = f"{folder}/missing_picture.mp3"
    shutil.copy(INPUTS["mutagen 2.4 tag"], mp3)
    assert not embed_under_wine(mp3, f"{folder}/no such picture.png")
    assert harness.read_bytes(mp3) == harness.read_bytes(INPUTS["mutagen 2.4 tag"])


for label, source in INPUTS.items():
    for picture in ("cover.png", "cover.jpg"):
        suite.case(f"{label}, {picture}", same_file, label, source, picture)
suite.case("paths beyond ASCII", non_ascii_paths)
suite.case("missing picture leaves the MP3 as it was", missing_picture_changes_nothing)
suite.finish()
