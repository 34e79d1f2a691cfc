#!/usr/bin/python3
"""Whole-process figures of mp3cover's batches, each a ratio of two runs made
side by side (A B A B ...), so that the machine's load touches both alike:

- 300 songs of 5 MB in one folder, first embed: mp3cover (default jobs and
  --jobs 1) against a loop over the same songs in one mutagen process;
- 40 albums of 10 songs of 3 MB, --folders, first embed: mp3cover with every
  sync made 10 ms slower (the slow_sync shim through LD_PRELOAD) against the
  same run without it, default jobs and --jobs 1;
- a re-run over the 300 songs with nothing to do, against the first run;
- the peak resident memory of mp3cover's batches, 300 x 5 MB (default jobs
  and --jobs 1) and 40 x 10 --folders.

Every timed run starts from fresh copies of the untagged songs, written back
(os.sync) before the clock starts. Needs ffmpeg, python3-mutagen and the
bench build (cmake --preset bench && cmake --build --preset bench).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
MB = 1000 * 1000

MUTAGEN_LOOP = """
import sys
from mutagen.id3 import ID3, APIC, ID3NoHeaderError
data = open(sys.argv[1], 'rb').read()
for path in sys.argv[2:]:
    try:
        tag = ID3(path)
    except ID3NoHeaderError:
        tag = ID3()
    tag.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='', data=data))
    tag.save(path, v2_version=3)
