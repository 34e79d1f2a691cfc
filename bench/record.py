#!/usr/bin/python3
"""What --record costs a run, and what --undo takes, against a plain run.

Makes SONGS MP3s of AUDIO_MB each, half of them with a front cover of
OLD_KB already, in folders of ten with a cover of COVER_KB beside them
(PNG headers in front of random bytes), then, round after round and each
from fresh copies, the first two in turns first: `mp3cover --folders --replace-larger`, the same with
`--record`, and `--undo` of the recorded run. Prints the median of each,
the record's size, and the ratios to the plain run.

--record reads each song's tag once more before and after its rewrite and
writes the replaced picture frames into the record as base64.

Needs a built mp3cover (cmake --preset bench && cmake --build build/bench).
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time
import zlib
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
KB = 1000
MB = 1000 * KB


def png(width, kilobytes):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, width, 8, 2, 0, 0, 0))
    return header + os.urandom(int(kilobytes * KB))


def tagged(picture):
    # A version 2.3 tag holding one front cover, then MPEG frames.
    payload = b"\x00image/png\x00\x03\x00" + picture
    frame = b"APIC" + struct.pack(">I", len(payload)) + b"\x00\x00" + payload
    size = len(frame)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + synchsafe + frame


def make_tree(root, songs, audio_mb, cover_kb, old_kb):
    audio = (b"\xff\xfb\x90\x64" + bytes(413)) * max(1, int(audio_mb * MB) // 417)
    old = png(300, old_kb)
    for index in range(songs):
        folder = root / f"Album {index // 10:03d}"
        folder.mkdir(parents=True, exist_ok=True)
        if not (folder / "cover.png").exists():
            (folder / "cover.png").write_bytes(png(600, cover_kb))
        (folder / f"{index % 10:02d}.mp3").write_bytes((tagged(old) if index % 2 else b"") + audio)


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=str(REPO / "build" / "bench" / "mp3cover"))
    parser.add_argument("--songs", type=int, default=300)
    parser.add_argument("--audio-mb", type=float, default=4.0)
    parser.add_argument("--cover-kb", type=float, default=300)
    parser.add_argument("--old-kb", type=float, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    plain, recorded, undone, sizes = [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        source = scratch / "source"
        make_tree(source, args.songs, args.audio_mb, args.cover_kb, args.old_kb)
        for _ in range(args.rounds):
            for name in ("plain", "recorded"):
                shutil.rmtree(scratch / name, ignore_errors=True)
                shutil.copytree(source, scratch / name)
            record = scratch / "run.txt"
            record.unlink(missing_ok=True)
            runs = [(plain, [args.tool, "--folders", "--replace-larger", "plain"]),
                    (recorded, [args.tool, "--folders", "--replace-larger", "--record", str(record), "recorded"])]
            # Each goes first in every other round, so that neither gets the warmer cache.
            for times, argv in runs if len(plain) % 2 == 0 else reversed(runs):
                times.append(timed(argv, scratch))
            sizes.append(record.stat().st_size)
            undone.append(timed([args.tool, "--undo", str(record)], scratch))

    base = statistics.median(plain)
    print(f"{args.songs} songs of {args.audio_mb} MB, half with a {args.old_kb} kB cover, covers of {args.cover_kb} kB:")
    print(f"  --folders                 {base:.3f} s")
    print(f"  --folders --record        {statistics.median(recorded):.3f} s  ({statistics.median(recorded) / base:.2f}x)")
    print(f"  --undo                    {statistics.median(undone):.3f} s  ({statistics.median(undone) / base:.2f}x)")
    print(f"  the record                {statistics.median(sizes) / MB:.2f} MB")


if __name__ == "__main__":
    main()
