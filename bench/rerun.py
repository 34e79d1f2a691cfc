#!/usr/bin/python3
"""A re-run that has nothing to do, against the first run that embedded.

Makes SONGS untagged MP3s of AUDIO_MB each and a cover of COVER_MB (a PNG
header in front of random bytes: the tool never decodes it without
--max-size), then, round after round and each from fresh copies of the
songs: the first run (`mp3cover cover.png *.mp3`), the re-run over the songs
it left (every one `done`), and the same re-run with `--jobs 1`. Prints the
median of each and the re-run's ratio to the first run.

The re-run reads every song's tag, cover included, and compares the cover's
bytes only where the lengths match; it rewrites nothing.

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
MB = 1000 * 1000


def make_cover(path, megabytes):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4000, 4000, 8, 2, 0, 0, 0))
    path.write_bytes(header + os.urandom(int(megabytes * MB)))


def make_song(path, megabytes):
    # MPEG-1 Layer III frames at 128 kbit/s, 44.1 kHz: 417 bytes each.
    frame = b"\xff\xfb\x90\x64" + bytes(413)
    path.write_bytes(frame * max(1, int(megabytes * MB) // len(frame)))


def timed(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=str(REPO / "build" / "bench" / "mp3cover"))
    parser.add_argument("--songs", type=int, default=300)
    parser.add_argument("--audio-mb", type=float, default=1.0)
    parser.add_argument("--cover-mb", type=float, default=12.7)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="mp3cover-rerun-") as scratch:
        root = Path(scratch)
        seeds, work = root / "seeds", root / "work"
        seeds.mkdir()
        make_cover(root / "cover.png", args.cover_mb)
        names = [f"{i:04}.mp3" for i in range(args.songs)]
        for name in names:
            make_song(seeds / name, args.audio_mb)
        first, rerun, serial = [], [], []
        for _ in range(args.rounds):
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(seeds, work)
            os.sync()
            command = [args.tool, "--quiet", str(root / "cover.png")] + names
            first.append(timed(command, work))
            os.sync()
            rerun.append(timed(command, work))
            serial.append(timed(command[:1] + ["--jobs", "1"] + command[1:], work))
        load = os.getloadavg()[0]
        print(f"{args.songs} songs of {args.audio_mb} MB, a cover of {args.cover_mb} MB, {args.rounds} rounds, "
              f"{os.cpu_count()} cores, load {load:.1f}")
        print(f"first run                  {statistics.median(first):.3f} s")
        print(f"re-run, nothing to do      {statistics.median(rerun):.3f} s  "
              f"({statistics.median(rerun) / statistics.median(first):.2f}x the first run)")
        print(f"re-run, --jobs 1           {statistics.median(serial):.3f} s  "
              f"({statistics.median(serial) / statistics.median(first):.2f}x the first run)")


if __name__ == "__main__":
    main()