"""


def run_quiet(argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def make_inputs(folder):
    seed = folder / "seed.mp3"
    run_quiet(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
               "-i", "sine=frequency=440:duration=20:sample_rate=44100", "-ac", "2",
               "-c:a", "libmp3lame", "-b:a", "320k", "-write_xing", "0",
               "-id3v2_version", "0", "-write_id3v1", "0", str(seed)])
    cover = folder / "cover.jpg"
    run_quiet(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
               "-i", "color=c=gray:s=640x640,noise=alls=40:allf=t", "-frames:v", "1", "-q:v", "2", str(cover)])
    chunk = seed.read_bytes()
    songs = {}
    for megabytes in (3, 5):
        data = bytearray()
        while len(data) < megabytes * MB:
            data += chunk
        songs[megabytes] = bytes(data)
    return cover, songs


def lay_out(root, layout, songs):
    """Fresh untagged songs: layout is a list of (folder, count, megabytes)."""
    if root.exists():
        shutil.rmtree(root)
    for folder, count, megabytes in layout:
        (root / folder).mkdir(parents=True)
        for i in range(count):
            # Songs of one length each, as an album's are: mp3cover looks
            # for the same file under two names only among equal lengths.
            (root / folder / f"{i:03} song.mp3").write_bytes(songs[megabytes][:len(songs[megabytes]) - 1000 * i])
    os.sync()


def spawn(argv, env=None):
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    program = shutil.which(argv[0]) or argv[0]
    start = time.perf_counter()
    pid = os.posix_spawn(program, argv, env or os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{argv[0]} ended with {code}")
    return elapsed


def peak_mib(argv, env, report):
    spawn(["/usr/bin/time", "-f", "%M", "-o", str(report)] + argv, env)
    return int(report.read_text().split()[-1]) / 1024


def songs_in(root):
    return sorted(str(p) for p in root.rglob("*.mp3"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="pairs of each comparison")
    parser.add_argument("--build", default=str(REPO / "build" / "bench"), help="the bench build's folder")
    parser.add_argument("--mp3cover", default="", help="another mp3cover (its folder's library is loaded with it)")
    parser.add_argument("--only", default="", help="comma-separated: flat, folders, rerun")
    args = parser.parse_args()
    build = Path(args.build)
    mp3cover = args.mp3cover or str(build / "mp3cover")
    shim = str(build / "bench" / "slow_sync.so")
    if not Path(shim).exists():
        shim = str(build / "libslow_sync.so")
    only = set(filter(None, args.only.split(",")))

    with tempfile.TemporaryDirectory(prefix="zaver-batch-", dir=os.environ.get("TMPDIR", "/tmp")) as scratch:
        scratch = Path(scratch)
        cover, songs = make_inputs(scratch)
        root = scratch / "songs"
        flat = [("all", 300, 5)]
        albums = [(f"album {a:02}", 10, 3) for a in range(40)]
        plain = dict(os.environ)
        if args.mp3cover:
            plain["LD_LIBRARY_PATH"] = str(Path(args.mp3cover).resolve().parent)
        slow = dict(plain, LD_PRELOAD=shim, ZAVER_SYNC_DELAY_MS="10")

        def timed(layout, argv, env=plain):
            lay_out(root, layout, songs)
            return spawn(argv, env)

        def mutagen_argv():
            return ["/usr/bin/python3", "-c", MUTAGEN_LOOP, str(cover)] + songs_in(root)

        comparisons = []
        if not only or "flat" in only:
            comparisons += [
                ("300 x 5 MB, default jobs / mutagen loop", flat,
                 lambda: [mp3cover, str(cover)] + songs_in(root), plain, mutagen_argv, plain),
                ("300 x 5 MB, --jobs 1 / mutagen loop", flat,
                 lambda: [mp3cover, "--jobs", "1", str(cover)] + songs_in(root), plain, mutagen_argv, plain),
            ]
        if not only or "folders" in only:
            (scratch / "cover.jpg").rename(scratch / "folder.jpg")
            cover = scratch / "folder.jpg"
            comparisons += [
                ("40 x 10 x 3 MB --folders, slow syncs / without, default jobs", albums,
                 lambda: [mp3cover, "--folders", "--inherit", str(root)], slow,
                 lambda: [mp3cover, "--folders", "--inherit", str(root)], plain),
                ("40 x 10 x 3 MB --folders, slow syncs / without, --jobs 1", albums,
                 lambda: [mp3cover, "--jobs", "1", "--folders", "--inherit", str(root)], slow,
                 lambda: [mp3cover, "--jobs", "1", "--folders", "--inherit", str(root)], plain),
            ]
        print(f"load: {os.getloadavg()}")
        for name, layout, a_argv, a_env, b_argv, b_env in comparisons:
            ratios, a_times, b_times = [], [], []
            for _ in range(args.runs):
                lay_out(root, layout, songs)
                if "--folders" in " ".join(a_argv()):
                    for folder, _, _ in layout:
                        shutil.copy(cover, root / folder / "folder.jpg")
                    os.sync()
                a = spawn(a_argv(), a_env)
                lay_out(root, layout, songs)
                if "--folders" in " ".join(b_argv()):
                    for folder, _, _ in layout:
                        shutil.copy(cover, root / folder / "folder.jpg")
                    os.sync()
                b = spawn(b_argv(), b_env)
                a_times.append(a)
                b_times.append(b)
                ratios.append(a / b)
            print(f"{name}: A {statistics.median(a_times):.3f} s (min {min(a_times):.3f}, max {max(a_times):.3f}), "
                  f"B {statistics.median(b_times):.3f} s (min {min(b_times):.3f}, max {max(b_times):.3f}), "
                  f"ratio median {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})",
                  flush=True)
        if not only or "rerun" in only:
            cover = scratch / "cover.jpg" if (scratch / "cover.jpg").exists() else scratch / "folder.jpg"
            ratios, firsts, reruns = [], [], []
            for _ in range(args.runs):
                lay_out(root, flat, songs)
                argv = [mp3cover, str(cover)] + songs_in(root)
                first = spawn(argv)
                os.sync()
                again = spawn(argv)
                firsts.append(first)
                reruns.append(again)
                ratios.append(again / first)
            print(f"re-run with nothing to do / first run (300 x 5 MB): {statistics.median(reruns):.3f} s / "
                  f"{statistics.median(firsts):.3f} s, ratio median {statistics.median(ratios):.3f} "
                  f"(min {min(ratios):.3f}, max {max(ratios):.3f})", flush=True)
            report = scratch / "time.txt"
            lay_out(root, flat, songs)
            print(f"peak memory, 300 x 5 MB default jobs: {peak_mib([mp3cover, str(cover)] + songs_in(root), plain, report):.1f} MiB")
            lay_out(root, flat, songs)
            print(f"peak memory, 300 x 5 MB --jobs 1: "
                  f"{peak_mib([mp3cover, '--jobs', '1', str(cover)] + songs_in(root), plain, report):.1f} MiB")
            lay_out(root, albums, songs)
            for folder, _, _ in albums:
                shutil.copy(cover, root / folder / "folder.jpg")
            os.sync()
            print(f"peak memory, 40 x 10 x 3 MB --folders default jobs: "
                  f"{peak_mib([mp3cover, '--folders', '--inherit', str(root)], plain, report):.1f} MiB")
        print(f"load: {os.getloadavg()}")


if __name__ == "__main__":
    main()
