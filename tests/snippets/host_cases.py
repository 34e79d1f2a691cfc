"""Runs a documented host program as its reader would: SONG.mp3 COVER.

  host_cases.py --work DIR -- COMMAND...

COMMAND is the program (with whatever runs it: wine, mono, python3); the
song and cover paths are appended, relative to DIR, which is made afresh.
"""
import argparse
import pathlib
import shutil
import subprocess
import sys

AUDIO = b"\xFF\xFB\x90\x00" + bytes(range(256)) * 4  # an MPEG frame header, then "audio"
PICTURE = b"\x89PNG\r\n\x1A\n" + b"\x00\x00\x00\x0DIHDR" + bytes(17)
# Outside every ANSI code page: an argv in one would not reach the library whole.
SONG = "Café 音楽.mp3"
# ENOENT by strerror; ERROR_FILE_NOT_FOUND by Windows, by Wine (with its
# number in the C hosts) and by Mono's Win32Exception.
NOT_FOUND = ("No such file or directory", "cannot find the file", "File not found", "Cannot find the specified file")


def run(command, work, song, cover):
    result = subprocess.run(command + [song, cover], cwd=work, capture_output=True, timeout=180)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command
    work = arguments.work
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    (work / "cover.png").write_bytes(PICTURE)

    failures = []

    def check(case, condition, output):
        if not condition:
            failures.append(f"{case}:\n  exit {output[0]}\n  stdout: {output[1]!r}\n  stderr: {output[2]!r}")

    # The embed itself: true, the song rewritten with a version 2.3 tag that
    # holds the picture, the audio behind it.
    (work / SONG).write_bytes(AUDIO)
    output = run(command, work, SONG, "cover.png")
    song = (work / SONG).read_bytes()
    check(f"embedding into {SONG}", output[0] == 0 and song.startswith(b"ID3\x03\x00") and PICTURE in song
          and song.endswith(AUDIO), output)

    # False, and a line that says so with the library's reason: the system's
    # words for a missing file, as the host's platform and runtime give them
    # (a library that left no reason would show "Success" or error 0).
    for case, song_name, cover_name in (("a missing MP3", "missing.mp3", "cover.png"),
                                        ("a missing picture", "plain.mp3", "missing.png")):
        (work / "plain.mp3").write_bytes(AUDIO)
        output = run(command, work, song_name, cover_name)
        check(case, output[0] == 1 and f"{song_name} is unchanged" in output[2]
              and any(words in output[2] for words in NOT_FOUND)
              and (work / "plain.mp3").read_bytes() == AUDIO, output)

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
