"""End-to-end scenarios: ambrelt-host plays the recordings of make_recordings.py
through the plug-in; ffprobe, ffmpeg and ts_judge say whether the result is right.
Usage: host_e2e.py SCENARIO --host PATH --recordings DIR --work DIR"""

import argparse
import fcntl
import hashlib
import json
import os
import pathlib
import pwd
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import struct
import time
import zlib

import make_recordings
import slice_mux
import ts_judge
from make_recordings import (AUDIO_PID, PMT_PID, PROGRAMMES, PROGRAMMES_STREAM_ID, SID, STREAM_ID, VIDEO_PID,
                             ZAP_SID, ZAP_STREAM_ID)

FREQUENCY = 11954
CHANNEL_KEYS = {
    "TunerType": 1, "Frequency": FREQUENCY, "Symbolrate": 22000, "Polarity": "h", "SID": SID,
    "StreamID": STREAM_ID, "PMTPID": PMT_PID, "VPID": VIDEO_PID, "APID": AUDIO_PID, "AC3": 1,
    "PCRPID": VIDEO_PID,
}
TUNE = ["--frequency", str(FREQUENCY)]
HOST = [None]  # the host under test, for helpers that run it outside a bench
OLD_TIME_NS = 1_500_000_000_123_456_789  # a modification time long past, with nanoseconds


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def ini(sections):
    """INI text of {section: {key: value}}."""
    return "".join(f"[{name}]\n" + "".join(f"{k}={v}\n" for k, v in keys.items()) for name, keys in sections.items())


class Bench:
    def __init__(self, args):
        self.host = args.host
        self.recordings = pathlib.Path(args.recordings)
        self.work = pathlib.Path(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.program = self.work / "program"  # the host's program directory: patch files
        self.program.mkdir(parents=True)

    def recording(self, name):
        copy = self.work / name
        shutil.copyfile(self.recordings / name, copy)
        return copy

    def patch(self, patch_type, **overrides):
        channel = dict(CHANNEL_KEYS, **overrides)
        (self.program / "channel.patch").write_text(ini({"Patch": {"PatchType": patch_type}, "Channel0": channel}))

    def run(self, *args, limit_file_size=None, stdin_bytes=None, stdout_path=None, env=None):
        def limit():
            if limit_file_size is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))
        with open(stdout_path or os.devnull, "wb") as redirected:
            return subprocess.run([self.host, "play", *map(str, args)], input=stdin_bytes,
                                  stdout=redirected if stdout_path else subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=limit, timeout=60,
                                  env=dict(os.environ, **env) if env else None)

    def command(self, *args, stdin_bytes=None):
        """Runs ambrelt-host with any command line; stdout and stderr as text."""
        return subprocess.run([self.host, *map(str, args)], input=stdin_bytes, capture_output=True, timeout=60)

    def play(self, source, output, *args):
        """Plays with --json and the bench's program directory; returns the summary.
        The same run --in-place on a copy of source must give the same bytes and summary."""
        result = self.run(source, "-o", output, "--program-dir", self.program, "--json", "--quiet", *args)
        check(result.returncode == 0, f"host failed: {result.stderr.decode()}")
        summary = json.loads(result.stdout)
        self.check_in_place(source, pathlib.Path(output).read_bytes(), summary, *args)
        return summary

    def check_in_place(self, source, expected, summary, *args):
        copy = self.work / f"in-place-{pathlib.Path(source).name}"
        shutil.copyfile(source, copy)
        os.utime(copy, ns=(OLD_TIME_NS, OLD_TIME_NS))
        before = os.stat(copy)
        result = self.run(copy, "--in-place", "--program-dir", self.program, "--json", "--quiet", *args)
        check(result.returncode == 0, f"--in-place failed: {result.stderr.decode()}")
        check(copy.read_bytes() == expected, "--in-place does not give the bytes of -o")
        in_place = json.loads(result.stdout)
        changed = len(ts_judge.differing_offsets(pathlib.Path(source).read_bytes(), expected))
        check(in_place.pop("written_in_place") == changed and summary.get("written_in_place") is None,
              f"--in-place does not report the {changed} bytes it wrote")
        check(in_place == {k: v for k, v in summary.items() if k != "written_in_place"},
              "--in-place does not give the summary of -o")
        after = os.stat(copy)
        check(after.st_ino == before.st_ino, "--in-place replaced the file instead of writing into it")
        if expected == pathlib.Path(source).read_bytes():
            check(after.st_mtime_ns == OLD_TIME_NS, "--in-place changed nothing but the modification time")
        check(not list(self.work.glob(f".{copy.name}.*")), "--in-place left its journal behind")
        copy.unlink()


def requests(summary):
    return [(m["request"], m["pid"]) for m in summary["messages"]]


def added_then_removed(*pids):
    """The messages of a run that registers pids at the start; the final event 0 stops them."""
    return [("add", pid) for pid in pids] + [("remove", pid) for pid in pids]


def display_aspect(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=display_aspect_ratio", "-of", "json", str(path)],
                           capture_output=True, text=True, check=True)
    return json.loads(probe.stdout)["streams"][0]["display_aspect_ratio"]


def scenario_aspect(bench):
    source = bench.recording("broadcast.ts")
    bench.patch("16:9")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    before, after = source.read_bytes(), (bench.work / "out.ts").read_bytes()
    expected = ts_judge.aspect_offsets(before, VIDEO_PID)
    check(len(expected) > 5, "the recording has too few sequence headers at PES starts")
    check(ts_judge.differing_offsets(before, after) == expected, "changed bytes are not exactly the aspect bytes")
    for offset in expected:
        check(before[offset] >> 4 == 2 and after[offset] >> 4 == 3, f"aspect at {offset} is not 4:3 -> 16:9")
        check(before[offset] & 0x0F == after[offset] & 0x0F, f"frame-rate nibble at {offset} changed")
    check(display_aspect(source) == "4:3" and display_aspect(bench.work / "out.ts") == "16:9",
          "ffprobe does not see 4:3 turned into 16:9")
    video_packets = sum(1 for _, p in ts_judge.packets(before) if ts_judge.pid_of(p) == VIDEO_PID)
    check(summary["routed"] == video_packets, f"routed {summary['routed']}, video packets {video_packets}")
    check(summary["changed"] == {"aspect": len(expected), "relabel": 0, "scrambled": 0, "other": 0},
          f"changed counts {summary['changed']}")
    check(requests(summary) == added_then_removed(VIDEO_PID), f"messages {summary['messages']}")
    check(summary["menu"] == {"enabled": True, "checked": True}, f"menu {summary['menu']}")
    check(summary["packets"] == len(before) // 188, "packet count")
    # Before and after, as play tells them: every header the plug-in changed, from 4:3 to 16:9.
    check(summary["before_after"]["video"] == [{"pid": VIDEO_PID, "codec": "mpeg2", "before": "4:3", "after": "16:9",
                                                "count": len(expected)}], f"before and after {summary['before_after']}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check(f"video PID {VIDEO_PID} (0x{VIDEO_PID:04X}): aspect 4:3 -> 16:9 in {len(expected)} sequence headers\n"
          in text, f"play text:\n{text}")


def scenario_ac3pes(bench):
    source = bench.recording("broadcast.ts")
    bench.patch("AC3PES")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    before, after = source.read_bytes(), (bench.work / "out.ts").read_bytes()
    ids = ts_judge.stream_id_offsets(before, AUDIO_PID)
    check(ids and all(before[o] == 0xC0 for o in ids), "the recording's audio is not under 0xC0")
    check(all(after[o] == 0xBD for o in ids), "an audio PES start does not carry 0xBD")
    check(ts_judge.differing_offsets(before, after) == ids, "bytes other than the audio stream ids changed")
    check(summary["changed"]["relabel"] == len(ids) and summary["warnings"] == [],
          f"changed counts {summary['changed']}, warnings {summary['warnings']}")
    check(summary["before_after"]["audio"] == [{"pid": AUDIO_PID, "before": 0xC0, "after": 0xBD, "count": len(ids)}],
          f"before and after {summary['before_after']}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check(f"audio PID {AUDIO_PID} (0x{AUDIO_PID:04X}): stream id 0xC0 -> 0xBD in {len(ids)} PES packets\n" in text,
          f"play text:\n{text}")
    check(requests(summary) == added_then_removed(AUDIO_PID), f"messages {summary['messages']}")
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(bench.work / "out.ts"), "-f", "null", "-"],
                            capture_output=True, text=True)
    check(decode.returncode == 0 and decode.stderr == "", f"ffmpeg does not decode the output: {decode.stderr}")


def scenario_scrambled(bench):
    source = bench.recording("midstream.ts")
    bench.patch("SCRAMBLEDFLAG")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    before, after = source.read_bytes(), (bench.work / "out.ts").read_bytes()
    marks = ts_judge.expected_scrambled_marks(before, {VIDEO_PID, AUDIO_PID})
    check(len(marks) >= 2, "the recording does not start inside PES packets")
    check(ts_judge.differing_offsets(before, after) == [m + 3 for m in marks],
          "marked packets are not exactly those before the first clean PES start")
    check(all(after[m + 3] == before[m + 3] | 0x40 for m in marks), "marking is not the scrambling bit 0x40")
    check(summary["changed"]["scrambled"] == len(marks), f"changed counts {summary['changed']}")
    check(requests(summary) == added_then_removed(VIDEO_PID, AUDIO_PID), f"messages {summary['messages']}")


def windows_of(offsets, bounds):
    """Counts offsets per window between consecutive packet bounds."""
    counts = [0] * (len(bounds) - 1)
    for offset in offsets:
        packet = offset // 188
        counts[next(i for i in range(len(counts)) if bounds[i] <= packet < bounds[i + 1])] += 1
    return counts


def scenario_at_sequence(bench):
    source = bench.recording("broadcast.ts")
    bench.patch("16:9,AC3PES")
    before = source.read_bytes()
    count = len(before) // 188
    click, click_again, stop, tune = (count * k // 5 for k in range(1, 5))
    summary = bench.play(source, bench.work / "out.ts", *TUNE, "--at", f"{click}:click", "--at",
                         f"{click_again}:click", "--at", f"{stop}:stop", "--at", f"{tune}:tune")
    after = (bench.work / "out.ts").read_bytes()
    check(requests(summary) == [("add", AUDIO_PID), ("add", VIDEO_PID), ("remove", AUDIO_PID),
                                ("remove", VIDEO_PID), *added_then_removed(AUDIO_PID, VIDEO_PID)],
          f"messages {summary['messages']}")
    bounds = [0, click, click_again, stop, tune, count]
    patched = {0, 2, 4}  # windows in which patching is on and the PIDs are routed
    candidates = sorted(ts_judge.aspect_offsets(before, VIDEO_PID) + ts_judge.stream_id_offsets(before, AUDIO_PID))
    check(all(windows_of(candidates, bounds)), "a window has nothing the plug-in could edit")
    expected = [o for o in candidates if windows_of([o], bounds).index(1) in patched]
    check(ts_judge.differing_offsets(before, after) == expected, "edits do not follow click, click, stop, tune")
    check(summary["menu"] == {"enabled": True, "checked": True}, f"menu {summary['menu']}")
    once = bench.play(source, bench.work / "once.ts", *TUNE, "--at", f"{click}:click")
    check(once["menu"] == {"enabled": True, "checked": False}, f"menu after one click {once['menu']}")
    # The summary says why the changes stop mid-way.
    check(summary["clicks"] == [click, click_again] and once["clicks"] == [click], f"clicks {summary['clicks']}")
    text = bench.run(source, "-o", bench.work / "once.ts", "--program-dir", bench.program, *TUNE, "--at",
                     f"{click}:click").stderr.decode()
    check(f"the menu item was clicked before packet {click}: each click switches patching off" in text, text)
    # A channel at frequency 0 (no --frequency) is selected again after a stop.
    bench.patch("16:9,AC3PES", Frequency=0)
    again = bench.play(source, bench.work / "again.ts", "--at", f"{stop}:stop", "--at", f"{tune}:tune")
    check(requests(again) == [("add", AUDIO_PID), ("add", VIDEO_PID), ("remove", AUDIO_PID),
                              ("remove", VIDEO_PID), *added_then_removed(AUDIO_PID, VIDEO_PID)],
          f"messages at frequency 0 {again['messages']}")


def scenario_tuning(bench):
    source = bench.recording("broadcast.ts")
    bench.patch("16:9")
    other = dict(CHANNEL_KEYS, SID=99, PMTPID=300)
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Channel0": other, "Channel1": CHANNEL_KEYS}))
    auto = bench.play(source, bench.work / "auto.ts", *TUNE)
    listed = bench.play(source, bench.work / "listed.ts", "--channel", f"{listing}:Channel1")
    first = bench.play(source, bench.work / "first.ts", "--channel", listing)
    check(auto["channel"] == listed["channel"], f"records differ: {auto['channel']} and {listed['channel']}")
    check(requests(auto) == requests(listed) == added_then_removed(VIDEO_PID), "the two tunings select differently")
    check((bench.work / "auto.ts").read_bytes() == (bench.work / "listed.ts").read_bytes(), "outputs differ")
    check(first["channel"]["sid"] == 99 and requests(first) == [], "the default section is not Channel0")
    check((bench.work / "first.ts").read_bytes() == source.read_bytes(), "another channel was patched")


def scenario_sync(bench):
    clean = (bench.recordings / "broadcast.ts").read_bytes()
    cut = 500 * 188
    garbage = bytes([0x47, 0x00] * 50)
    trailing = bytes([0x47] * 77)
    source = bench.work / "damaged.ts"
    source.write_bytes(clean[:cut] + garbage + clean[cut:] + trailing)
    bench.patch("16:9")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    after = (bench.work / "out.ts").read_bytes()
    expected = [o if o < cut else o + len(garbage) for o in ts_judge.aspect_offsets(clean, VIDEO_PID)]
    check(ts_judge.differing_offsets(source.read_bytes(), after) == expected, "edits are misplaced around the damage")
    check(summary["unsynced_bytes"] == len(garbage) and summary["trailing_bytes"] == len(trailing),
          f"unsynced {summary['unsynced_bytes']}, trailing {summary['trailing_bytes']}")
    check(summary["packets"] == len(clean) // 188, "packet count")


def scenario_outputs(bench):
    source = bench.recording("broadcast.ts")
    bench.patch("16:9,AC3PES")
    bench.play(source, bench.work / "file.ts", *TUNE)
    expected = (bench.work / "file.ts").read_bytes()
    for name in ("-", "/dev/stdout"):
        piped = bench.run(source, "-o", name, "--program-dir", bench.program, "--quiet", *TUNE)
        check(piped.returncode == 0 and piped.stdout == expected,
              f"-o {name} into a pipe does not give the same bytes: {piped.stderr.decode()}")
    # A pipe as input while tuning from the stream: what the tuning read is streamed too.
    for pipe in ("/dev/stdin", "-"):
        from_pipe = bench.run(pipe, "-o", "-", "--program-dir", bench.program, "--quiet", *TUNE,
                              stdin_bytes=source.read_bytes())
        check(from_pipe.returncode == 0, from_pipe.stderr.decode())
        check(from_pipe.stdout == expected, f"{pipe} gives {len(from_pipe.stdout)} bytes, not {len(expected)}")
    os.chmod(source, 0o640)
    in_place = bench.run(source, "--in-place", "--program-dir", bench.program, "--quiet", *TUNE)
    check(in_place.returncode == 0, in_place.stderr.decode())
    check(source.read_bytes() == expected, "--in-place does not give the same bytes")
    check(os.stat(source).st_mode & 0o777 == 0o640, "--in-place changed the file's permissions")
    check(sorted(p.name for p in bench.work.iterdir()) == ["broadcast.ts", "file.ts", "program"],
          "temporary files are left behind")
    # Only the changed bytes are written: the file stays the same file, and a hard link sees the patch.
    shutil.copyfile(bench.recordings / "broadcast.ts", source)
    link = bench.work / "link.ts"
    os.link(source, link)
    inode = os.stat(source).st_ino
    in_place = bench.run(source, "--in-place", "--program-dir", bench.program, "--quiet", *TUNE)
    check(in_place.returncode == 0, in_place.stderr.decode())
    check(os.stat(source).st_ino == inode and link.read_bytes() == expected, "--in-place did not write into the file")
    link.unlink()
    # The whole copy beside the file, renamed over it, when asked for.
    shutil.copyfile(bench.recordings / "broadcast.ts", source)
    whole = bench.run(source, "--in-place", "--whole-copy", "--program-dir", bench.program, "--quiet", *TUNE)
    check(whole.returncode == 0, whole.stderr.decode())
    check(source.read_bytes() == expected, "--in-place --whole-copy does not give the same bytes")
    check(os.stat(source).st_ino != inode, "--whole-copy did not put a new file in place")
    check(sorted(p.name for p in bench.work.iterdir()) == ["broadcast.ts", "file.ts", "program"],
          "temporary files are left behind")
    # A name as long as the file system allows: the hidden names beside it are shortened to fit.
    long_name = bench.work / ("x" * 247 + ".ts")
    for case, args in (("changed bytes", ["--in-place"]), ("whole copy", ["--in-place", "--whole-copy"]),
                       ("-o", ["-o", long_name])):
        shutil.copyfile(bench.recordings / "broadcast.ts", long_name)
        given = source if case == "-o" else long_name
        result = bench.run(given, *args, "--program-dir", bench.program, "--quiet", *TUNE)
        check(result.returncode == 0 and long_name.read_bytes() == expected,
              f"a 250-byte name, {case}: exit {result.returncode}, {result.stderr.decode()}")
        check(sorted(p.name for p in bench.work.iterdir()) == sorted([long_name.name, "broadcast.ts", "file.ts", "program"]),
              f"a 250-byte name, {case}: files left")
    long_name.unlink()


def default_ending_signals():
    """In the child before exec: SIGINT, SIGTERM and SIGHUP end it, even where the test runner ignores them."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def scenario_errors(bench):
    source = bench.recording("broadcast.ts")
    nopat = bench.recording("nopat.ts")
    bench.patch("16:9")
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Channel0": CHANNEL_KEYS}))
    (bench.work / "old.ts").write_bytes(b"an older output")
    # Not recordings: refused also when --channel spares the tables.
    not_recordings = {"empty.ts": b"", "short.ts": source.read_bytes()[:187],
                      "text.ts": b"[Channel0]\nSID=1\nnot a recording at all\n" * 20,
                      # Text with 0x47 bytes ('G'): no two of them a packet apart.
                      "guide.txt": b"A Guide to Greatness\n" * 40}
    for name, content in not_recordings.items():
        (bench.work / name).write_bytes(content)
    standin = next(pathlib.Path(bench.host).parent.parent.glob("platform/libambrelt-standin.so"))
    out = bench.work / "out.ts"
    common = ["--program-dir", bench.program, *TUNE]
    small_files = {"limit_file_size": 100000}
    cases = [
        # name, arguments, words of the message, how the host is run
        ("missing input", [bench.work / "none.ts", "-o", out, *common], "cannot read", {}),
        # A name another user chose: shown, never obeyed (no title, no colour, no line of its own).
        ("a name with control characters", [bench.work / "a\x1b]0;owned\x07\x1b[31m\nambrelt-host: done.ts", "-o",
                                            out, *common], "\ufffd]0;owned\ufffd\ufffd[31m\ufffdambrelt-host: done.ts", {}),
        ("input is a directory", [bench.program, "-o", out, *common], "cannot read", {}),
        ("output directory missing", [source, "-o", bench.work / "none" / "out.ts", *common], "cannot write", {}),
        ("output below a file", [source, "-o", source / "out.ts", *common], "cannot write", {}),
        ("full disk", [source, "-o", "/dev/full", *common], "No space left", {}),
        ("file-size limit", [source, "-o", out, *common], "File too large", small_files),
        ("file-size limit in place", [source, "--in-place", *common], "File too large", small_files),
        ("file-size limit over an older output", [source, "-o", bench.work / "old.ts", *common], "File too large",
         small_files),
        ("missing plug-in", [source, "-o", out, "--plugin", bench.work / "none.so", *common], "not found", {}),
        ("plug-in without the exports", [source, "-o", out, "--plugin", standin, *common], "lacks the export", {}),
        ("missing channel file", [source, "-o", out, "--channel", bench.work / "none.ini"], "does not exist", {}),
        ("missing channel section", [source, "-o", out, "--channel", f"{listing}:Channel7"], "Channel7", {}),
        ("no PAT", [nopat, "-o", out, "--program-dir", bench.program], "no PAT", {}),
        ("no PAT over an older output", [nopat, "-o", bench.work / "old.ts"], "no PAT", {}),
        ("missing program directory", [source, "-o", out, "--program-dir", bench.work / "none"], "does not exist", {}),
        ("a file as program directory", [source, "-o", out, "--program-dir", listing], "is a file, not a directory", {}),
        ("a directory as channel file", [source, "-o", out, "--channel", bench.program], "is a directory", {}),
        ("--json with -o -", [source, "-o", "-", "--json"], "--json", {}),
        ("in place on a device", ["/dev/null", "--in-place", "--channel", listing, "--program-dir", bench.program],
         "not a regular file", {}),
        ("no output", [source], "-o OUTPUT", {}),
        ("malformed --at", [source, "-o", out, *common, "--at", "x:click"], "--at x:click", {}),
        *((f"{name} with --channel", [bench.work / name, "-o", out, "--channel", listing, "--program-dir",
                                      bench.program], words, {})
          for name, words in (("empty.ts", "no transport packet found in 0 bytes"),
                              ("short.ts", "no transport packet found in 187 bytes"),
                              ("text.ts", "no transport packet found in 800 bytes"))),
        ("empty.ts tuned from its tables", [bench.work / "empty.ts", "-o", out, "--program-dir", bench.program],
         "empty.ts: no transport packet found in 0 bytes (188, 192 or 204 bytes each, starting with 0x47): not a "
         "recording", {}),
        # What --channel would meet is said at once, not a PAT to tune around.
        ("text with 0x47 bytes tuned from its tables", [bench.work / "guide.txt", "-o", out, "--program-dir",
                                                        bench.program], "guide.txt: no transport packet found in 840 "
         "bytes (188, 192 or 204 bytes each, starting with 0x47): not a recording", {}),
        ("summary to a full standard output", [source, "-o", "/dev/null", "--json", "--quiet", *common],
         "summary", {"stdout_path": "/dev/full"}),
    ]
    # A wrong command line exits 2, anything else that fails 1, as in every command.
    usage = {"missing channel file", "missing channel section", "missing program directory", "--json with -o -",
             "a file as program directory", "a directory as channel file",
             "no output", "malformed --at"}
    inputs = {p: digest(p) for p in (source, nopat, bench.work / "old.ts", listing,
                                     *(bench.work / name for name in not_recordings))}
    names = sorted(p.name for p in bench.work.iterdir())
    failures = []
    for name, args, words, how in cases:
        result = bench.run(*args, **how)
        lines = result.stderr.decode().splitlines()
        problems = []
        if result.returncode != (2 if name in usage else 1):
            problems.append(f"exit status {result.returncode}")
        if len(lines) != 1 or not lines[0].startswith("ambrelt-host: error: ") or words not in lines[0]:
            problems.append(f"message {lines}")
        if result.stdout:
            problems.append("output on standard output")
        if any(digest(p) != d for p, d in inputs.items()):
            problems.append("a file was modified")
        if sorted(p.name for p in bench.work.iterdir()) != names:
            problems.append(f"files left: {sorted(p.name for p in bench.work.iterdir())}")
        if problems:
            failures.append(f"{name}: {'; '.join(problems)}")
    check(not failures, "\n".join(failures))


def scenario_interrupted(bench):
    """A signal ends the run while the output is being written: nothing is left behind."""
    source = bench.recording("broadcast.ts")
    bench.patch("16:9")
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Channel0": CHANNEL_KEYS}))
    (bench.work / "old.ts").write_bytes(b"an older output")
    files = {p: digest(p) for p in (source, listing, bench.work / "old.ts")}
    names = sorted(p.name for p in bench.work.iterdir())

    failures = []
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for output in ("new.ts", "old.ts"):
            # A pipe that stays open: the host waits for more while its output is half written.
            host = subprocess.Popen([bench.host, "play", "/dev/stdin", "-o", str(bench.work / output), "--channel",
                                     str(listing), "--program-dir", str(bench.program), "--quiet"],
                                    stdin=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_ending_signals)
            host.stdin.write(source.read_bytes()[:100 * 188])  # less than a pipe holds: never blocks
            host.stdin.flush()
            deadline = time.monotonic() + 20
            while not list(bench.work.glob(f".{output}.ambrelt-*")) and time.monotonic() < deadline:
                time.sleep(0.05)
            host.send_signal(number)
            status = host.wait(timeout=20)
            host.stdin.close()
            lines = host.stderr.read().decode().splitlines()
            left = sorted(p.name for p in bench.work.iterdir())
            case = f"{signal.Signals(number).name} writing {output}"
            if status != -number:
                failures.append(f"{case}: exit status {status}")
            if lines != [f"ambrelt-host: stopped by {signal.Signals(number).name}: no output was written"]:
                failures.append(f"{case}: last words {lines}")
            if left != names:
                failures.append(f"{case}: files left: {left}")
            if any(digest(p) != d for p, d in files.items()):
                failures.append(f"{case}: a file was modified")

    # A run killed outright leaves its unfinished copy, named after its
    # process; the next run to that output removes it and says so. A live
    # run's copy (this script's) stays.
    host = subprocess.Popen([bench.host, "play", "/dev/stdin", "-o", str(bench.work / "new.ts"), "--channel",
                             str(listing), "--program-dir", str(bench.program), "--quiet"],
                            stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
    host.stdin.write(source.read_bytes()[:100 * 188])
    host.stdin.flush()
    deadline = time.monotonic() + 20
    while not list(bench.work.glob(".new.ts.ambrelt-*")) and time.monotonic() < deadline:
        time.sleep(0.05)
    host.kill()
    host.wait(timeout=20)
    host.stdin.close()
    dead = list(bench.work.glob(".new.ts.ambrelt-*"))
    start = pathlib.Path("/proc/self/stat").read_text().rsplit(")", 1)[1].split()[19]
    live = bench.work / f".new.ts.ambrelt-{os.getpid()}-{start}-AbCdEf"
    live.write_bytes(b"a live run's copy")
    result = bench.run(source, "-o", bench.work / "new.ts", "--channel", listing, "--program-dir", bench.program)
    lines = [line for line in result.stderr.decode().splitlines() if "unfinished copy" in line]
    if len(dead) != 1 or dead[0].name.split("-")[1] != str(host.pid) or result.returncode != 0 \
            or dead[0].exists() or not live.exists() or len(lines) != 1 or str(dead[0]) not in lines[0]:
        failures.append(f"a killed run's copy {dead}: exit {result.returncode}, left {dead and dead[0].exists()}, "
                        f"live kept {live.exists()}, {lines}")
    live.unlink()
    check(not failures, "\n".join(failures))


def scenario_installed(bench):
    """The tree cmake --install made: the host finds the plug-in and the
    stand-in beside itself in bin/, and the examples are in share/."""
    bin_folder = pathlib.Path(bench.host).parent
    check(bin_folder.name == "bin", f"the installed host is in {bin_folder}, not in a bin/ folder")
    for library in ("Ambrelt.so", "libambrelt-standin.so"):
        check((bin_folder / library).is_file(), f"{library} is not installed beside the host")
    examples = bin_folder.parent / "share" / "ambrelt" / "examples"
    for example in ("satellite-ac3.patch", "cable-aspect.patch", "scrambled.patch", "UserMode/per-user/UserMode.ini"):
        check((examples / example).is_file(), f"{example} is not installed in {examples}")
    source = bench.recording("broadcast.ts")
    bench.patch("16:9,AC3PES")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    check(summary["changed"]["aspect"] > 0 and summary["changed"]["relabel"] > 0,
          f"the installed plug-in patched nothing: {summary['changed']}")
    check(requests(summary) == added_then_removed(AUDIO_PID, VIDEO_PID), f"messages {summary['messages']}")


def ffprobe_streams(path):
    """{pid: stream} as ffprobe sees the recording: the outside judge of probe."""
    result = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_programs", "-of", "json", str(path)],
                            capture_output=True, text=True, check=True)
    return {int(stream["id"], 16): stream for stream in json.loads(result.stdout)["streams"]}


def probe_json(bench, *args, stdin_bytes=None):
    result = bench.command("probe", *args, "--json", stdin_bytes=stdin_bytes)
    check(result.returncode == 0 and result.stderr == b"", f"probe failed: {result.stderr.decode()}")
    return json.loads(result.stdout)


def one_line_error(result, words):
    lines = result.stderr.decode().splitlines()
    return (result.returncode == 1 and result.stdout == b"" and len(lines) == 1
            and lines[0].startswith("ambrelt-host: error: ") and words in lines[0])


def scenario_probe(bench):
    source = bench.recording("broadcast.ts")
    report = probe_json(bench, source)
    check(report["stream_id"] == STREAM_ID and len(report["programmes"]) == 1, f"tables {report}")
    programme = report["programmes"][0]
    check((programme["sid"], programme["pmt_pid"], programme["pcr_pid"]) == (SID, PMT_PID, VIDEO_PID),
          f"programme {programme}")
    streams = {s["pid"]: s for s in programme["streams"]}
    judged = ffprobe_streams(source)
    check(sorted(streams) == sorted(judged) == [VIDEO_PID, AUDIO_PID], f"PIDs {sorted(streams)} / {sorted(judged)}")
    video, audio = streams[VIDEO_PID], streams[AUDIO_PID]
    check(judged[VIDEO_PID]["codec_name"] == "mpeg2video" and video["codec"] == "MPEG-2 video", f"video {video}")
    check(video["sequence_header"] == {"width": 320, "height": 240, "aspect": judged[VIDEO_PID]["display_aspect_ratio"],
                                       "frame_rate": "25"}, f"sequence header {video['sequence_header']}")
    check(video["stream_ids"] == [0xE0] and video["sequence_headers_reachable"] > 0, f"video {video}")
    check(judged[AUDIO_PID]["codec_name"] == "ac3" and audio["codec"] == "AC-3 audio", f"audio {audio}")
    check(audio["stream_ids"] == [0xC0] and audio["payloads_with_ac3_sync"] == audio["payloads_checked"] > 0
          and audio["ac3_under_mpeg_audio_id"], f"audio {audio}")
    section = programme["section"]
    check(section["patch_type"] == "AC3PES" and section["aspect_seen"] == "4:3", f"section {section}")
    for line in ["[Channel0]", "TunerType=1", f"StreamID={STREAM_ID}", f"SID={SID}", f"PMTPID={PMT_PID}",
                 f"VPID={VIDEO_PID}", f"APID={AUDIO_PID}", "AC3=1", f"PCRPID={VIDEO_PID}", "PatchType=AC3PES",
                 "; Frequency=?"]:
        check(line in section["text"].splitlines() or any(l.startswith(line) for l in section["text"].splitlines()),
              f"section lacks {line}: {section['text']}")
    text = bench.command("probe", source, "--frequency", FREQUENCY).stdout.decode()
    check("AC-3 carried under an MPEG-audio stream id" in text and f"Frequency={FREQUENCY}" in text.splitlines(),
          f"text output {text}")
    # A pipe gives the same report.
    piped = probe_json(bench, "/dev/stdin", stdin_bytes=source.read_bytes())
    check(piped["programmes"] == report["programmes"], "a piped recording is probed differently")

    several = bench.recording("programmes.ts")
    report = probe_json(bench, several)
    judged = ffprobe_streams(several)
    check(report["stream_id"] == PROGRAMMES_STREAM_ID, f"stream id {report['stream_id']}")
    check([(p["sid"], p["service_name"], p["provider_name"]) for p in report["programmes"]]
          == [(sid, name, provider) for sid, name, provider, _, _ in PROGRAMMES], f"programmes {report['programmes']}")
    for programme, (sid, _, _, aspect, audio) in zip(report["programmes"], PROGRAMMES):
        video, sound = programme["streams"]
        check(video["sequence_header"]["aspect"] == aspect == judged[video["pid"]]["display_aspect_ratio"],
              f"SID {sid} aspect {video['sequence_header']}")
        check(judged[sound["pid"]]["codec_name"] == audio and sound["ac3_under_mpeg_audio_id"] is False,
              f"SID {sid} audio {sound}")
        check(programme["section"]["patch_type"] == "", f"SID {sid} needs no keyword: {programme['section']}")
    check((report["programmes"][1]["streams"][1]["payloads_with_ac3_sync"] > 0) == (PROGRAMMES[1][4] == "ac3"),
          "AC-3 under private stream 1 is not seen as AC-3")
    chosen = probe_json(bench, several, "--sid", PROGRAMMES[1][0])
    check([p["section"] is not None for p in chosen["programmes"]] == [False, True], "--sid does not choose")
    check("[Channel0]" in chosen["programmes"][1]["section"]["text"], "the one section is not Channel0")

    failures = []
    for name, args, words in [("no PAT", [bench.recording("nopat.ts")], "no PAT"),
                              ("unknown programme", [source, "--sid", 999], "no programme with service id 999"),
                              ("missing input", [bench.work / "none.ts"], "cannot read")]:
        if not one_line_error(bench.command("probe", *args), words):
            failures.append(name)
    check(not failures, f"not one clear error line: {failures}")


def scenario_round_trip(bench):
    """probe writes the section, lint reports nothing and lists the PIDs, play registers exactly those."""
    source = bench.recording("broadcast.ts")
    text = bench.command("probe", source, *TUNE, "--symbolrate", 22000, "--polarity", "h").stdout.decode()
    section = text[text.index("[Channel0]"):]
    (bench.program / "probed.patch").write_text(section)
    lint = bench.command("lint", "--program-dir", bench.program, "--json")
    check(lint.returncode == 0, f"lint exit status {lint.returncode}: {lint.stdout.decode()}")
    report = json.loads(lint.stdout)
    check(report["problems"] == 0 and len(report["files"]) == 1, f"lint {report}")
    entry = report["files"][0]["entries"][0]
    pids = entry["tune"]["pids"]
    check(pids == [AUDIO_PID] and entry["keywords"] == "AC3PES", f"lint entry {entry}")
    words = bench.command("lint", "--program-dir", bench.program)
    check(words.returncode == 0 and words.stdout.decode().endswith("no problems found\n"), words.stdout.decode())
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    check(requests(summary) == added_then_removed(*pids), f"play registers {requests(summary)}, lint listed {pids}")
    # One form of the tune in both commands: the entry that drives the patcher as file, line, section, keywords.
    check(entry["tune"] == summary["tune"], f"lint's tune {entry['tune']}, play's {summary['tune']}")
    # One channel record, one vocabulary: the same keys with the same types in all three commands.
    probed = probe_json(bench, source, *TUNE, "--symbolrate", 22000, "--polarity", "h")
    records = {"play": summary["channel"], "probe": probed["programmes"][0]["section"]["channel"],
               "lint": entry["record"]}
    shapes = {command: {key: type(value).__name__ for key, value in record.items()}
              for command, record in records.items()}
    check(shapes["play"] == shapes["probe"] == shapes["lint"], f"channel records differ in shape: {shapes}")
    for key in ["tuner_type", "frequency", "symbolrate", "polarity", "stream_id", "sid", "pmt_pid", "pcr_pid", "vpid", "apid"]:
        check(len({json.dumps(record[key]) for record in records.values()}) == 1,
              f"{key} differs between the commands: {records}")
    before, after = source.read_bytes(), (bench.work / "out.ts").read_bytes()
    ids = ts_judge.stream_id_offsets(before, AUDIO_PID)
    check(ts_judge.differing_offsets(before, after) == ids and all(after[o] == 0xBD for o in ids),
          "the suggested AC3PES is not what play applied")


def scenario_lint(bench):
    faults = bench.program / "faults.patch"
    faults.write_text("[Patch]\nPatchType=16:9, AC3PES\n"
                      "[Channel0]\nFrequency=11957\nPolarity=V\nStreamID=1911\nSID=4660\nPMTPID=256\n"
                      "VPID=512 ; video\nAPID=513\nAC3=1\n"
                      "[Channel2]\nSID=1\n")
    result = bench.command("lint", faults)
    lines = result.stdout.decode().splitlines()
    expected = [f"{faults}:2: PatchType piece \" AC3PES\" has a blank beside a comma",
                f"{faults}:3: warning: [Channel0] the entry registers no PID",
                f"{faults}:5: Polarity \"V\" reads as horizontal",
                f"{faults}:9: \"512 ; video\" is no valid number for VPID",
                f"{faults}:12: section [Channel2] is never read"]
    check(result.returncode == 1, f"exit status {result.returncode}")
    for start in expected:
        check(sum(line.startswith(start) for line in lines) == 1, f"not once: {start}\n{result.stdout.decode()}")
    located = [line for line in lines if line.startswith(f"{faults}:") and line[len(f"{faults}:")].isdigit()]
    check(len(located) == len(expected), result.stdout.decode())

    listing = bench.work / "list.ini"
    listing.write_text(ini({"Tuned": CHANNEL_KEYS}))
    near = bench.program / "near.patch"
    near.write_text(ini({"Patch": {"PatchType": "AC3PES"}, "Channel0": dict(CHANNEL_KEYS, Frequency=11957),
                         "Channel1": dict(CHANNEL_KEYS, Frequency=11956)}))
    result = bench.command("lint", near, "--channel", f"{listing}:Tuned")
    out = result.stdout.decode()
    check(f"differs: {near}:3 [Channel0]: Frequency 11957 is 3 away from 11954; satellite allows 2" in out, out)
    check(f"matches: {near}:" in out and "[Channel1]" in out and result.returncode == 0, out)
    result = bench.command("lint", near, "--channel", f"{listing}:Tuned", "--json")
    report = json.loads(result.stdout)
    check([e["matches"] for e in report["channel"]["entries"]] == [False, True], f"json {report['channel']}")
    check(report["channel"]["tune"]["pids"] == [AUDIO_PID], f"json {report['channel']}")
    # No entry matches: lint names the nearest, as play does.
    listing.write_text(ini({"Tuned": dict(CHANNEL_KEYS, Frequency=12000)}))
    result = bench.command("lint", near, "--channel", f"{listing}:Tuned", "--json")
    nearest = json.loads(result.stdout)["channel"]["nearest"]
    check((nearest["file"], nearest["section"], nearest["line"], nearest["keywords"]) == (str(near), "Channel0", 3, "AC3PES")
          and nearest["first_difference"].startswith("Frequency 11957 is 43 away from 12000"), f"nearest {nearest}")
    text = bench.command("lint", near, "--channel", f"{listing}:Tuned").stdout.decode()
    check(f"nearest: {near}:3 [Channel0]: Frequency 11957 is 43 away" in text, text)

    clean = bench.command("lint", bench.program / "near.patch")
    check(clean.returncode == 0 and clean.stdout.decode().endswith("no problems found\n"), clean.stdout.decode())
    for args in (["--no-such-option"], ["--channel", bench.work / "none.ini", near],
                 ["--program-dir", bench.work / "none"]):
        wrong = bench.command("lint", *args)
        check(wrong.returncode == 2 and wrong.stdout == b"", f"{args}: exit status {wrong.returncode}")
    # A file larger than lint reads (the sparse gigabyte takes no disk) is
    # reported and not read, not read whole as the plug-in's loader would.
    hostile = bench.work / "hostile"
    hostile.mkdir()
    with open(hostile / "sparse.patch", "wb") as sparse:
        sparse.write(b"[Patch]\nPatchType=16:9\n")
        sparse.truncate(1 << 30)
    (hostile / "ok.patch").write_text(ini({"Patch": {"PatchType": "16:9"}, "Channel0": CHANNEL_KEYS}))
    # With less memory than the file's size: read whole, it would not fit.
    result = subprocess.run(["prlimit", f"--as={512 << 20}", bench.host, "lint", *sorted(hostile.iterdir()), "--json"],
                            capture_output=True, timeout=60)
    report = json.loads(result.stdout)
    reasons = {pathlib.Path(f["path"]).name: [d["reason"] for d in f["diagnostics"]] for f in report["files"]}
    check(result.returncode == 1 and "more than the 64 MiB the host reads of a patch file: not read" in " ".join(reasons["sparse.patch"])
          and sum(len(f["entries"]) for f in report["files"]) == 1, f"a sparse gigabyte: {result.returncode} {reasons}")

    version = bench.command("--version")
    words = version.stdout.decode().splitlines()
    check(version.returncode == 0 and len(words) == 1 and words[0].startswith("ambrelt-host ")
          and ", plug-in Ambrelt " in words[0], f"--version: {version.stdout.decode()} {version.stderr.decode()}")


JOURNAL_MAGIC = b"AMBUNDO1"


def programme_pids(path):
    """(SID, PMT PID, video PID, audio PID, stream id) of a one-programme recording, as ffprobe sees it."""
    result = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_programs", "-of", "json", str(path)],
                            capture_output=True, text=True, check=True)
    probed = json.loads(result.stdout)
    programme = probed["programs"][0]
    pid_of = {s["codec_type"]: int(s["id"], 16) for s in probed["streams"]}
    return programme["program_id"], programme["pmt_pid"], pid_of["video"], pid_of.get("audio", 0)


def channel_of(path, **overrides):
    """The patch-file keys of the recording's one programme, on satellite at FREQUENCY."""
    sid, pmt, video, audio = programme_pids(path)
    stream_id = probe_json_of(path)["stream_id"]
    return dict({"TunerType": 1, "Frequency": FREQUENCY, "SID": sid, "StreamID": stream_id, "PMTPID": pmt,
                 "VPID": video, "APID": audio, "AC3": 1}, **overrides)


def probe_json_of(path):
    result = subprocess.run([HOST[0], "probe", str(path), "--json"], capture_output=True, check=True)
    return json.loads(result.stdout)


def play_summary(bench, source, *args, program=None):
    """A play with --json and its text summary: (exit status, summary, text)."""
    program = program or bench.program
    out = bench.work / "out.ts"
    as_json = bench.run(source, "-o", out, "--program-dir", program, "--json", *args)
    summary = json.loads(as_json.stdout) if as_json.stdout else None
    return as_json.returncode, summary, as_json.stderr.decode()


def scenario_explain(bench):
    """A GStreamer recording played through patch files that do not fit: the
    summary names the tuned channel and why no entry applied, from each reason
    on; a match names the entry. Nothing changed is said in one line, and
    --strict makes it exit 1."""
    source = bench.recording("gst-mpeg2.ts")
    keys = channel_of(source)
    empty = bench.work / "empty"
    empty.mkdir()
    cases = [
        # name, program directory, patch keys, extra arguments, words of the reason, words of the first difference
        ("no patch file", empty, None, TUNE, f"no *.patch file in {empty}", None),
        ("--frequency forgotten", None, keys, [], "no entry describes the tuned channel", "Frequency 11954 is 11954 away from 0"),
        ("another SID", None, dict(keys, SID=keys["SID"] + 1), TUNE, "no entry describes the tuned channel",
         f"SID {keys['SID'] + 1} differs from the channel's {keys['SID']}"),
        ("another tuner", None, dict(keys, TunerType=2), TUNE, "no entry describes the tuned channel",
         "TunerType 2 (DVB-T) differs from the channel's 1 (DVB-S)"),
    ]
    failures = []
    for name, program, patch_keys, args, reason, difference in cases:
        if patch_keys is not None:
            (bench.program / "channel.patch").write_text(ini({"Patch": {"PatchType": "16:9"}, "Channel0": patch_keys}))
        status, summary, text = play_summary(bench, source, *args, program=program)
        problems = []
        if status != 0:
            problems.append(f"exit status {status}")
        if summary["tune"]["active"] is not None or summary["changed"]["aspect"] != 0:
            problems.append(f"an entry applied: {summary['tune']}")
        if reason not in (summary["nothing_changed"] or ""):
            problems.append(f"nothing_changed {summary['nothing_changed']!r}")
        if difference and not (len(summary["entries"]) == 1 and
                               summary["entries"][0]["first_difference"].startswith(difference)):
            problems.append(f"entries {summary['entries']}")
        if name == "--frequency forgotten" and not any("--frequency" in note for note in summary["notes"]):
            problems.append(f"notes {summary['notes']}")
        text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", program or bench.program,
                         *args).stderr.decode()
        for words in ("tuned: DVB-S, Frequency", "no entry applied: ", f"nothing changed: {reason}", difference or ""):
            if words not in text:
                problems.append(f"text lacks {words!r}:\n{text}")
        strict = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", program or bench.program,
                           "--strict", "--quiet", *args)
        if strict.returncode != 1 or strict.stderr or (bench.work / "out.ts").read_bytes() != source.read_bytes():
            problems.append(f"--strict: exit status {strict.returncode}, {strict.stderr.decode()!r}")
        if problems:
            failures.append(f"{name}: {'; '.join(problems)}")
        (bench.program / "channel.patch").unlink(missing_ok=True)
    check(not failures, "\n".join(failures))

    bench.patch("16:9", **channel_of(source))
    status, summary, _ = play_summary(bench, source, *TUNE, "--strict")
    active = summary["tune"]["active"] or {}
    check(status == 0 and summary["nothing_changed"] is None and summary["changed"]["aspect"] > 0,
          f"a match: status {status}, {summary['nothing_changed']}, {summary['changed']}")
    check((pathlib.Path(active.get("file", "")).name, active.get("section"), active.get("line"), active.get("keywords"))
          == ("channel.patch", "Channel0", 3, "16:9"), f"active entry {active}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check("entry applied: " in text and "channel.patch:3 [Channel0], PatchType 16:9" in text and
          "nothing changed" not in text, f"text of a match:\n{text}")
    check(display_aspect(bench.work / "out.ts") == "16:9", "ffprobe does not show 16:9 after the match")


def video_sequence_headers(data, pid):
    """(all, reachable, cut by the packet's end, inside a PES packet): the MPEG-2 sequence headers of pid,
    read independently of the host. Reachable: right after a video PES header, aspect byte in that packet."""
    payload, starts = bytearray(), set()
    for _, packet in ts_judge.packets(data):
        if ts_judge.pid_of(packet) != pid or (start := ts_judge.payload_offset(packet)) is None:
            continue
        if (sid := ts_judge.pes_stream_id_offset(packet)) is not None and sid + 5 < 188:
            starts.add(len(payload) + sid + 6 + packet[sid + 5] - start)
        payload += packet[start:]
    found = [at for at in range(len(payload)) if payload.startswith(b"\x00\x00\x01\xb3", at)]
    reachable = len(ts_judge.aspect_offsets(data, pid))
    cut = sum(at in starts for at in found) - reachable
    return len(found), reachable, cut, len(found) - reachable - cut


def header_counts(video):
    """The same four counts from the host's JSON."""
    return tuple(video[key] for key in ("sequence_headers", "sequence_headers_reachable",
                                        "sequence_headers_cut_by_packet_end", "sequence_headers_inside_pes_packet"))


def scenario_sequence_headers(bench):
    """mplex and ps2ts: most sequence headers lie inside a PES packet. probe and
    play report N of M and why the others are left; the plug-in edits the N;
    probe then sees mixed aspects."""
    source = bench.recording("mplex.ts")
    keys = channel_of(source)
    counts = video_sequence_headers(source.read_bytes(), keys["VPID"])
    everything, reachable, _, inside = counts
    check(0 < reachable < everything and inside > 0, f"the recording's headers: {counts}")
    report = probe_json(bench, source)
    video = next(s for s in report["programmes"][0]["streams"] if s["pid"] == keys["VPID"])
    check(header_counts(video) == counts, f"probe counts {header_counts(video)}, not {counts}")
    words = (f"{reachable} of {everything} sequence headers {'is' if reachable == 1 else 'are'} within the plug-in's "
             f"reach", f"{inside} inside a PES packet")
    text = bench.command("probe", source).stdout.decode()
    check(all(w in text for w in words), f"probe text:\n{text}")

    bench.patch("16:9", **keys)
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    check(summary["changed"]["aspect"] == reachable, f"changed {summary['changed']}")
    check(header_counts(summary["video"]) == counts, f"play counts {summary['video']}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check(all(w in text for w in words), f"play text:\n{text}")
    patched = probe_json(bench, bench.work / "out.ts")
    video = next(s for s in patched["programmes"][0]["streams"] if s["pid"] == keys["VPID"])
    check(video["sequence_header"]["aspect"] == "mixed (4:3, 16:9)", f"probe after play: {video['sequence_header']}")

    # ps2ts writes no SDT: probe still stops once every stream was seen enough.
    long = bench.work / "long.ts"
    long.write_bytes(source.read_bytes() * 24)
    report = probe_json(bench, long)
    check(not report["sdt_seen"] and not report["whole_stream"] and report["scanned_bytes"] < long.stat().st_size,
          f"probe read {report['scanned_bytes']} of {long.stat().st_size} bytes without an SDT")


def ts_packet(pid, counter, chunk, start):
    """One packet of pid carrying chunk, adaptation-field stuffing before it to fill 188 bytes."""
    header = bytes([0x47, (0x40 if start else 0) | pid >> 8, pid & 0xFF])
    room = 184 - len(chunk)
    if room == 0:
        return header + bytes([0x10 | counter & 0x0F]) + chunk
    field = bytes([room - 1]) + (b"\x00" + b"\xff" * (room - 2) if room > 1 else b"")
    return header + bytes([0x30 | counter & 0x0F]) + field + chunk


def with_headers_cut(data, pid, keep_every=3):
    """The PES packets of pid packed again: in each one that opens with a
    sequence header, adaptation-field stuffing pushes the header's aspect byte
    into the next packet, except in every keep_every-th, which stays whole."""
    units, order = [], []  # order: other packets as they are, and the index of each PES packet of pid
    for _, packet in ts_judge.packets(data):
        if ts_judge.pid_of(packet) != pid:
            order.append(packet)
            continue
        if packet[1] & 0x40 or not units:
            units.append(bytearray())
            order.append(len(units) - 1)
        if (start := ts_judge.payload_offset(packet)) is not None:
            units[-1] += packet[start:]
    out, counter, headers = bytearray(), 0, 0
    for item in order:
        if isinstance(item, bytes):
            out += item
            continue
        unit, first = units[item], 184
        es = 9 + unit[8] if unit[:3] == b"\0\0\1" else None
        if es is not None and unit[es:es + 4] == b"\0\0\1\xb3":
            headers += 1
            if headers % keep_every:
                first = es + 4  # the start code in this packet, the aspect byte in the next
        at = 0
        while at < len(unit):
            size = first if at == 0 else 184
            out += ts_packet(pid, counter, bytes(unit[at:at + size]), at == 0)
            counter, at = counter + 1, at + size
    return bytes(out)


def scenario_split_headers(bench):
    """Sequence headers cut by the packet's end (adaptation-field stuffing
    before them): probe and play count the ones the plug-in reaches and why the
    others are left, and the plug-in edits exactly the reachable ones."""
    source = bench.work / "cut-headers.ts"
    source.write_bytes(with_headers_cut(bench.recording("broadcast.ts").read_bytes(), VIDEO_PID))
    counts = video_sequence_headers(source.read_bytes(), VIDEO_PID)
    everything, reachable, cut, inside = counts
    check(reachable > 0 and cut > reachable and inside == 0, f"the fixture's headers: {counts}")
    # probe reads the start of the recording: its own counts, in the same words.
    video = next(s for s in probe_json(bench, source)["programmes"][0]["streams"] if s["pid"] == VIDEO_PID)
    seen, seen_reachable, seen_cut, seen_inside = header_counts(video)
    check(0 < seen_reachable < seen_cut and seen == seen_reachable + seen_cut and seen_inside == 0,
          f"probe counts {header_counts(video)}")
    text = bench.command("probe", source).stdout.decode()
    check(f"{seen_reachable} of {seen} sequence headers are within the plug-in's reach" in text and
          f"{seen_cut} cut by the packet's end (the aspect byte is in the next packet)" in text, f"probe text:\n{text}")
    words = (f"{reachable} of {everything} sequence headers are within the plug-in's reach",
             f"the other {cut} as they are: {cut} cut by the packet's end (the aspect byte is in the next packet)")
    bench.patch("16:9")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    check(header_counts(summary["video"]) == counts, f"play counts {summary['video']}")
    before, after = source.read_bytes(), (bench.work / "out.ts").read_bytes()
    check(ts_judge.differing_offsets(before, after) == ts_judge.aspect_offsets(before, VIDEO_PID)
          and summary["changed"]["aspect"] == reachable, f"changed {summary['changed']}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check(all(w in text for w in words), f"play text:\n{text}")


def scenario_already(bench):
    """A second run, and 4:3 on 4:3 video: the plug-in writes what was there,
    and play says so, with the count of headers that said it before."""
    source = bench.recording("broadcast.ts")
    reachable = len(ts_judge.aspect_offsets(source.read_bytes(), VIDEO_PID))
    bench.patch("16:9")
    first = bench.work / "first.ts"
    bench.play(source, first, *TUNE)
    failures = []
    for name, recording, keyword in (("second run", first, "16:9"), ("4:3 on 4:3", source, "4:3")):
        bench.patch(keyword)
        out = bench.work / "again.ts"
        summary = bench.play(recording, out, *TUNE)
        reason = f"already {keyword}: {reachable} of {reachable} sequence headers said so before"
        if summary["nothing_changed"] != reason or out.read_bytes() != recording.read_bytes():
            failures.append(f"{name}: {summary['nothing_changed']!r}, bytes kept: {out.read_bytes() == recording.read_bytes()}")
    check(not failures, "\n".join(failures))


def scenario_gop_cut(bench):
    """A clip of MPEG-2 video cut between two sequence headers: play says the
    clip holds none, and does not call the video another codec."""
    data = bench.recording("broadcast.ts").read_bytes()
    headers = ts_judge.aspect_offsets(data, VIDEO_PID)
    first, second = headers[0] - headers[0] % 188, headers[1] - headers[1] % 188
    tables = b"".join(p for _, p in ts_judge.packets(data[:first]) if ts_judge.pid_of(p) in (0, PMT_PID))
    clip = bench.work / "clip.ts"
    clip.write_bytes(tables + data[first + 188:second])
    check(video_sequence_headers(clip.read_bytes(), VIDEO_PID)[0] == 0, "the clip holds a sequence header")
    bench.patch("16:9")
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Channel0": CHANNEL_KEYS}))
    for args in (TUNE, ["--channel", listing]):
        summary = bench.play(clip, bench.work / "out.ts", *args)
        reason = summary["nothing_changed"] or ""
        check("hold no MPEG-2 sequence header, though the PMT lists MPEG-2 video (stream type 0x02)" in reason
              and "another codec" not in reason, f"{args}: {reason}")
        check((bench.work / "out.ts").read_bytes() == clip.read_bytes(), "the clip changed")


def scenario_ac3pes_mp2(bench):
    """AC3PES on MPEG audio: lint --recording and play warn, naming the PID and
    what it carries; play still relabels as the plug-in does. probe puts APID
    on the AC-3 track."""
    source = bench.recording("mp2-ac3.ts")
    streams = {s["pid"]: s for s in probe_json(bench, source)["programmes"][0]["streams"]}
    mp2, ac3 = sorted(pid for pid, s in streams.items() if s["codec"] != "MPEG-2 video")
    check(streams[ac3]["codec"] == "AC-3 audio" and streams[mp2]["payloads_with_ac3_sync"] == 0,
          f"the fixture's streams: {streams}")
    section = probe_json(bench, source)["programmes"][0]["section"]
    check(section["channel"]["apid"] == ac3 and section["channel"]["ac3"] == 1 and section["patch_type"] == "",
          f"probe's section: {section['channel']}, {section['patch_type']!r}")
    pid_words = f"AC3PES on APID {mp2} (0x{mp2:04X}), which carries MPEG-1 audio (stream type 0x03): 0 of "
    failures = []
    for apid, warned in ((mp2, True), (ac3, False)):
        bench.patch("AC3PES", APID=apid)
        lint = bench.command("lint", "--program-dir", bench.program, "--recording", source, "--json")
        warnings = json.loads(lint.stdout)["files"][0]["entries"][0]["warnings"]
        if any(w.startswith(pid_words) for w in warnings) != warned:
            failures.append(f"lint on APID {apid}: {warnings}")
        summary = bench.play(source, bench.work / "out.ts", *TUNE)
        if bool(summary["warnings"]) != warned or (warned and not summary["warnings"][0].startswith(pid_words)):
            failures.append(f"play on APID {apid}: {summary['warnings']}")
        before, after = source.read_bytes(), (bench.work / "out.ts").read_bytes()
        relabelled = [o for o in ts_judge.stream_id_offsets(before, apid) if before[o] != 0xBD]
        if ts_judge.differing_offsets(before, after) != relabelled or summary["changed"]["relabel"] != len(relabelled):
            failures.append(f"APID {apid}: the bytes are not the plug-in's relabelling")
        if warned and not relabelled:
            failures.append("the MPEG audio has no PES start to relabel")
    check(not failures, "\n".join(failures))
    bench.patch("AC3PES", APID=mp2)
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check(f"warning: {pid_words}" in text and f"audio PID {mp2} (0x{mp2:04X}): 0 of " in text, f"play text:\n{text}")


def scenario_partial(bench):
    """One channel cut from a multiplex: the PAT's first programme has no PMT
    in the file. play takes the first programme whose PMT is there and says
    which it skipped; errors list the services of the PAT."""
    source = bench.recording("programmes.ts")
    pmts = {p["sid"]: p["pmt_pid"] for p in probe_json(bench, source)["programmes"]}
    (first, _, _, _, _), (second, _, _, _, _) = PROGRAMMES
    data = source.read_bytes()
    partial, empty = bench.work / "partial.ts", bench.work / "no-pmt.ts"
    partial.write_bytes(b"".join(p for _, p in ts_judge.packets(data) if ts_judge.pid_of(p) != pmts[first]))
    empty.write_bytes(b"".join(p for _, p in ts_judge.packets(data) if ts_judge.pid_of(p) not in pmts.values()))
    bench.patch("16:9")
    summary = bench.play(partial, bench.work / "out.ts", *TUNE)
    chosen = bench.play(partial, bench.work / "chosen.ts", *TUNE, "--sid", second)
    check(summary["channel"]["sid"] == second and summary["skipped_programmes"] == [first]
          and chosen["skipped_programmes"] == [], f"tuned {summary['channel']['sid']}, {summary['skipped_programmes']}")
    check((bench.work / "out.ts").read_bytes() == (bench.work / "chosen.ts").read_bytes(), "not the --sid run's bytes")
    text = bench.run(partial, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    check(f"service {second} is the first programme of the PAT whose PMT is in the recording; skipped {first}" in text,
          f"play text:\n{text}")
    services = f"the PAT lists the service ids {first} (0x{first:04X}), {second} (0x{second:04X})"
    failures = []
    for name, recording, args, words in (("--sid of a missing PMT", partial, ["--sid", first], f"no PMT for service id {first}"),
                                         ("no PMT at all", empty, [], "the PMT of no programme of the PAT is in the stream"),
                                         ("--sid not in the PAT", partial, ["--sid", 999], "no programme with service id 999")):
        result = bench.run(recording, "-o", bench.work / "err.ts", "--program-dir", bench.program, *TUNE, *args)
        if not (one_line_error(result, words) and services in result.stderr.decode()):
            failures.append(f"{name}: {result.returncode} {result.stderr.decode()}")
    check(not failures and not (bench.work / "err.ts").exists(), "\n".join(failures))


def scenario_zap(bench):
    """A zap: the PAT's transport stream id, the service and the PMT change
    mid-file. play tunes again there, as a viewer does, and says so: the first
    channel's entry no longer patches the second channel. With a channel the
    user chose, that channel stays and the change is warned of. probe gives
    the packet for --at."""
    source = bench.recording("zap.ts")
    data = source.read_bytes()
    split = len((bench.recordings / "zap-first.ts").read_bytes())
    # The second channel's first PMT completes its tables: the tune comes before it is routed.
    zap = next(o for o, p in ts_judge.packets(data, split) if ts_judge.pid_of(p) == PMT_PID) // 188
    why = f"the PAT's transport stream id changed from {STREAM_ID} to {ZAP_STREAM_ID}"
    aspects = ts_judge.aspect_offsets(data, VIDEO_PID)
    check(any(o > split for o in aspects), "the second channel has no sequence header to leave")
    bench.patch("16:9")
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Channel0": CHANNEL_KEYS}))
    cases = [
        # name, arguments, followed, the aspect bytes the plug-in edits, words of the text
        ("followed", TUNE, True, [o for o in aspects if o < zap * 188],
         f"at packet {zap} the recording changed channel ({why}), so the host tuned again, as a viewer does: DVB-S"),
        ("--channel", ["--channel", listing], False, aspects,
         f"warning: at packet {zap} the recording changed channel ({why}); the channel you chose stays tuned"),
        ("--at tune=", [*TUNE, "--at", f"0:tune={listing}"], False, aspects,
         f"warning: at packet {zap} the recording changed channel ({why})"),
    ]
    failures = []
    for name, args, followed, edited, words in cases:
        summary = bench.play(source, bench.work / "out.ts", *args)
        zaps = summary["zaps"]
        got = [(z["packet"], z["why"], z["followed"], z["channel"]["sid"], z["channel"]["stream_id"]) for z in zaps]
        if got != [(zap, why, followed, ZAP_SID, ZAP_STREAM_ID)]:
            failures.append(f"{name}: zaps {got}")
        if followed and (zaps[0]["active"] is not None or zaps[0]["no_entry"] != "no entry describes the tuned channel"
                         or zaps[0]["nearest"]["first_difference"] != f"StreamID {STREAM_ID} differs from the channel's {ZAP_STREAM_ID}"):
            failures.append(f"{name}: the tune at the zap {zaps[0]}")
        if ts_judge.differing_offsets(data, (bench.work / "out.ts").read_bytes()) != edited:
            failures.append(f"{name}: the plug-in edited other bytes than the entry reaches")
        text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *args).stderr.decode()
        if words not in text:
            failures.append(f"{name}: text lacks {words!r}:\n{text}")
    check(not failures, "\n".join(failures))
    report = probe_json(bench, source)
    check([(c["packet"], c["why"], c["channel"]["sid"]) for c in report["channel_changes"]] == [(zap, why, ZAP_SID)],
          f"probe's channel changes {report['channel_changes']}")
    text = bench.command("probe", source).stdout.decode()
    check(f"packet {zap}: {why}" in text, f"probe text:\n{text}")


def scenario_xdg_missing(bench):
    """Per-user mode on an account whose XDG configuration folder does not
    exist yet: the plug-in makes it, readable by its owner alone, and reads
    the patch files there, as it reads the application-data folder Windows
    always has; play tunes with the entry found there."""
    home = (bench.work / "home").resolve()  # XDG folders count only when absolute
    home.mkdir()
    (bench.program / "UserMode.ini").write_text("[Mode]\nUserMode=1\nRoot=Vendor\\Patches\n")
    env = dict(os.environ, HOME=str(home))
    env.pop("XDG_CONFIG_HOME", None)
    lint = subprocess.run([bench.host, "lint", "--program-dir", bench.program, "--json"], capture_output=True, env=env,
                          timeout=60)
    config = json.loads(lint.stdout)["config"]
    folder = home / ".config"
    check(config["directory"] == f"{folder}/Vendor/Patches/" and "notes" not in config["why"],
          f"lint's configuration folder: {config}")
    check(folder.is_dir() and folder.stat().st_mode & 0o777 == 0o700, "the XDG folder is not made 0700")
    (folder / "Vendor" / "Patches" / "channel.patch").write_text(
        ini({"Patch": {"PatchType": "16:9"}, "Channel0": CHANNEL_KEYS}))
    source = bench.recording("broadcast.ts")
    result = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, "--json", *TUNE,
                       env={"HOME": str(home), "XDG_CONFIG_HOME": ""})
    summary = json.loads(result.stdout)
    check(summary["tune"]["active"] is not None and summary["changed"]["aspect"] > 0,
          f"play with the per-user folder: {summary['tune']}, {summary['changed']}")


def scenario_h264(bench):
    """An H.264 programme muxed by GStreamer with AC-3 under an MPEG-audio id:
    probe writes the video PID as VPID, names the size and aspect of its
    sequence parameter sets and suggests 16:9; the entry as probe writes it
    lints clean and relabels the audio; with 16:9 the plug-in sets the sample
    aspect ratio of the H.264 video, and play counts every SPS it set."""
    source = bench.recording("gst-h264-broadcast.ts")
    keys = channel_of(source)
    section = bench.command("probe", source, *TUNE).stdout.decode()
    (bench.program / "probed.patch").write_text(section)
    check(f"VPID={keys['VPID']}" in section.splitlines(), f"probe's VPID:\n{section}")
    check("; the video's sequence parameter sets say H.264 320x240, sample aspect 1:1, display 4:3: add 16:9 to "
          "PatchType to have it shown as 16:9" in section.splitlines(), section)
    lint = bench.command("lint", "--program-dir", bench.program)
    check(lint.returncode == 0 and "no problems found" in lint.stdout.decode(), f"lint:\n{lint.stdout.decode()}")

    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    check(summary["tune"]["active"] is not None and summary["changed"]["relabel"] > 0,
          f"the probed entry: {summary['tune']}, {summary['changed']}")
    out = (bench.work / "out.ts").read_bytes()
    check(all(out[o] == 0xBD for o in ts_judge.stream_id_offsets(out, keys["APID"])), "audio not relabelled")

    (bench.program / "probed.patch").write_text(section.replace("PatchType=AC3PES", "PatchType=16:9"))
    status, summary, text = play_summary(bench, source, *TUNE)
    check(status == 0 and display_aspect(bench.work / "out.ts") == "16:9",
          f"16:9 on H.264: exit status {status}, {display_aspect(bench.work / 'out.ts')}")
    counts = summary["video"]["sequence_parameter_sets"]
    seen = counts.get("h264", {}).get("seen", 0)
    check(list(counts) == ["h264"] and seen > 0 and counts["h264"]["set"] == seen and counts["h264"]["already"] == 0
          and not any(counts["h264"]["could_not"].values()) and summary["changed"]["other"] == 0
          and summary["changed"]["aspect"] == seen, f"play's counts: {counts}, {summary['changed']}")
    check(f"{seen} H.264 sequence parameter sets; for 16:9 the plug-in set {seen}, 0 had it "
          "already, 0 could not change" in text, text)
    check(f"sample aspect 1:1 (display 4:3) -> 4:3 (display 16:9) in {seen} H.264 sequence parameter sets\n" in text,
          text)


# H.264 and HEVC recordings for video_aspect: (name, the size and the encoder's arguments,
# the wanted keyword, the sample aspect the plug-in should choose). Made at test
# time; one second of testsrc2 at 25 Hz with a key frame every 10 pictures.
VIDEO_ASPECT_CASES = [
    ("576i-4x3-to-16x9", ["720x576", "-vf", "setsar=12/11", "-c:v", "libx264", "-flags", "+ildct+ilme",
                          "-x264-params", "tff=1"], "16:9", "16:11"),
    ("576-16x9-to-4x3", ["720x576", "-vf", "setsar=16/11", "-c:v", "libx264"], "4:3", "12:11"),
    ("1440x1080-to-16x9", ["1440x1080", "-vf", "setsar=1/1", "-c:v", "libx264"], "16:9", "4:3"),
    # Extended_SAR 3:4 (a 4:3 picture of 1920x1080, cropped from 1088 lines): the exact 1:1.
    ("1080-extended-to-16x9", ["1920x1080", "-vf", "setsar=3/4", "-c:v", "libx264"], "16:9", "1:1"),
    ("hevc-4x3-to-16x9", ["720x576", "-vf", "setsar=12/11", "-c:v", "libx265", "-x265-params",
                          "log-level=error"], "16:9", "16:11"),
]


def scenario_probe_add(bench):
    """An aspect-only H.264 channel in two commands: probe with --add 16:9
    writes a live section with the keyword (and probe's own suggestion beside
    it), which lints clean and makes play set the aspect. Without --add the
    section is a comment whose explanation is short lines; a wrong keyword is
    a wrong command line."""
    source = bench.recording("gst-h264.ts")
    plain = bench.command("probe", source, *TUNE).stdout.decode()
    check("\n;[Channel0]\n" in plain and not any(line.startswith(("[", "PatchType=")) for line in plain.splitlines()),
          f"probe without --add:\n{plain}")
    header = plain.splitlines()[:2]
    check(", 1 programme, " in header[0] and header[1].endswith(f"; Frequency {FREQUENCY} in MHz"),
          f"probe's header names the frequency given: {header}")
    notes = plain[:plain.index(";[Channel0]")].rstrip("\n").split("\n\n")[-1].splitlines()
    check(notes and all(len(line) <= 80 for line in notes) and "--add" in " ".join(notes),
          f"the comment before the section: {notes}")
    patch = bench.work / "channel.patch"
    added = bench.command("probe", source, *TUNE, "--add", "16:9", "--tuner", "dvb-s")
    patch.write_bytes(added.stdout)
    section = added.stdout.decode().splitlines()
    check(added.returncode == 0 and "[Channel0]" in section and "PatchType=16:9" in section
          and f"Frequency={FREQUENCY}" in section,
          f"probe --add 16:9:\n{added.stdout.decode()}")
    check(any(line.endswith(": 16:9 in PatchType has it shown as 16:9") for line in section), "\n".join(section))
    lint = bench.command("lint", patch, "--recording", source)
    check(lint.returncode == 0 and "no problems found" in lint.stdout.decode(), f"lint:\n{lint.stdout.decode()}")
    out = bench.work / "out.ts"
    text = bench.command("play", source, "--patch", patch, *TUNE, "-o", out).stderr.decode()
    check(display_aspect(out) == "16:9" and "sample aspect 1:1 (display 4:3) -> 4:3 (display 16:9)" in text,
          f"play with the probed section: {display_aspect(out)}\n{text}")
    # With the AC-3 of the GStreamer broadcast, probe's AC3PES stays beside the keyword added.
    both = bench.command("probe", bench.recording("gst-h264-broadcast.ts"), *TUNE, "--add", "16:9").stdout.decode()
    check("PatchType=16:9,AC3PES" in both.splitlines(), both)
    # No entry for another frequency: no message, and nothing after the count.
    missed = bench.command("play", source, "--patch", patch, "--frequency", str(FREQUENCY + 50), "-o", out)
    check("\n0 registration messages\n" in missed.stderr.decode(), missed.stderr.decode())
    for wrong in ("16:8", "16:9, AC3PES", ""):
        result = bench.command("probe", source, *TUNE, "--add", wrong)
        check(result.returncode == 2 and result.stdout == b"", f"--add {wrong!r}: {result.returncode}, {result.stdout}")


# The documents whose command blocks are run: each indented block that opens
# with a "$ " line. "$ cat NAME" shows a file (the block's lines are written
# to it); "$ ambrelt-host ..." runs, and the lines shown after it must come
# in its output in that order, numbers aside (they are the example's).
DOCS = ["README.md", "docs/user-guide.md", "docs/host-reference.md"]
SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]


def command_blocks(text):
    """The indented code blocks of a Markdown text that open with a "$ " line."""
    blocks, block = [], None
    for line in text.splitlines():
        if line.startswith("    "):
            block = (block or []) + [line[4:]]
        elif not line.strip() and block is not None:
            block.append("")
        else:
            if block:
                blocks.append(block)
            block = None
    if block:
        blocks.append(block)
    return [b for b in blocks if b[0].startswith("$ ")]


def without_numbers(line):
    return re.sub(r"[0-9]+", "#", line.rstrip())


def shown_in(shown, output):
    """Whether the shown lines come in the output in that order, numbers aside."""
    actual = iter(without_numbers(line) for line in output.splitlines() if line.strip())
    return all(any(line == got for got in actual) for line in map(without_numbers, shown) if line)


def scenario_docs(bench):
    """Every command block of README, the user guide and the host reference
    runs against recordings made now, and shows what the tools print: a
    sentence that drifts from the tools fails here."""
    work = bench.work / "docs"
    work.mkdir()
    # The recordings the blocks name.
    for name in ("broadcast.ts", "mplex.ts"):
        shutil.copyfile(bench.recording(name), work / name)
    (work / "patches").mkdir()
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25",
                    "-t", "2", "-aspect", "4:3", "-c:v", "libx264", "-g", "25", "-f", "mpegts",
                    str(work / "channel.ts")], check=True)
    tools = bench.work / "bin"
    tools.mkdir()
    (tools / "ambrelt-host").symlink_to(pathlib.Path(bench.host).resolve())
    environment = dict(os.environ, PATH=f"{tools}{os.pathsep}{os.environ['PATH']}")
    failures, ran = [], 0
    for doc in DOCS:
        for block in command_blocks((SOURCE_ROOT / doc).read_text()):
            steps = []  # (command, the lines shown after it)
            for line in block:
                if line.startswith("$ "):
                    steps.append((line[2:], []))
                else:
                    steps[-1][1].append(line)
            for command, shown in steps:
                if command.startswith("cat "):
                    lines = list(shown)
                    while lines and not lines[-1]:
                        lines.pop()
                    (work / command.split()[1]).write_text("\n".join(lines) + "\n")
                    continue
                result = subprocess.run(["bash", "-c", command], cwd=work, env=environment, timeout=60,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                ran += 1
                if not shown_in(shown, result.stdout):
                    failures.append(f"{doc}: $ {command}\nshows:\n" + "\n".join(shown) +
                                    f"\nprints:\n{result.stdout}")
    check(ran >= 4, f"only {ran} documented commands found")
    check(not failures, "\n\n".join(failures))


def encode_video_aspect(directory, name, size_and_codec):
    """A recording with the programme of CHANNEL_KEYS: the video, and MPEG audio."""
    path = directory / f"{name}.ts"
    size, *codec_args = size_and_codec
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={size}:rate=25:duration=1",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                    *codec_args, "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "mp2",
                    "-f", "mpegts", "-mpegts_service_id", str(SID), "-mpegts_transport_stream_id", str(STREAM_ID),
                    "-mpegts_pmt_start_pid", str(PMT_PID), "-mpegts_start_pid", str(VIDEO_PID), str(path)],
                   check=True)
    return path


def gstreamer_video_aspect(directory):
    """The 576i recording's H.264 through GStreamer's mpegtsmux: another muxer's PES packets."""
    elementary, path = directory / "576i.h264", directory / "gst-576i.ts"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", str(directory / "576i-4x3-to-16x9.ts"),
                    "-map", "0:v", "-c", "copy", "-f", "h264", str(elementary)], check=True)
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={elementary}", "!", "h264parse", "!",
                    "mpegtsmux", "!", "filesink", f"location={path}"], check=True)
    return path


def gstreamer_encoded(directory, name, encoder, parser, *options):
    """One second of 720x576 with 12:11 pixels from GStreamer's own encoder, muxed by mpegtsmux."""
    path = directory / f"{name}.ts"
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=25", "!",
                    "video/x-raw,width=720,height=576,framerate=25/1,pixel-aspect-ratio=12/11", "!", encoder,
                    "key-int-max=10", "speed-preset=ultrafast", *options, "!", parser, "!", "mpegtsmux", "!",
                    "filesink", f"location={path}"], check=True)
    return path


def stream_field(path, field):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", f"stream={field}",
                            "-of", "json", str(path)], capture_output=True, text=True, check=True)
    return json.loads(probe.stdout)["streams"][0][field]


def ratio(text):
    width, height = text.split(":")
    return int(width) / int(height)


def sequence_parameter_sets(path, *bsf):
    """The SPS NAL units of a recording's video, in order, through bsf when given."""
    codec = stream_field(path, "codec_name")
    stream = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0:v", "-c", "copy",
                             *bsf, "-f", codec, "-"], capture_output=True, check=True).stdout
    units = [unit.rstrip(b"\x00") for unit in stream.split(b"\x00\x00\x01")[1:]]
    if codec == "hevc":
        return [unit for unit in units if unit and (unit[0] >> 1) & 0x3F == 33]
    return [unit for unit in units if unit and unit[0] & 0x1F == 7]


def decoded_pictures(path):
    """The checksum of every decoded picture (framemd5 without its header, which names the sample aspect)."""
    frames = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0:v", "-f", "framemd5",
                             "-"], capture_output=True, text=True, check=True).stdout
    return [line for line in frames.splitlines() if not line.startswith("#")]


def scenario_video_aspect(bench):
    """H.264 and HEVC from libx264 and libx265 (interlaced, 1440x1080, 1920x1080
    cropped with an Extended_SAR, HEVC) muxed by ffmpeg and by GStreamer: after
    play the display aspect is the wanted one, the pictures decode the same,
    only bytes of video packets changed, and a second run changes nothing.
    ffmpeg's h264_metadata / hevc_metadata, told the sample aspect the plug-in
    should choose, make the same sequence parameter sets."""
    cases = [(encode_video_aspect(bench.work, name, args), wanted, sar) for name, args, wanted, sar in VIDEO_ASPECT_CASES]
    # GStreamer's muxer, and its encoders: x265enc states 12:11 as an Extended_SAR, so 16:9 is the exact 64:45.
    gstreamer = [(gstreamer_video_aspect(bench.work), "16:9", "16:11"),
                 (gstreamer_encoded(bench.work, "gst-x264enc", "x264enc", "h264parse"), "16:9", "16:11"),
                 (gstreamer_encoded(bench.work, "gst-x265enc-hevc", "x265enc", "h265parse"), "16:9", "64:45")]
    cases += gstreamer
    failures = []
    for source, wanted, sar in cases:
        problems = []
        keys = channel_of(source) if source in [case[0] for case in gstreamer] else CHANNEL_KEYS
        bench.patch(wanted, **{k: keys[k] for k in ("SID", "StreamID", "PMTPID", "VPID", "APID")})
        out = bench.work / f"out-{source.name}"
        summary = bench.play(source, out, *TUNE)
        before, after = source.read_bytes(), out.read_bytes()
        key = "hevc" if "hevc" in source.name else "h264"
        counts = summary["video"]["sequence_parameter_sets"].get(key, {})
        if not counts.get("seen") or counts["set"] != counts["seen"] or counts["wanted"] != wanted:
            problems.append(f"play's counts {summary['video']['sequence_parameter_sets']}")
        # Before and after, as play tells them, against ffprobe's reading of the two recordings.
        pairs = summary["before_after"]["video"]
        sides = {(p["before"]["sample_aspect"], p["after"]["sample_aspect"], p["after"]["display"]) for p in pairs}
        if sides != {(stream_field(source, "sample_aspect_ratio"), sar, wanted)} or \
                sum(p["count"] for p in pairs) != counts.get("seen"):
            problems.append(f"play's before and after {pairs}")
        shown = stream_field(out, "display_aspect_ratio")
        if abs(ratio(shown) / ratio(wanted) - 1) > 0.05:
            problems.append(f"display aspect {shown}, not within 5 % of {wanted}")
        if stream_field(out, "sample_aspect_ratio") != sar:
            problems.append(f"sample aspect {stream_field(out, 'sample_aspect_ratio')}, not {sar}")
        if decoded_pictures(source) != decoded_pictures(out):
            problems.append("the pictures decode differently")
        changed = ts_judge.differing_offsets(before, after)
        pids = {ts_judge.pid_of(before[o - o % 188:o - o % 188 + 188]) for o in changed}
        if not changed or pids != {keys["VPID"]}:
            problems.append(f"{len(changed)} bytes changed, in packets of PIDs {sorted(pids)}")
        # aspect_ratio_idc (and sar_width, sar_height): at most 6 bytes of each SPS.
        if len(changed) > 6 * len(sequence_parameter_sets(source)):
            problems.append(f"{len(changed)} bytes changed for {len(sequence_parameter_sets(source))} SPS")
        again = bench.work / f"again-{source.name}"
        bench.play(out, again, *TUNE)
        if again.read_bytes() != after:
            problems.append("a second run changed the output")
        # The outside opinion: the same parameter sets from ffmpeg's own rewriting,
        # where it writes the form the plug-in keeps (a table value stays one).
        codec = stream_field(source, "codec_name")
        ours = sequence_parameter_sets(out)
        if sar != "1:1":
            theirs = sequence_parameter_sets(source, "-bsf:v",
                                             f"{codec}_metadata=sample_aspect_ratio={sar.replace(':', '/')}")
            if not ours or theirs != ours:
                problems.append(f"{codec}_metadata with {sar} makes other parameter sets")
        if problems:
            failures.append(f"{source.name}: {'; '.join(problems)}")
    check(not failures, "\n".join(failures))


def sps_packets(path, pid):
    """The numbers of the packets of pid in which an H.264 SPS NAL unit begins."""
    found = []
    for number, (_, packet) in enumerate(ts_judge.packets(path.read_bytes())):
        if ts_judge.pid_of(packet) == pid and H264_SPS_START.search(packet):
            found.append(number)
    return found


def scenario_sps_asked(bench):
    """The aspect asked changes mid-run: a tune to another entry's channel
    (16:9, then 4:3) and a click that turns patching off. Each SPS is counted
    under what the plug-in was asked as it passed, and the SPSs set are the
    ones the plug-in changed."""
    source = encode_video_aspect(bench.work, "576-4x3", ["720x576", "-vf", "setsar=12/11", "-c:v", "libx264"])
    other = FREQUENCY + 100
    (bench.program / "wide.patch").write_text(ini({"Patch": {"PatchType": "16:9"}, "Channel0": CHANNEL_KEYS}))
    (bench.program / "narrow.patch").write_text(
        ini({"Patch": {"PatchType": "4:3"}, "Channel0": dict(CHANNEL_KEYS, Frequency=other)}))
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Other": dict(CHANNEL_KEYS, Frequency=other)}))
    first, second, *_ = sps_packets(source, VIDEO_PID)
    args = [*TUNE, "--at", f"{first + 1}:tune={listing}:Other", "--at", f"{second + 1}:click"]
    summary = bench.play(source, bench.work / "out.ts", *args)
    counts = summary["video"]["sequence_parameter_sets"]["h264"]
    by_wanted = counts["by_wanted"]
    wide, narrow = by_wanted.get("16:9", {}), by_wanted.get("4:3", {})
    check(counts["wanted"] is None and wide.get("set") == 1 and narrow.get("already") == 1
          and narrow.get("set") == 0 and counts["not_asked"] == counts["seen"] - 2 > 0
          and counts["set"] == 1 and counts["already"] == 1 and summary["changed"]["aspect"] == 1,
          f"counts {counts}, changed {summary['changed']}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *args).stderr.decode()
    check(f"{counts['seen']} H.264 sequence parameter sets; for 16:9 the plug-in set 1, 0 had it already, 0 could "
          f"not change; for 4:3 the plug-in set 0, 1 had it already, 0 could not change; {counts['not_asked']} "
          "passed while no 16:9 or 4:3 was asked (or patching was off)" in text, text)


# The unit tests' sequence parameter sets: read where they are written, never copied.
SPS_FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "support" / "SpsFixtures.h"
# Where a NAL unit ends: the zeros of the next start code, or trailing zeros.
NAL_UNIT_END = re.compile(rb"\x00\x00[\x00-\x02]")
H264_SPS_START = re.compile(rb"\x00\x00\x01[\x07\x27\x47\x67]")  # nal_unit_type 7, any nal_ref_idc


def sps_fixture(name):
    """The escaped NAL unit of one single-line constant of SpsFixtures.h."""
    found = re.search(rf'\b{name} = "([0-9a-f]+)";', SPS_FIXTURES.read_text())
    check(found is not None, f"{name} is not in {SPS_FIXTURES}")
    return bytes.fromhex(found.group(1))


def sps_at_pes_starts(data, vpid):
    """(begin, end) file offsets of each H.264 SPS NAL unit, from its header byte, that starts in
    a PES start packet of vpid: where the plug-in looks. Each must end in its packet."""
    found = []
    for offset, packet in ts_judge.packets(data):
        stream_id = ts_judge.pes_stream_id_offset(packet)
        if ts_judge.pid_of(packet) != vpid or stream_id is None:
            continue
        start = H264_SPS_START.search(packet, stream_id)
        if start is None:
            continue
        end = NAL_UNIT_END.search(packet, start.end())
        check(end is not None, f"the SPS at byte {offset + start.start()} goes on past its packet")
        found.append((offset + start.start() + 3, offset + end.start()))
    return found


def with_sps_replaced(data, vpid, nal):
    """data with nal in place of each SPS of sps_at_pes_starts, zero bytes after it up to the old
    one's end (trailing zeros, which a byte stream allows): packets and PES headers stay as they were."""
    out = bytearray(data)
    for begin, end in sps_at_pes_starts(data, vpid):
        check(len(nal) <= end - begin, f"the SPS at byte {begin} has {end - begin} bytes, fewer than {len(nal)}")
        out[begin:end] = nal + bytes(end - begin - len(nal))
    return bytes(out)


# H.264 whose aspect cannot change in place, all made from one libx264 recording,
# 1280x720 with square pixels: (name, its bytes from the recording's, the keyword,
# the reason's JSON key, the words play and lint say it in).
KEPT_SPS_CASES = [
    # 1280x720 shows 4:3 only with a sample aspect of 3:4; the narrowest of the
    # table, 10:11, shows 1.62:1, 21 % wider than 4:3.
    ("1280x720 square pixels to 4:3", lambda data: data, "4:3", "extended_sar_needed",
     "a table value stands where only an Extended_SAR would show the wanted aspect", "3/4"),
    # x264's SPS replaced by one whose Extended_SAR 1:1 becomes 4096:3 for 16:9:
    # 26 zero bits in a row, which would need an escape byte that is not there.
    ("an escape byte to add for 16:9",
     lambda data: with_sps_replaced(data, VIDEO_PID, sps_fixture("kSpsMadeNeedsEscape")), "16:9",
     "escape_byte_would_change", "an escape byte would have to be added or removed", "4096/3"),
]


def scenario_video_aspect_kept(bench):
    """H.264 sequence parameter sets the plug-in leaves alone: the output is the
    input, play counts the reason for every SPS in JSON and names it in its
    text, and lint --recording exits 1 saying why. ffmpeg reads the same SPS
    that the test found at the video PES starts."""
    base = encode_video_aspect(bench.work, "720p-square", ["1280x720", "-vf", "setsar=1/1", "-c:v", "libx264"])
    check((stream_field(base, "width"), stream_field(base, "height"), stream_field(base, "sample_aspect_ratio"))
          == (1280, 720, "1:1"), "the recording is not 1280x720 with square pixels")
    failures = []
    for name, make, wanted, key, words, offline_sar in KEPT_SPS_CASES:
        # The remux the host names where nothing can change in place, with the plug-in's ratio.
        offline = f"to fix it offline: ffmpeg -i in.ts -c copy -bsf:v h264_metadata=sample_aspect_ratio={offline_sar} out.ts"
        problems = []
        source, data = bench.work / f"{key}.ts", make(base.read_bytes())
        source.write_bytes(data)
        units = [data[begin:end] for begin, end in sps_at_pes_starts(data, VIDEO_PID)]
        if not units or sequence_parameter_sets(source) != [unit.rstrip(b"\0") for unit in units]:
            problems.append(f"ffmpeg reads other SPS than the {len(units)} at video PES starts")
        bench.patch(wanted)
        out = bench.work / f"out-{source.name}"
        summary = bench.play(source, out, *TUNE)
        if out.read_bytes() != source.read_bytes():
            problems.append("the output differs from the input")
        all_counts = summary["video"]["sequence_parameter_sets"]
        counts = {codec: dict(c, could_not={k: n for k, n in c["could_not"].items() if n}, by_wanted=None)
                  for codec, c in all_counts.items()}
        seen = len(units)
        if counts != {"h264": {"seen": seen, "wanted": wanted, "set": 0, "already": 0, "could_not": {key: seen},
                               "not_asked": 0, "by_wanted": None}} or all_counts["h264"]["by_wanted"] != {
                wanted: {k: all_counts["h264"][k] for k in ("set", "already", "could_not")}}:
            problems.append(f"play's counts {all_counts}")
        text = bench.run(source, "-o", out, "--program-dir", bench.program, *TUNE).stderr.decode()
        if (f"{seen} H.264 sequence parameter sets; for {wanted} the plug-in set 0, 0 had it "
                f"already, {seen} could not change: {seen} {words}; {offline}\n") not in text:
            problems.append(f"play says:\n{text}")
        # lint reads the recording's start only: every SPS it saw, for the reason.
        lint = bench.command("lint", bench.program / "channel.patch", "--recording", source)
        said = lint.stdout.decode()
        if lint.returncode != 1 or not re.search(
                rf"{wanted} cannot change any picture in place: .*; 0 of (\d+) sequence parameter sets can take "
                rf"{wanted} in place; the others cannot: \1 {re.escape(words)}; {re.escape(offline)}$", said,
                re.MULTILINE):
            problems.append(f"lint exits {lint.returncode} and says:\n{said}")
        if problems:
            failures.append(f"{name}: {'; '.join(problems)}")
    check(not failures, "\n".join(failures))


def scenario_sps_elsewhere(bench):
    """GStreamer's x265enc with its headers repeated puts a second VPS, SPS and
    PPS inside the first PES packet, past its first packet: the plug-in sets
    every SPS but that one, which play counts and names, and lint warns of."""
    source = gstreamer_encoded(bench.work, "gst-x265enc-repeated", "x265enc", "h265parse",
                               "option-string=repeat-headers=1")
    bench.patch("16:9", **channel_of(source))
    out = bench.work / "out.ts"
    summary = bench.play(source, out, *TUNE)
    counts = summary["video"]["sequence_parameter_sets"]["hevc"]
    check(counts["could_not"]["not_at_pes_start"] == 1 and counts["set"] == counts["seen"] - 1 > 0,
          f"play's counts {counts}")
    before, after = sequence_parameter_sets(source), sequence_parameter_sets(out)
    kept = [i for i, (old, new) in enumerate(zip(before, after)) if old == new]
    check(len(before) == len(after) == counts["seen"] and kept == [1], f"SPS kept as they were: {kept} of {len(before)}")
    text = bench.run(source, "-o", out, "--program-dir", bench.program, *TUNE).stderr.decode()
    check("1 could not change: 1 not where the plug-in looks" in text, text)
    lint = bench.command("lint", bench.program / "channel.patch", "--recording", source)
    check(lint.returncode == 1 and "16:9 cannot change every picture in place" in lint.stdout.decode()
          and "not where the plug-in looks" in lint.stdout.decode(), f"lint says:\n{lint.stdout.decode()}")


def own_mux(rows, zero_byte=False):
    """The test muxer, with a PES packet of its own at each slice of rows."""
    def make(es, path):
        path.write_bytes(slice_mux.mux(es, rows, SID, STREAM_ID, PMT_PID, VIDEO_PID, zero_byte)[0])
        return path
    return make


ROW_39 = 0x27  # the slice start code of macroblock row 39, and an H.264 SPS NAL header


def own_mux_tuned_in(rows, zero_byte=False):
    """The test muxer's recording as a viewer who tunes in mid-picture gets it: from the second
    PES packet that opens at row 39 (00 00 01 27, an H.264 SPS header) on, so that slices at
    NAL-like rows come before any sequence header, GOP header or picture start."""
    whole = own_mux(rows, zero_byte)

    def make(es, path):
        data = whole(es, path).read_bytes()
        at_row_39 = [offset for offset, packet in ts_judge.packets(data) if ts_judge.pid_of(packet) == VIDEO_PID
                     and ts_judge.first_start_code_after_pes_header(packet) == ROW_39]
        path.write_bytes(data[at_row_39[1]:])
        return path
    return make


def nal_like_slices(es):
    """How many slices of the elementary stream have a row code that reads as a NAL unit header."""
    return sum(code in ts_judge.NAL_LIKE_SLICE_CODES for *_, slices, _ in slice_mux.pictures(es) for _, code in slices)


# mpeg2_hd's muxers: (name, how it makes a recording of a folder's video.m2v, the fewest video
# PES start packets whose first start code past the PES header must be a slice at a NAL-like row).
# mplex packs 2 KB whatever the picture holds; GStreamer opens a PES packet with each picture.
MPLEX_NAL_LIKE_FEWEST = 20  # it makes 70 to 94 in each video's 4 s
HD_MUXERS = [
    ("mplex + ps2ts", "mplex.ts",
     lambda es, path: make_recordings.mplex_ps2ts(path.parent, path, make_recordings.HD_MUX_RATE),
     lambda es: MPLEX_NAL_LIKE_FEWEST),
    ("GStreamer mpegtsmux", "gst.ts",
     lambda es, path: make_recordings.gstreamer_mux(path.parent, "video.m2v", "mpegvideoparse", path), lambda es: 0),
    ("own muxer, every row", "own-every-row.ts", own_mux(range(1, slice_mux.LAST_SLICE + 1)), nal_like_slices),
    ("own muxer, NAL-like rows", "own-nal-like.ts", own_mux(ts_judge.NAL_LIKE_SLICE_CODES), nal_like_slices),
    ("own muxer, NAL-like rows, a zero byte first", "own-nal-like-zero.ts",
     own_mux(ts_judge.NAL_LIKE_SLICE_CODES, zero_byte=True), nal_like_slices),
    ("own muxer, NAL-like rows, a zero byte first, tuned in at row 39", "own-tuned-in.ts",
     own_mux_tuned_in(ts_judge.NAL_LIKE_SLICE_CODES, zero_byte=True), lambda es: nal_like_slices(es) // 2),
]
PARAMETER_SETS_NAMED = re.compile(r"^.*(?:H\.264|HEVC).*parameter set.*$", re.MULTILINE)
ASPECT_CODES = {"16:9": 3, "4:3": 2}  # aspect_ratio_information the plug-in writes for each keyword
GSTREAMER_MPEG2ENC_SECONDS = 1  # mpeg2enc encodes 720p at about 12 pictures a second


def decode_errors(path):
    """ffmpeg's error lines when it decodes the recording, one for each error: a damaged
    picture's message is not folded into a "repeated" line of one the input has too."""
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "repeat+error", "-i", str(path), "-f", "null", "-"],
                            capture_output=True, text=True)
    return result.stderr.splitlines()


def hd_mpeg2_problems(bench, source, fewest_nal_like):
    """What goes wrong when one HD MPEG-2 recording is played with 16:9 and with 4:3."""
    before = source.read_bytes()
    keys = channel_of(source)
    problems = []
    exposed = ts_judge.nal_like_slice_starts(before, keys["VPID"])
    if exposed < fewest_nal_like:
        problems.append(f"the muxer made {exposed} PES starts at NAL-like slice rows, fewer than {fewest_nal_like}")
    reachable = ts_judge.aspect_offsets(before, keys["VPID"])
    if not reachable or any(before[o] >> 4 != make_recordings.SQUARE_PIXELS for o in reachable):
        problems.append(f"{len(reachable)} sequence headers in the plug-in's reach, not all with square pixels")
    errors_before = decode_errors(source)
    for wanted, code in ASPECT_CODES.items():
        bench.patch(wanted, **{k: keys[k] for k in ("SID", "StreamID", "PMTPID", "VPID", "APID")})
        out = bench.work / f"out-{source.parent.name}-{source.name}"
        summary = bench.play(source, out, *TUNE)
        after = out.read_bytes()
        changed = ts_judge.differing_offsets(before, after)
        if changed != reachable:
            extra = sorted(set(changed) - set(reachable))
            problems.append(f"{wanted}: {len(changed)} bytes changed, not the {len(reachable)} aspect bytes; "
                            f"{len(extra)} others, first at {extra[:3]}")
        wrong = [o for o in reachable if after[o] != (code << 4) | (before[o] & 0x0F)]
        if wrong:
            problems.append(f"{wanted}: {len(wrong)} aspect bytes are not {code} with the frame rate kept")
        errors_after = decode_errors(out)
        if len(errors_after) > len(errors_before):
            problems.append(f"{wanted}: ffmpeg prints {len(errors_after)} error lines on the output, "
                            f"{len(errors_before)} on the input: {errors_after[:2]}")
        parameter_sets = {codec: counts["seen"] for codec, counts in
                          summary["video"].get("sequence_parameter_sets", {}).items() if counts["seen"]}
        if parameter_sets or summary["changed"] != {"aspect": len(reachable), "relabel": 0, "scrambled": 0,
                                                     "other": 0}:
            problems.append(f"{wanted}: play counts parameter sets {parameter_sets}, changes {summary['changed']}")
        text = bench.run(source, "-o", out, "--program-dir", bench.program, *TUNE).stderr.decode()
        named = PARAMETER_SETS_NAMED.findall(text)
        if named:
            problems.append(f"{wanted}: play's report names {named}")
    return problems


def scenario_mpeg2_hd(bench):
    """HD MPEG-2 (720p, 1080p, 1080i) whose slice start codes of some rows read as
    NAL unit headers (row 39's 00 00 01 27 is an H.264 SPS header), muxed by mplex
    and ps2ts, by GStreamer, and by our own muxer with PES packets that begin at
    slices (a zero byte before some; one recording tuned into mid-GOP, so that such
    slices come before any sequence header): with 16:9 and with 4:3 the plug-in
    changes the aspect nibble of the sequence headers in its reach and no other
    byte, ffmpeg decodes the output as cleanly as the input, and play names no
    H.264 or HEVC parameter set."""
    audio = make_recordings.encode_hd_audio(bench.work / "audio")
    cases = []
    for name, size, interlaced in make_recordings.HD_MPEG2_VIDEOS:
        directory = bench.work / name
        es = make_recordings.encode_hd_mpeg2(directory, size, interlaced, audio).read_bytes()
        cases += [(f"{name}, {muxer}", make(es, directory / file), fewest(es))
                  for muxer, file, make, fewest in HD_MUXERS]
    gstreamer = bench.work / "gst-mpeg2enc"
    gstreamer.mkdir()
    cases.append(("720p, GStreamer mpeg2enc + mpegtsmux",
                  make_recordings.gstreamer_mpeg2enc(gstreamer / "mpeg2enc.ts", "1280x720", GSTREAMER_MPEG2ENC_SECONDS),
                  0))
    failures = []
    for case, source, fewest in cases:
        problems = hd_mpeg2_problems(bench, source, fewest)
        if problems:
            failures.append(f"{case}: {'; '.join(problems)}")
    check(not failures, "\n".join(failures))


def scenario_packet_sizes(bench):
    """192- and 204-byte packets: the 188 bytes of each go through the plug-in,
    the rest is copied; ffprobe sees 16:9 afterwards and the size is the same.
    Bytes that are mostly in no packet are an error, and nothing is written."""
    plain = bench.recording("gst-mpeg2.ts")
    bench.patch("16:9", **channel_of(plain))
    expected = bench.play(plain, bench.work / "plain-out.ts", *TUNE)
    for name, size, extra in (("gst-mpeg2-192.ts", 192, 4), ("gst-mpeg2-204.ts", 204, 16)):
        source = bench.recording(name)
        out = bench.work / f"out-{name}"
        summary = bench.play(source, out, *TUNE)
        before, after = source.read_bytes(), out.read_bytes()
        check(len(after) == len(before), f"{name}: size {len(after)} of {len(before)}")
        check(summary["packet_size"] == size and summary["unsynced_bytes"] == 0 and summary["trailing_bytes"] == 0,
              f"{name}: {summary['packet_size']}, {summary['unsynced_bytes']}, {summary['trailing_bytes']}")
        check(summary["changed"] == expected["changed"] and summary["packets"] == expected["packets"],
              f"{name}: changed {summary['changed']} where 188-byte packets give {expected['changed']}")
        check(display_aspect(out) == "16:9", f"{name}: ffprobe does not show 16:9")
        # Only aspect bytes changed, inside the 188-byte part of each packet.
        lead = 4 if size == 192 else 0
        for offset in ts_judge.differing_offsets(before, after):
            check((offset % size) - lead in range(188), f"{name}: byte {offset} outside a packet changed")
        text = bench.run(source, "-o", out, "--program-dir", bench.program, *TUNE).stderr.decode()
        check(f"packets of {size} bytes" in text and f"the other {extra} are copied as they are" in text, text)
        probe = probe_json(bench, source)
        check(probe["programmes"][0]["pmt_seen"], f"{name}: probe finds no PMT")
    noise = bench.work / "noise.ts"
    noise.write_bytes(random.Random(1).randbytes(200_000))
    result = bench.run(noise, "-o", bench.work / "noise-out.ts", "--program-dir", bench.program, "--channel",
                       bench.program / "channel.patch")
    check(one_line_error(result, "bytes are in no transport packet") and not (bench.work / "noise-out.ts").exists(),
          f"noise: {result.returncode} {result.stderr.decode()}")


def scenario_unlisted(bench):
    """PES packets on a PID that no PMT lists: GStreamer's audio moved to PID 0x300."""
    source = bench.recording("gst-mpeg2.ts")
    audio = channel_of(source)["APID"]
    data = bytearray(source.read_bytes())
    for offset, packet in ts_judge.packets(bytes(data)):
        if ts_judge.pid_of(packet) == audio:
            data[offset + 1] = (data[offset + 1] & 0xE0) | 0x03
            data[offset + 2] = 0x00
    moved = bench.work / "moved.ts"
    moved.write_bytes(bytes(data))
    report = probe_json(bench, moved)
    unlisted = report["unlisted_pids"]
    check(len(unlisted) == 1 and unlisted[0]["pid"] == 0x300 and unlisted[0]["pes_starts"] > 0,
          f"unlisted {unlisted}")
    text = bench.command("probe", moved).stdout.decode()
    check("; PID 768 (0x0300): in no PMT, yet" in text, text)
    check(probe_json(bench, source)["unlisted_pids"] == [], "the original has an unlisted PID")


def scenario_authoring(bench):
    """probe's output redirected is a patch file that lints clean, from standard input too."""
    source = bench.recording("gst-h264-broadcast.ts")
    for name, args, stdin_bytes in (("a file", [source], None), ("standard input", ["/dev/stdin"], source.read_bytes()),
                                ("standard input as -", ["-"], source.read_bytes())):
        result = bench.command("probe", *args, *TUNE, "--symbolrate", 22000, "--polarity", "h", stdin_bytes=stdin_bytes)
        check(result.returncode == 0, f"{name}: probe failed: {result.stderr.decode()}")
        patch = bench.work / "probe.patch"
        patch.write_bytes(result.stdout)
        lint = bench.command("lint", patch)
        check(lint.returncode == 0 and lint.stdout.decode().endswith("no problems found\n"),
              f"{name}: lint of probe's output:\n{lint.stdout.decode()}")
    section = (bench.work / "probe.patch").read_bytes()
    # Programmes that need no keyword: their sections stay comments, saying so, and the file lints clean.
    result = bench.command("probe", bench.recording("programmes.ts"), *TUNE, "--symbolrate", 22000, "--polarity", "h")
    (bench.work / "none.patch").write_bytes(result.stdout)
    lint = bench.command("lint", bench.work / "none.patch")
    check(result.stdout.decode().count("; nothing probe saw needs a keyword") == 2 and lint.returncode == 0
          and lint.stdout.decode().endswith("no problems found\n"), f"{result.stdout.decode()}\n{lint.stdout.decode()}")
    frequency = f"Frequency={FREQUENCY}\n".encode()
    cases = [
        # name, bytes of the patch file, --recording, words of the one problem lint must report
        ("a UTF-8 byte-order mark", b"\xef\xbb\xbf" + section, [], "starts with a UTF-8 byte-order mark"),
        ("UTF-16", b"\xff\xfe" + section.decode().encode("utf-16-le"), [], "is UTF-16 text"),
        ("UTF-16 without a mark", section.decode().encode("utf-16-le"), [], "is UTF-16 text"),
        ("big-endian UTF-16 without a mark", section.decode().encode("utf-16-be"), [], "is UTF-16 text"),
        ("Frequency left a comment", section.replace(frequency, b"; " + frequency), [],
         "Frequency is 0 (missing, or still a comment)"),
    ]
    for name, content, args, words in cases:
        patch = bench.work / "case.patch"
        patch.write_bytes(content)
        lint = bench.command("lint", patch, *args)
        text = lint.stdout.decode(errors="replace")
        check(lint.returncode == 1 and words in text, f"{name}: lint says:\n{text}")
    # 16:9 on H.264: no warning where the plug-in sets every parameter set it
    # sees; the reason where x264 wrote no aspect information (no sample aspect given).
    patch = bench.work / "case.patch"
    patch.write_bytes(section.replace(b"PatchType=AC3PES", b"PatchType=AC3PES,16:9"))
    lint = bench.command("lint", patch, "--recording", source)
    check(lint.returncode == 0, f"16:9 on H.264 it can set: lint says:\n{lint.stdout.decode()}")
    unstated, keys = bench.work / "unstated.ts", channel_of(source)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=720x576:rate=25:duration=1", "-vf", "setsar=0", "-c:v", "libx264", "-preset",
                    "ultrafast", "-g", "10", "-pix_fmt", "yuv420p", "-f", "mpegts", "-mpegts_service_id",
                    str(keys["SID"]), "-mpegts_start_pid", str(keys["VPID"]), str(unstated)], check=True)
    lint = bench.command("lint", patch, "--recording", unstated)
    check(lint.returncode == 1 and "16:9 cannot change any picture in place" in lint.stdout.decode()
          and "the others cannot: " in lint.stdout.decode() and " no aspect information in the VUI" in lint.stdout.decode(),
          f"16:9 on H.264 without aspect information: lint says:\n{lint.stdout.decode()}")
    # play with a UTF-16 patch file names the encoding and points to lint.
    patch.write_bytes(section.decode().encode("utf-16-le"))
    result = bench.run(source, "-o", bench.work / "out.ts", "--patch", patch, "--json", *TUNE)
    reason = json.loads(result.stdout)["nothing_changed"]
    check(reason.startswith(f"the patch files hold no channel entry: {patch} is UTF-16 text") and
          f"ambrelt-host lint {patch}" in reason, f"play with a UTF-16 patch file: {reason}")


def journal_of(path):
    return path.parent / f".{path.name}.ambrelt-undo"


def write_journal(path, records, **identity):
    """Writes the undo journal an interrupted run leaves beside path: its identity
    (from os.stat unless overridden), (offset, old, new) records, count and CRC-32."""
    status = os.stat(path)
    ident = {"size": status.st_size, "mtime_ns": status.st_mtime_ns, "dev": status.st_dev, "ino": status.st_ino,
             **identity}
    header = JOURNAL_MAGIC + struct.pack("<QqIIQQ", ident["size"], ident["mtime_ns"] // 10**9,
                                         ident["mtime_ns"] % 10**9, 0, ident["dev"], ident["ino"])
    body = b"".join(struct.pack("<QBB", offset, old, new) for offset, old, new in records)
    count = struct.pack("<Q", len(records))
    journal_of(path).write_bytes(header + body + count + struct.pack("<I", zlib.crc32(header + body + count)))


def write_half_patched(path, original, records):
    """What an in-place run interrupted halfway leaves: the original with the
    first half of the (offset, old, new) records written, and their journal."""
    path.write_bytes(original)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))
    write_journal(path, records)
    with open(path, "r+b") as file:
        for offset, _, new in records[: len(records) // 2]:
            file.seek(offset)
            file.write(bytes([new]))
    return path


def left_files(bench, path):
    return sorted(p.name for p in bench.work.glob(f".{path.name}.*"))


def scenario_journal(bench):
    """A journal left beside a half-patched file is undone before the run; one
    that is damaged or belongs to another file is refused and the file left alone."""
    source = bench.recording("broadcast.ts")
    bench.patch("16:9,AC3PES")
    original = source.read_bytes()
    expected = bench.play(source, bench.work / "out.ts", *TUNE) and (bench.work / "out.ts").read_bytes()
    changed = ts_judge.differing_offsets(original, expected)
    check(len(changed) > 10, "too few changes to interrupt")
    records = [(o, original[o], expected[o]) for o in changed]
    common = ["--program-dir", bench.program, *TUNE]

    def half_patched(name):
        return write_half_patched(bench.work / name, original, records)

    for name, extra in (("changed bytes", []), ("whole copy", ["--whole-copy"])):
        path = half_patched("half.ts")
        result = bench.run(path, "--in-place", *extra, *common)
        lines = result.stderr.decode().splitlines()
        check(result.returncode == 0, f"{name}: {lines}")
        check(f"put back {len(records) // 2} bytes of {path}" in lines[0], f"{name}: the undo is not reported: {lines}")
        check(path.read_bytes() == expected, f"{name}: not the fully patched file after the undo")
        check(left_files(bench, path) == [], f"{name}: files left: {left_files(bench, path)}")

    # Named through a symbolic link in another folder: the journal beside the
    # file itself is found and undone, and the file itself is patched.
    links = bench.work / "links"
    links.mkdir()
    for name, extra in (("changed bytes", []), ("whole copy", ["--whole-copy"])):
        path = half_patched("linked.ts")
        link = links / path.name
        link.unlink(missing_ok=True)
        link.symlink_to(path)
        result = bench.run(link, "--in-place", *extra, *common)
        lines = result.stderr.decode().splitlines()
        check(result.returncode == 0 and lines and "put back" in lines[0], f"{name} through a link: {lines}")
        check(path.read_bytes() == expected, f"{name} through a link: not the fully patched file")
        check(link.is_symlink() and sorted(links.iterdir()) == [link] and left_files(bench, path) == [],
              f"{name} through a link: {sorted(links.iterdir())}, {left_files(bench, path)}")

    # probe reads a half-patched file with a warning that it may be half patched.
    path = half_patched("probed.ts")
    result = bench.command("probe", path)
    lines = result.stderr.decode().splitlines()
    check(result.returncode == 0 and len(lines) == 1 and "may be half patched" in lines[0]
          and str(journal_of(path)) in lines[0], f"probe beside a journal: {lines}")

    # A draft an earlier run left is no journal: it is replaced.
    draft = bench.work / ".draft.ts.ambrelt-undo.new"
    (bench.work / "draft.ts").write_bytes(original)
    draft.write_bytes(b"half a journal")
    result = bench.run(bench.work / "draft.ts", "--in-place", "--quiet", *common)
    check(result.returncode == 0 and result.stderr == b"", result.stderr.decode())
    check((bench.work / "draft.ts").read_bytes() == expected and not draft.exists(), "a leftover draft got in the way")

    def flip(path, at):
        journal = bytearray(journal_of(path).read_bytes())
        journal[at] ^= 1
        journal_of(path).write_bytes(bytes(journal))

    def overwrite(path, offset):
        with open(path, "r+b") as file:
            file.seek(offset)
            file.write(bytes([original[offset] ^ expected[offset] ^ 0xFF]))

    refusals = [
        ("another file", lambda p: write_journal(p, records, ino=os.stat(p).st_ino + 1), "written for another file"),
        ("another size", lambda p: write_journal(p, records, size=len(original) - 188), "written for another file"),
        ("a damaged record", lambda p: flip(p, 48 + 10 * 3 + 8), "is damaged (wrong checksum)"),
        ("cut short", lambda p: journal_of(p).write_bytes(journal_of(p).read_bytes()[:-5]), "is damaged"),
        ("a journaled byte changed since", lambda p: overwrite(p, changed[-1]), "it changed after the undo journal"),
    ]
    failures = []
    for name, spoil, words in refusals:
        path = half_patched("refused.ts")
        spoil(path)
        before, journal = digest(path), journal_of(path).read_bytes()
        result = bench.run(path, "--in-place", *common)
        lines = result.stderr.decode().splitlines()
        problems = []
        if result.returncode != 1:
            problems.append(f"exit status {result.returncode}")
        if len(lines) != 1 or not lines[0].startswith(f"ambrelt-host: error: cannot patch {path} in place: ") \
                or words not in lines[0] or not lines[0].endswith("the file is left as it is"):
            problems.append(f"message {lines}")
        if digest(path) != before or journal_of(path).read_bytes() != journal:
            problems.append("the file or its journal was modified")
        if problems:
            failures.append(f"{name}: {'; '.join(problems)}")
        journal_of(path).unlink()
    check(not failures, "\n".join(failures))


def claim_of(path):
    return path.parent / f".{path.name}.ambrelt-undo.lock"


def flock_count(pid):
    """The flock() locks process pid holds, from /proc/locks."""
    with open("/proc/locks") as locks:
        return sum(1 for line in locks if line.split()[1:2] == ["FLOCK"] and line.split()[4] == str(pid))


def read_positions(pid, path):
    """Where process pid's descriptors of path stand (empty once it has none)."""
    positions = []
    fds = pathlib.Path(f"/proc/{pid}/fd")
    try:
        for fd in fds.iterdir():
            if os.path.realpath(fd) == os.path.realpath(path):
                positions.append(int((pathlib.Path(f"/proc/{pid}/fdinfo") / fd.name).read_text().split()[1]))
    except (FileNotFoundError, ProcessLookupError, IndexError):
        pass
    return positions


def wait_stopped(pid):
    """Until SIGSTOP has taken effect (a signal sent is not yet a process
    stopped); False when the process ended first."""
    while True:
        try:
            state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return False
        if state in ("T", "t"):
            return True
        if state in ("Z", "X"):
            return False
        time.sleep(0.001)


class PausedRun:
    """An --in-place run on content, written to path first, stopped (SIGSTOP)
    while it holds its claim and its lock on the file and reads it: what
    happens meanwhile happens under a live run, before its writes.

    The run reads fast, so the stop can come after its last read, or the run
    can end before it is seen holding its claim (on a loaded machine); such a
    run is let finish and the next one is tried."""

    ATTEMPTS = 50

    def __init__(self, bench, path, content, *args):
        for _ in range(self.ATTEMPTS):
            path.write_bytes(content)
            self.host = subprocess.Popen([bench.host, "play", str(path), "--in-place", *map(str, args)],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if self.stopped_while_reading(path, len(content)):
                return
            code, lines = self.finish()
            check(code == 0, f"a run stopped too late failed: {lines}")
            check(left_files(bench, path) == [], f"a run stopped too late left {left_files(bench, path)}")
        check(False, f"no run of {self.ATTEMPTS} was stopped before it read the whole file")

    def stopped_while_reading(self, path, size):
        """Stops the run once it holds its claim and lock and has begun to read
        path; whether that came before its last read."""
        # A moved position: the run has taken the file's size by then.
        while flock_count(self.host.pid) < 2 or not any(read_positions(self.host.pid, path)):
            if self.host.poll() is not None:
                return False
        self.host.send_signal(signal.SIGSTOP)
        # send_signal reaps a run that ended just before, and sends nothing then.
        if self.host.returncode is not None or not wait_stopped(self.host.pid):
            return False
        return all(position < size for position in read_positions(self.host.pid, path))

    def finish(self):
        self.host.send_signal(signal.SIGCONT)
        _, stderr = self.host.communicate(timeout=60)
        return self.host.returncode, stderr.decode().splitlines()


def scenario_runs_meet(bench):
    """Two runs on one file, a file that grows or shrinks under a run, pipes
    where files should be, -o onto the input, a signal among the writes, and
    an undo after a later edit: nothing is lost, each refusal is one line."""
    bench.patch("16:9,AC3PES")
    common = ["--program-dir", bench.program, *TUNE]
    # Long enough that the run is still reading when it is stopped.
    original = bench.recording("broadcast.ts").read_bytes() * 60
    source = bench.work / "long.ts"
    source.write_bytes(original)
    patched = bench.work / "patched.ts"
    check(bench.run(source, "-o", patched, "--quiet", *common).returncode == 0, "-o failed")
    expected = patched.read_bytes()
    path = bench.work / "shared.ts"
    failures = []

    def refusal(result_code, lines, words, case, code=1):
        if result_code != code or len(lines) != 1 or words not in lines[0]:
            failures.append(f"{case}: exit {result_code}, {lines}")

    # A second run, by the same name, a link, or a hard link from another folder, is refused.
    others = bench.work / "others"
    others.mkdir()
    path.write_bytes(original)
    (others / "link.ts").symlink_to(path)
    os.link(path, others / "hard.ts")
    first = PausedRun(bench, path, original, "--quiet", *common)
    for name, words in ((path, f"another run is patching it (process {first.host.pid}, started "),
                        (others / "link.ts", f"(process {first.host.pid}, "),
                        (others / "hard.ts", "another run is patching it under another name")):
        second = bench.run(name, "--in-place", *common)
        refusal(second.returncode, second.stderr.decode().splitlines(), words, f"second run on {name.name}")
    code, lines = first.finish()
    check(code == 0, f"the first run failed: {lines}")
    check(path.read_bytes() == expected, "the first run's file is not patched as -o patches it")
    check(left_files(bench, path) == [] and sorted(p.name for p in others.iterdir()) == ["hard.ts", "link.ts"],
          f"files left: {left_files(bench, path)}, {sorted(others.iterdir())}")

    # Grown or cut while read: refused before any write; the next run completes.
    for case, change in (("grown", lambda f: f.write(original[:188 * 10]) if f.seek(0, 2) else None),
                         ("cut", lambda f: f.truncate(len(original) // 2))):
        run = PausedRun(bench, path, original, "--quiet", *common)
        with open(path, "r+b") as file:
            change(file)
        changed = path.read_bytes()
        code, lines = run.finish()
        refusal(code, lines, "its size changed from", f"file {case} during the run")
        if path.read_bytes() != changed or left_files(bench, path):
            failures.append(f"file {case}: written to, or files left: {left_files(bench, path)}")
        check(bench.run(path, "-o", patched, "--quiet", *common).returncode == 0, f"{case}: -o failed")
        again = bench.run(path, "--in-place", "--quiet", *common)
        if again.returncode != 0 or path.read_bytes() != patched.read_bytes():
            failures.append(f"file {case}: the next run did not complete: {again.stderr.decode()}")

    # A signal while the stream runs (tuned from a channel list, so every read
    # is the stream's): the run's own files go, and one line says the file is untouched.
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Channel0": CHANNEL_KEYS}))
    run = PausedRun(bench, path, original, "--quiet", "--program-dir", bench.program, "--channel", listing)
    run.host.send_signal(signal.SIGTERM)
    code, lines = run.finish()
    if code != -signal.SIGTERM or lines != ["ambrelt-host: stopped by SIGTERM: the file is untouched"] \
            or path.read_bytes() != original or left_files(bench, path):
        failures.append(f"SIGTERM while streaming: exit {code}, {lines}, left {left_files(bench, path)}")

    # Pipes where the input, the journal or the claim would be: one line at once, no wait.
    fifo_input = bench.work / "fifo.ts"
    os.mkfifo(fifo_input)
    path.write_bytes(original)
    os.mkfifo(journal_of(path))
    for case, name, words in (("input", fifo_input, "not a regular file"),
                              ("journal", path, "not a regular file")):
        try:
            result = bench.run(name, "--in-place", *common)
            refusal(result.returncode, result.stderr.decode().splitlines(), words, f"a pipe as the {case}")
        except subprocess.TimeoutExpired:
            failures.append(f"a pipe as the {case}: the run waited")
    journal_of(path).unlink()
    os.mkfifo(claim_of(path))
    result = bench.run(path, "--in-place", *common)
    refusal(result.returncode, result.stderr.decode().splitlines(), "is in the way", "a pipe as the claim")
    claim_of(path).unlink()
    check(path.read_bytes() == original, "a refused run wrote into the file")

    # -o onto the input, however it is spelt: a wrong command line.
    for spelling in (path, bench.work / "others" / ".." / path.name, others / "link.ts", others / "hard.ts"):
        result = bench.run(path, "-o", spelling, *common)
        refusal(result.returncode, result.stderr.decode().splitlines(), "use --in-place", f"-o {spelling}", code=2)
    # ... and whatever the names: the open standard streams, /proc/self/fd.
    with open(path, "rb") as stdin, open(path, "r+b") as both:
        identities = (("- -o FILE < FILE", ["-", "-o", path], {"stdin": stdin}),
                      ("FILE -o - 1<>FILE", [path, "-o", "-"], {"stdout": both}),
                      ("FILE -o /proc/self/fd/N", [path, "-o", f"/proc/self/fd/{both.fileno()}"],
                       {"pass_fds": (both.fileno(),)}),
                      ("- --in-place", ["-", "--in-place"], {"stdin": stdin}))
        for case, args, streams in identities:
            stdin.seek(0)
            result = subprocess.run([bench.host, "play", *map(str, args), *map(str, common)], timeout=60,
                                    **{"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                                       "stderr": subprocess.PIPE, **streams})
            refusal(result.returncode, result.stderr.decode().splitlines(),
                    "--in-place", case, code=2)
    check(path.read_bytes() == original, "-o onto the input changed it")

    # Another program's shared lock on the recording: said as such.
    with open(path, "rb") as reader:
        fcntl.flock(reader, fcntl.LOCK_SH)
        result = bench.run(path, "--in-place", *common)
        refusal(result.returncode, result.stderr.decode().splitlines(), "another program holds a shared lock",
                "another program's shared lock")
    check(path.read_bytes() == original, "a refused run wrote into the file")

    # A signal among the writes, or at the journal's publication, waits until
    # they are done and the journal is gone; one line then says so.
    if subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode == 0:
        small = bench.recording("broadcast.ts")
        small_original = small.read_bytes()
        small_expected = bench.work / "small-out.ts"
        bench.run(small, "-o", small_expected, *common)
        for call, nth, number in (("pwrite64", 2, signal.SIGTERM), ("renameat", 1, signal.SIGTERM),
                                  ("renameat", 1, signal.SIGINT), ("renameat", 1, signal.SIGHUP)):
            small.write_bytes(small_original)
            traced = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                                     "-e", f"inject={call}:signal={number.name[3:]}:when={nth}",
                                     bench.host, "play", str(small), "--in-place", "--quiet", *map(str, common)],
                                    capture_output=True, timeout=60, preexec_fn=default_ending_signals)
            lines = traced.stderr.decode().splitlines()
            if traced.returncode != -number or small.read_bytes() != small_expected.read_bytes() \
                    or left_files(bench, small) \
                    or lines != [f"ambrelt-host: stopped by {number.name}: the file is fully patched"]:
                failures.append(f"{number.name} at {call} {nth}: exit {traced.returncode}, {lines}, patched "
                                f"{small.read_bytes() == small_expected.read_bytes()}, left {left_files(bench, small)}")
        # At the first read of the recording, its tables read for the tune, before the stream runs.
        small.write_bytes(small_original)
        traced = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-P", str(small.resolve()), "-e", "trace=read",
                                 "-e", "inject=read:signal=TERM:when=1", bench.host, "play", str(small), "--in-place",
                                 "--quiet", *map(str, common)],
                                capture_output=True, timeout=60, preexec_fn=default_ending_signals)
        lines = traced.stderr.decode().splitlines()
        if traced.returncode != -signal.SIGTERM or small.read_bytes() != small_original or left_files(bench, small) \
                or lines != ["ambrelt-host: stopped by SIGTERM: the file is untouched"]:
            failures.append(f"SIGTERM at the first read: exit {traced.returncode}, {lines}, "
                            f"left {left_files(bench, small)}")
    else:
        print("runs_meet: strace cannot trace here; the signals among the writes are left out")

    # -o from a file an interrupted run left half patched: a warning.
    changed = ts_judge.differing_offsets(original, expected)
    records = [(o, original[o], expected[o]) for o in changed]
    write_half_patched(path, original, records)
    result = bench.run(path, "-o", patched, *common)
    lines = [line for line in result.stderr.decode().splitlines() if "warning" in line]
    if result.returncode != 0 or len(lines) != 1 or "may be half patched" not in lines[0]:
        failures.append(f"-o from a half-patched file: exit {result.returncode}, {result.stderr.decode()}")

    # The undo puts the old time back only when nothing wrote to the file since the interrupted run.
    empty = bench.work / "empty-program"
    empty.mkdir()
    unchanged = next(o for o in range(len(original)) if o not in set(changed))
    for case, edit, time_back in (("as the run left it", False, True), ("edited a minute later", True, False)):
        write_half_patched(path, original, records)
        if edit:
            with open(path, "r+b") as file:
                file.seek(unchanged)
                file.write(bytes([original[unchanged] ^ 1]))
            later = os.stat(journal_of(path)).st_mtime_ns + 60 * 10**9
            os.utime(path, ns=(later, later))
        result = bench.run(path, "--in-place", "--program-dir", empty, *TUNE)
        if result.returncode != 0 or (os.stat(path).st_mtime_ns == OLD_TIME_NS) != time_back:
            failures.append(f"undo {case}: exit {result.returncode}, time back {not time_back}")
    # An undo, an hour after the crash, killed at its first write (the first
    # pwrite is the claim's); the file's time then is the undo's own (set by
    # hand: the killed write never ran). The run that completes the undo still
    # puts the old time back.
    if shutil.which("strace"):
        write_half_patched(path, original, records)
        hour_ago = time.time_ns() - 3600 * 10**9
        for name in (path, journal_of(path)):
            os.utime(name, ns=(hour_ago, hour_ago))
        subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=pwrite64",
                        "-e", "inject=pwrite64:signal=KILL:when=2", bench.host, "play", str(path), "--in-place",
                        "--quiet", "--program-dir", str(empty), *TUNE], capture_output=True, timeout=60)
        if not journal_of(path).exists():
            failures.append("the undo killed among its writes left no journal")
        os.utime(path)
        result = bench.run(path, "--in-place", "--program-dir", empty, *TUNE)
        if result.returncode != 0 or os.stat(path).st_mtime_ns != OLD_TIME_NS or path.read_bytes() != original:
            failures.append(f"undo completed after a killed undo: exit {result.returncode}, "
                            f"time back {os.stat(path).st_mtime_ns == OLD_TIME_NS}, {result.stderr.decode()}")
    check(not failures, "\n".join(failures))


def as_user(user, group):
    """The command prefix that runs a program as another system user, with no other groups."""
    return ["setpriv", f"--reuid={user}", f"--regid={group}", "--clear-groups"]


RACE_RUNS, RACE_SECONDS = 40, 3  # each race: at most this many runs, or this long
# The system's own interpreter: another user may not reach the one running the tests.
PLAIN_PYTHON = shutil.which("python3", path="/usr/bin:/bin") or sys.executable


def flipper(user, script, *args):
    """A second user's loop in the background, in a session of its own, until stopped."""
    return subprocess.Popen([*user, PLAIN_PYTHON, "-c", script, *map(str, args)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop(process):
    os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=20)


# name is absent, then a link to target, again and again.
FLIP_LINK = """
import os, sys
name, target = sys.argv[1:]
while True:
    try:
        os.symlink(target, name)
        os.unlink(name)
    except OSError:
        pass
"""
# name is the flipper's own file, then a link to target (each put in place by a rename).
SWAP_FILE_AND_LINK = """
import os, sys
name, own, target = sys.argv[1:]
while True:
    try:
        os.link(own, name + ".f")
        os.rename(name + ".f", name)
        os.symlink(target, name + ".l")
        os.rename(name + ".l", name)
    except OSError:
        pass
"""


def races(bench, failures, shared, source, original, owner, other, run_as, common):
    """nobody's runs against daemon, who keeps changing names in their shared
    sticky folder: no run ever writes through one of daemon's links or into
    daemon's FIFO, whoever wins a race."""
    # nobody's own files, in a folder of nobody's that daemon cannot write.
    private = bench.work / "private"
    private.mkdir()
    shutil.chown(private, "nobody", "nogroup")
    precious = private / "precious.ts"
    subprocess.run([*owner, "sh", "-c", f"printf 'precious' > '{precious}'"], check=True)

    def race(case, flip, args, ok, guarded, between=lambda: None):
        """Runs nobody's command against the flipper for a bounded time; each
        run ends in one of the outcomes ok allows; the file guarded, which
        daemon's link leads to, is never written. between: what goes after
        each run, so that the flipper can go on."""
        kept = guarded.read_bytes()
        runs, outcomes, deadline = 0, {}, time.monotonic() + RACE_SECONDS
        try:
            while runs < RACE_RUNS and time.monotonic() < deadline:
                result = run_as(owner, *args, "--quiet", *common)
                between()
                runs += 1
                line = (result.stderr.decode().splitlines() or ["done"])[0]
                outcome = ok(result.returncode, line)
                if outcome is None:
                    failures.append(f"{case}: exit {result.returncode}, {result.stderr.decode()}")
                    print(failures[-1])
                    break
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                if guarded.read_bytes() != kept:
                    failures.append(f"{case}: nobody's file was written through daemon's link in run {runs}")
                    break
        finally:
            stop(flip)
        print(f"shared_folder: {case}: {runs} runs: " + ", ".join(f"{n} {o}" for o, n in sorted(outcomes.items())))

    link_line = "a link that user daemon made"

    def copy_outcome(code, line):
        if code == 0:
            return "written while the name was free"
        if code == 1 and link_line in line:
            return "refused at the link"
        if code == 1 and "Operation not permitted" in line:  # the name was daemon's link when renamed over
            return "refused by the system (a link there when renamed over)"
        return None

    out = shared / "out.ts"
    # nobody's finished copy goes after each run (else the name is nobody's from then on).
    race("-o while daemon flips the output's name to a link", flipper(other, FLIP_LINK, out, precious),
         [source, "-o", out], copy_outcome, precious, between=lambda: out.is_symlink() or out.unlink(missing_ok=True))
    out.unlink(missing_ok=True)

    # --in-place on a name daemon keeps swapping between a file of its own
    # (which anyone may write) and a link to nobody's recording, which a
    # write through the link would patch.
    theirs = shared / "theirs.ts"
    subprocess.run([*other, "sh", "-c", f"umask 0; cat '{source}' > '{theirs}'"], check=True)
    mine = private / "mine.ts"
    subprocess.run([*owner, "cp", str(source), str(mine)], check=True)
    swapped = shared / "swapped.ts"

    def in_place_outcome(code, line):
        if code == 0:
            return "patched daemon's own file"
        if code == 1 and link_line in line:
            return "refused at the link"
        if code == 1 and ("another run" in line or "it does not exist" in line
                          or "its name was given to another file" in line):
            return "refused as the name changed"
        return None

    race("--in-place while daemon swaps the recording's name for a link",
         flipper(other, SWAP_FILE_AND_LINK, swapped, theirs, mine), [swapped, "--in-place"], in_place_outcome, mine)
    for left in shared.glob("*swapped.ts*"):
        left.unlink()

    # A link to nobody's folder on the way, no race needed: refused.
    work = shared / "work"
    subprocess.run([*other, "ln", "-s", str(private), str(work)], check=True)
    for case, args in [("-o through daemon's folder link", [source, "-o", work / "precious.ts"]),
                       ("--in-place through daemon's folder link", [work / "mine.ts", "--in-place"])]:
        result = run_as(owner, *args, *common)
        lines = result.stderr.decode().splitlines()
        if result.returncode != 1 or len(lines) != 1 or link_line not in lines[0] \
                or precious.read_bytes() != b"precious" or mine.read_bytes() != original:
            failures.append(f"{case}: exit {result.returncode}, {lines}")

    # daemon's FIFO at the output's name, with daemon reading it: refused, nothing received.
    fifo = shared / "fifo.ts"
    subprocess.run([*other, "mkfifo", "-m", "666", str(fifo)], check=True)
    received = bench.work / "received"
    reader = subprocess.Popen([*other, "sh", "-c", f"cat '{fifo}'"], stdout=open(received, "wb"),
                              start_new_session=True)
    time.sleep(0.1)
    result = run_as(owner, source, "-o", fifo, *common)
    lines = result.stderr.decode().splitlines()
    if result.returncode != 1 or len(lines) != 1 or "a FIFO that user daemon made" not in lines[0]:
        failures.append(f"-o to daemon's FIFO: exit {result.returncode}, {lines}")
    stop(reader)
    if received.read_bytes():
        failures.append(f"-o to daemon's FIFO: daemon received {len(received.read_bytes())} bytes")

    # nobody's own FIFO without a reader: an error at once, not a wait.
    own_fifo = shared / "own-fifo.ts"
    subprocess.run([*owner, "mkfifo", str(own_fifo)], check=True)
    start = time.monotonic()
    try:
        result = run_as(owner, source, "-o", own_fifo, *common)
        lines = result.stderr.decode().splitlines()
        if result.returncode != 1 or len(lines) != 1 or "no reader on FIFO" not in lines[0] \
                or time.monotonic() - start > 1:
            failures.append(f"-o to one's own FIFO without a reader: exit {result.returncode}, {lines}, "
                            f"{time.monotonic() - start:.2f} s")
    except subprocess.TimeoutExpired:
        failures.append("-o to one's own FIFO without a reader: still waiting after a minute")
    # With a reader it is written, every byte.
    # With a reader (open before the run starts) it is written, every byte.
    reader = os.open(own_fifo, os.O_RDONLY | os.O_NONBLOCK)
    writer = subprocess.Popen([*owner, bench.host, "play", source, "-o", own_fifo, "--quiet", *map(str, common)],
                              stderr=subprocess.PIPE)
    got = bytearray()
    while True:
        try:
            chunk = os.read(reader, 1 << 16)
        except BlockingIOError:  # the writer is there, its next bytes not yet
            chunk = None
        if chunk:
            got += chunk
        elif chunk == b"" and writer.poll() is not None:  # no writer, and none to come
            break
        else:
            time.sleep(0.001)
    os.close(reader)
    _, stderr = writer.communicate(timeout=60)
    if writer.returncode != 0 or got != (bench.work / "expected.ts").read_bytes():
        failures.append(f"-o to one's own FIFO with a reader: exit {writer.returncode}, {len(got)} bytes, "
                        f"{stderr.decode()}")


def scenario_shared_folder(bench):
    """A sticky folder that two users share: what one leaves beside the other's
    recording (a journal, a claim, a hard link) is their input, never applied,
    written or removed; each refusal is one line saying whose it is."""
    bench.patch("16:9,AC3PES")
    common = ["--program-dir", bench.program, *TUNE]
    source = bench.recording("broadcast.ts")
    original = source.read_bytes()
    bench.run(source, "-o", bench.work / "expected.ts", "--quiet", *common)
    expected = (bench.work / "expected.ts").read_bytes()
    changed = ts_judge.differing_offsets(original, expected)
    records = [(o, original[o], expected[o]) for o in changed]
    failures = []

    def refused(result, words, case, path, before, code=1):
        lines = result.stderr.decode().splitlines()
        if result.returncode != code or len(lines) != 1 or not all(w in lines[0] for w in words):
            failures.append(f"{case}: exit {result.returncode}, {lines}")
        if path.read_bytes() != before:
            failures.append(f"{case}: the recording's bytes changed")

    # One user, files of its own that it did not create in this run: a
    # journal others may write, and a hard link at the claim's name.
    path = bench.work / "mine.ts"
    write_half_patched(path, original, records)
    os.chmod(journal_of(path), 0o664)
    before, journal = path.read_bytes(), journal_of(path).read_bytes()
    refused(bench.run(path, "--in-place", *common), [f"the undo journal {journal_of(path)}", "written by other users"],
            "a journal others may write", path, before)
    if not journal_of(path).exists() or journal_of(path).read_bytes() != journal:
        failures.append("a journal others may write was changed")
    journal_of(path).unlink(missing_ok=True)
    path.write_bytes(original)
    precious = bench.work / "precious.txt"
    precious.write_bytes(b"not a claim")
    os.link(precious, claim_of(path))
    refused(bench.run(path, "--in-place", *common), [str(claim_of(path)), "2 names (hard links)"],
            "a hard link at the claim's name", path, original)
    if precious.read_bytes() != b"not a claim" or os.stat(precious).st_nlink != 2:
        failures.append("the file linked at the claim's name was written or unlinked")
    claim_of(path).unlink(missing_ok=True)

    if os.geteuid() != 0:
        print("shared_folder: not root, so no second user: the rows of two users are left out")
        check(not failures, "\n".join(failures))
        return
    # Two users in a sticky folder: nobody's recording, daemon's files beside it.
    shared = bench.work / "shared"
    shared.mkdir()
    os.chmod(shared, 0o1777)
    owner, other = as_user("nobody", "nogroup"), as_user("daemon", "daemon")

    def run_as(user, *args):
        return subprocess.run([*user, bench.host, "play", *map(str, args)], capture_output=True, timeout=60)

    def plant(path, data, mode=0o644):
        """A file of daemon's at path."""
        subprocess.run([*other, "sh", "-c", f"umask 0; cat > '{path}'; chmod {mode:o} '{path}'"], input=data,
                       check=True)

    recording = shared / "r.ts"
    subprocess.run([*owner, "cp", str(source), str(recording)], check=True)
    secret_of_root = bench.work / "root-only.txt"
    secret_of_root.write_bytes(b"root's")
    os.chmod(secret_of_root, 0o600)
    # A journal of daemon's, valid, naming nobody's file, whose "old" bytes are
    # daemon's choice: not applied.
    write_journal(recording, [(o, new, old) for o, old, new in records])
    planted = journal_of(recording).read_bytes()
    journal_of(recording).unlink()
    plant(journal_of(recording), planted)
    refused(run_as(owner, recording, "--in-place", *common),
            [f"the undo journal {journal_of(recording)}", "belongs to user daemon", "the file is left as it is"],
            "another user's journal", recording, original)
    if not journal_of(recording).exists() or journal_of(recording).read_bytes() != planted:
        failures.append("another user's journal was changed")
    # ... and it says nothing of nobody's file: -o warns of no half-patched recording.
    copied = run_as(owner, recording, "-o", shared / "copy.ts", *common)
    if copied.returncode != 0 or "half patched" in copied.stderr.decode():
        failures.append(f"-o beside another user's journal: exit {copied.returncode}, {copied.stderr.decode()}")
    (shared / "copy.ts").unlink(missing_ok=True)
    journal_of(recording).unlink(missing_ok=True)
    # nobody's own journal beside nobody's file: root's -o warns, and says whose run undoes it.
    subprocess.run([*owner, "sh", "-c", f"cat > '{journal_of(recording)}'"], input=planted, check=True)
    copied = run_as([], recording, "-o", shared / "copy.ts", *common)
    if copied.returncode != 0 or "half patched: an --in-place run of user nobody puts" not in copied.stderr.decode():
        failures.append(f"-o beside the owner's journal: exit {copied.returncode}, {copied.stderr.decode()}")
    (shared / "copy.ts").unlink(missing_ok=True)
    journal_of(recording).unlink(missing_ok=True)
    # daemon's link at the journal's name: said to be a link, never followed.
    subprocess.run([*other, "ln", "-s", str(secret_of_root), str(journal_of(recording))], check=True)
    refused(run_as(owner, recording, "--in-place", *common),
            [f"the undo journal {journal_of(recording)} is a symbolic link", "the file is left as it is"],
            "a link at the journal's name", recording, original)
    journal_of(recording).unlink()
    # A claim of daemon's: its run may be live; it says whose the claim is.
    plant(claim_of(recording), b"process 1, started long ago", mode=0o600)
    refused(run_as(owner, recording, "--in-place", *common),
            [str(claim_of(recording)), "belongs to user daemon", "another user's run"],
            "another user's claim", recording, original)
    claim_of(recording).unlink(missing_ok=True)
    # A live run's claim, daemon's: said whose it is.
    # In a session of its own, so that its sleep goes with it and holds no pipe of ours.
    holder = subprocess.Popen([*other, "flock", "-x", str(claim_of(recording)), "sleep", "60"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    while flock_count(holder.pid) < 1:
        check(holder.poll() is None, "daemon's claim could not be held")
        time.sleep(0.01)
    refused(run_as(owner, recording, "--in-place", *common), ["another run of user daemon is patching it"],
            "another user's live claim", recording, original)
    os.killpg(holder.pid, signal.SIGKILL)
    holder.wait(timeout=20)
    claim_of(recording).unlink(missing_ok=True)
    # Then the run goes through, as nobody.
    done = run_as(owner, recording, "--in-place", "--quiet", *common)
    if done.returncode != 0 or recording.read_bytes() != expected:
        failures.append(f"nobody's own run: exit {done.returncode}, {done.stderr.decode()}")

    # Links of daemon's to nobody's recording, at the name nobody's run writes:
    # never written through, though nobody could write the file itself.
    subprocess.run([*owner, "cp", str(source), str(recording)], check=True)
    link = shared / "link.ts"
    for case, args in [("-o to another user's link", [source, "-o", link]),
                       ("--in-place on another user's link", [link, "--in-place"])]:
        subprocess.run([*other, "ln", "-s", str(recording), str(link)], check=True)
        before = recording.read_bytes()
        refused(run_as(owner, *args, *common), [str(link), "a link that user daemon made", "never written through"],
                case, recording, before)
        link.unlink()

    # The mode of the file an output replaces: only the running user's own
    # read, write and execute bits carry over; never a set-user-ID bit that
    # would make root's output a program anyone runs as root.
    umask = os.umask(0)
    os.umask(umask)
    fresh = 0o666 & ~umask
    out = shared / "out.ts"
    root = []
    for case, planter, runner, mode, expected_mode in (("daemon's 4755 file", other, root, 0o4755, fresh),
                                                       ("daemon's 0666 file", other, root, 0o666, fresh),
                                                       ("root's own 4755 file", root, root, 0o4755, 0o755),
                                                       ("nobody's own 0640 file", owner, owner, 0o640, 0o640)):
        subprocess.run([*planter, "sh", "-c", f"printf x > '{out}'; chmod {mode:o} '{out}'"], check=True)
        result = run_as(runner, source, "-o", out, "--quiet", *common)
        got = os.stat(out).st_mode & 0o7777
        owner_uid = 0 if runner is root else pwd.getpwnam("nobody").pw_uid
        if result.returncode != 0 or got != expected_mode or os.stat(out).st_uid != owner_uid:
            failures.append(f"-o over {case}: exit {result.returncode}, mode {got:o}, expected {expected_mode:o}, "
                            f"{result.stderr.decode()}")
        out.unlink()

    # What root reads: never a file of its own through daemon's link, never
    # daemon's FIFO (which would keep the run waiting with no writer).
    secret = bench.work / "secret.ts"
    shutil.copyfile(source, secret)
    os.chmod(secret, 0o600)
    lure, fifo = shared / "lure.ts", shared / "fifo.ts"
    subprocess.run([*other, "ln", "-s", str(secret), str(lure)], check=True)
    subprocess.run([*other, "mkfifo", "-m", "666", str(fifo)], check=True)
    for case, given, words in (("daemon's link to root's file", lure, "a link that user daemon made"),
                               ("daemon's FIFO", fifo, "a FIFO that user daemon made")):
        out.unlink(missing_ok=True)
        try:
            result = run_as(root, given, "-o", out, "--quiet", *common)
        except subprocess.TimeoutExpired:
            failures.append(f"-o from {case}: the run waited for a minute")
            continue
        lines = result.stderr.decode().splitlines()
        if result.returncode != 1 or len(lines) != 1 or words not in lines[0] or out.exists():
            failures.append(f"-o from {case}: exit {result.returncode}, {lines}, output {out.exists()}")
    lure.unlink()
    fifo.unlink()

    races(bench, failures, shared, source, original, owner, other, run_as, common)

    # -o into a folder the user cannot write: the system's real reason.
    closed = bench.work / "closed"
    closed.mkdir()
    os.chmod(closed, 0o755)
    result = run_as(owner, source, "-o", closed / "out.ts", *common)
    lines = result.stderr.decode().splitlines()
    if result.returncode != 1 or len(lines) != 1 or "Permission denied" not in lines[0]:
        failures.append(f"-o into a folder nobody cannot write: exit {result.returncode}, {lines}")
    check(not failures, "\n".join(failures))


# Points at which the in-place run is killed: the nth call of a system call,
# and the phase the run is in then. The syscalls are those host/inplace/InPlaceFiles.cpp
# makes through host/os/posix/FileSystem.cpp; the first pwrite64 writes the
# run's claim beside the file, before anything else.
KILL_POINTS = [
    ("write", 1, "writing the journal's draft"),
    ("fsync", 1, "flushing the draft"),
    ("renameat", 1, "publishing the journal"),
    ("fsync", 2, "flushing the journal's directory"),
    ("pwrite64", 2, "at the first changed byte"),
    ("pwrite64", 10, "among the changed bytes"),
    ("fsync", 3, "after the writes, flushing the file"),
    ("unlinkat", 2, "removing the journal"),
]


def check_after_kill(bench, path, original, expected, case):
    """The file killed mid-run: the original, the patched file, or a mix with a journal
    that undoes it; the next run completes it. Returns whether a journal was left."""
    after = path.read_bytes()
    journal = journal_of(path).exists()
    check(len(after) == len(original), f"{case}: the file changed size")
    if journal:
        wrong = [o for o in ts_judge.differing_offsets(original, after) if after[o] != expected[o]]
        check(not wrong, f"{case}: bytes neither old nor new at {wrong[:5]}")
    else:
        check(after in (original, expected), f"{case}: a mix of old and new bytes without a journal")
    result = bench.run(path, "--in-place", "--program-dir", bench.program, *TUNE)
    check(result.returncode == 0, f"{case}: the next run failed: {result.stderr.decode()}")
    check(("put back" in result.stderr.decode()) == journal, f"{case}: the undo is not reported as it happened")
    check(path.read_bytes() == expected, f"{case}: the next run does not complete the patch")
    check(left_files(bench, path) == [], f"{case}: files left: {left_files(bench, path)}")
    return journal


def scenario_crash(bench):
    """SIGKILL at fixed points of the in-place run (through strace's fault
    injection), then at random moments with fixed seeds."""
    source = bench.recording("broadcast.ts")
    bench.patch("16:9,AC3PES")
    original = source.read_bytes()
    bench.play(source, bench.work / "out.ts", *TUNE)
    expected = (bench.work / "out.ts").read_bytes()
    path = bench.work / "killed.ts"
    command = [bench.host, "play", str(path), "--in-place", "--program-dir", str(bench.program), "--quiet", *TUNE]
    # strace needs to trace a child; where the machine forbids it, the fixed
    # points are left out and said so, and the random kills still run.
    can_trace = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode == 0
    if not can_trace:
        print("crash: strace cannot trace here; the kills at fixed points are left out")
    for call, nth, phase in KILL_POINTS if can_trace else []:
        path.write_bytes(original)
        traced = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                                 "-e", f"inject={call}:signal=KILL:when={nth}", *command],
                                capture_output=True, timeout=60)
        # strace ends as its child did: killed by SIGKILL.
        check(traced.returncode == -signal.SIGKILL, f"killed {phase}: the run ended with {traced.returncode}")
        journal = check_after_kill(bench, path, original, expected, f"killed {phase}")
        expect_journal = call in ("fsync", "pwrite64", "unlinkat") and (call, nth) != ("fsync", 1)
        check(journal == expect_journal, f"killed {phase}: journal {journal}, expected {expect_journal}")

    # The folder's flush failing (the second fsync of either run) fails the
    # run: the new name may not survive a power loss. Whatever it left, the
    # next run completes the patch.
    # LeakSanitizer cannot run under strace: a sanitized build would say so on standard error.
    untraced_leaks = {**os.environ, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
    flush_failures = (([], "after the journal's publication"), (["--whole-copy"], "after the whole copy's rename"))
    for extra, phase in flush_failures if can_trace else []:
        path.write_bytes(original)
        failed = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=fsync",
                                 "-e", "inject=fsync:error=EIO:when=2", *command, *extra],
                                capture_output=True, timeout=60, env=untraced_leaks)
        lines = failed.stderr.decode().splitlines()
        check(failed.returncode == 1 and len(lines) == 1 and lines[0].startswith("ambrelt-host: error: cannot write ")
              and "Input/output error" in lines[0], f"folder flush failing {phase}: {failed.returncode} {lines}")
        check_after_kill(bench, path, original, expected, f"folder flush failing {phase}")

    # The journal's publication refused (its name taken meanwhile by a
    # folder, say): the draft goes too, and the one line says the file is untouched.
    if can_trace:
        path.write_bytes(original)
        failed = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=renameat,renameat2",
                                 "-e", "inject=renameat,renameat2:error=EISDIR:when=1", *command],
                                capture_output=True, timeout=60, env=untraced_leaks)
        lines = failed.stderr.decode().splitlines()
        check(failed.returncode == 1 and len(lines) == 1 and "Is a directory" in lines[0]
              and lines[0].endswith("; the file is left as it is"), f"publication refused: {failed.returncode} {lines}")
        check(path.read_bytes() == original and left_files(bench, path) == [],
              f"publication refused: left {left_files(bench, path)}")

    # Random moments over a longer recording: whatever the phase, the same rules hold.
    long_original = original * 30
    source.write_bytes(long_original)
    bench.play(source, bench.work / "out.ts", *TUNE)
    long_expected = (bench.work / "out.ts").read_bytes()
    start = time.monotonic()
    path.write_bytes(long_original)
    check(subprocess.run(command).returncode == 0, "the uninterrupted run failed")
    duration = time.monotonic() - start
    journals = 0
    seeds = range(12)
    for seed in seeds:
        chance = random.Random(seed)
        path.write_bytes(long_original)
        host = subprocess.Popen(command, stderr=subprocess.DEVNULL)
        if seed % 2:
            time.sleep(chance.uniform(0, duration))
        else:
            # Soon after the journal appears: among the writes, or just after them.
            while not journal_of(path).exists() and host.poll() is None:
                pass
            time.sleep(chance.uniform(0, 0.003))
        host.kill()
        host.wait(timeout=20)
        journals += check_after_kill(bench, path, long_original, long_expected, f"killed at random, seed {seed}")
    print(f"crash: {journals} of {len(seeds)} random kills left a journal to undo")


def renamed_in_sdt(data, old, new):
    """data with the service name old written as the bytes new (as long) in every
    SDT section, each section's CRC made anew."""
    out = bytearray(data)
    changed = 0
    for offset, packet in ts_judge.packets(data):
        if ts_judge.pid_of(packet) != 0x11 or not packet[1] & 0x40:
            continue
        start = offset + ts_judge.payload_offset(packet)
        section = start + 1 + out[start]  # after the pointer field
        length = 3 + (((out[section + 1] & 0x0F) << 8) | out[section + 2])
        at = bytes(out[section:section + length]).find(bytes([len(old)]) + old)
        if at < 0:
            continue
        out[section + at + 1:section + at + 1 + len(new)] = new
        out[section + length - 4:section + length] = ts_judge.mpeg_crc32(out[section:section + length - 4]).to_bytes(4, "big")
        changed += 1
    check(changed > 0, f"no SDT section names {old}")
    return bytes(out)


def sdt_section(stream_id, services):
    """An SDT of this transport stream naming services [(sid, name bytes, provider bytes)],
    the bytes as they travel (a table selector first, or none), its CRC made."""
    loop = b""
    for sid, name, provider in services:
        service = bytes([0x01, len(provider)]) + provider + bytes([len(name)]) + name  # a digital TV service
        descriptors = bytes([0x48, len(service)]) + service
        loop += sid.to_bytes(2, "big") + b"\xfc" + (0x8000 | len(descriptors)).to_bytes(2, "big") + descriptors  # running
    body = stream_id.to_bytes(2, "big") + b"\xc3\x00\x00" + (1).to_bytes(2, "big") + b"\xff" + loop
    section = b"\x42" + (0xF000 | (len(body) + 4)).to_bytes(2, "big") + body
    return section + ts_judge.mpeg_crc32(section).to_bytes(4, "big")


def with_sdt(data, section):
    """data with the payload of every SDT packet replaced by section (which fits one packet)."""
    out = bytearray(data)
    replaced = 0
    for offset, packet in ts_judge.packets(data):
        if ts_judge.pid_of(packet) != 0x11:
            continue
        start = ts_judge.payload_offset(packet)
        check(packet[1] & 0x40 and 188 - start >= 1 + len(section), "an SDT packet the fixture cannot rewrite")
        out[offset + start:offset + 188] = (b"\x00" + section).ljust(188 - start, b"\xff")
        replaced += 1
    check(replaced > 0, "no SDT packet")
    return bytes(out)


def shown(text):
    """text as probe's text output prints a broadcast name: each control character U+FFFD."""
    return "".join("\ufffd" if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in "\u2028\u2029" else c for c in text)


def scenario_eight_bit_text(bench):
    """Text that is not UTF-8 never breaks --json: an SDT name in DVB's default
    Latin table, a patch file's 8-bit section name, and 8-bit file names. A
    broadcast name with control characters never changes probe's section."""
    eight_bit = os.fsdecode(b"r\xe9c")  # an 8-bit byte in a file name, as POSIX allows
    recording = bench.work / f"{eight_bit}.ts"
    # 0xE9 is a capital O with a stroke in the default table: "Al\xd8ha" in UTF-8.
    recording.write_bytes(renamed_in_sdt((bench.recordings / "programmes.ts").read_bytes(), b"Alpha", b"Al\xe9ha"))
    probed = bench.command("probe", recording, "--json")
    check(probed.returncode == 0, f"probe failed: {probed.stderr.decode(errors='replace')}")
    report = json.loads(probed.stdout.decode("utf-8"))
    check(report["programmes"][0]["service_name"] == "Al\u00d8ha", f"service name {report['programmes'][0]}")
    check(report["input"].endswith("r\ufffdc.ts"), f"input {report['input']}")

    patch = bench.program / f"{eight_bit}.patch"
    patch.write_bytes(b"[Patch]\nPatchType=16:9\n[Kan\xe4l]\n" + ini({"x": CHANNEL_KEYS}).split("\n", 1)[1].encode())
    linted = bench.command("lint", patch, "--json")
    check(linted.returncode in (0, 1), f"lint failed: {linted.stderr.decode(errors='replace')}")
    report = json.loads(linted.stdout.decode("utf-8"))
    check(report["files"][0]["path"].endswith("r\ufffdc.patch"), f"path {report['files'][0]['path']}")
    # A section the loader never reads is named in a diagnostic: the 8-bit name comes out replaced.
    reasons = [d["reason"] for d in report["files"][0]["diagnostics"]]
    check(any("[Kan\ufffdl]" in reason for reason in reasons), f"diagnostics {reasons}")

    played = bench.run(recording, "-o", bench.work / f"{eight_bit}-out.ts", "--program-dir", bench.program, "--json",
                       "--quiet", *TUNE)
    check(played.returncode == 0, f"play failed: {played.stderr.decode(errors='replace')}")
    json.loads(played.stdout.decode("utf-8"))

    # Names that would end probe's comment line, add a section's lines, or cut
    # the output, in each table: the text output is exactly that of a clean
    # name, the name shown with U+FFFD; JSON keeps the name as decoded.
    (sid, name, provider, _, _), other = PROGRAMMES[0], PROGRAMMES[1]
    injected = "\n[Patch]\r\nPatchType=SCRAMBLEDFLAG\n"
    rows = [
        # table, name bytes, provider bytes, the name and provider decoded
        ("default", f"Al{injected}pha".encode(), b"Fi\rrst\x7f", f"Al{injected}pha", "Fi\rrst\x7f"),
        ("ISO 8859-5", b"\x01Al\x00ph\xb0" + injected.encode(), b"\x01First\n", f"Al\ufffdph\u0410{injected}", "First\n"),
        ("UCS-2", b"\x11" + f"Al\0pha{injected}".encode("utf-16-be"), b"\x11" + "Fi\u2028rst".encode("utf-16-be"),
         f"Al\0pha{injected}", "Fi\u2028rst"),
        ("UTF-8", b"\x15Al\x00pha\xc2\x85" + injected.encode(), b"\x15" + "Fi\u2029rst".encode(),
         f"Al\0pha\u0085{injected}", "Fi\u2029rst"),
    ]
    source = (bench.recordings / "programmes.ts").read_bytes()
    named = bench.work / "named.ts"
    def probed_as(service, service_provider):
        named.write_bytes(with_sdt(source, sdt_section(PROGRAMMES_STREAM_ID, [
            (sid, service, service_provider), (other[0], other[1].encode(), other[2].encode())])))
        text, report = bench.command("probe", named), bench.command("probe", named, "--json")
        check(text.returncode == report.returncode == 0 and not text.stderr, f"probe: {text.stderr.decode()}")
        return text.stdout.decode("utf-8"), json.loads(report.stdout.decode("utf-8"))
    clean, _ = probed_as(name.encode(), provider.encode())
    check(f'"{name}" from "{provider}"' in clean and f', "{name}"; in hex' in clean, f"clean output:\n{clean}")
    for table, service, service_provider, decoded, decoded_provider in rows:
        text, report = probed_as(service, service_provider)
        expected = clean.replace(f'"{name}"', f'"{shown(decoded)}"').replace(f'"{provider}"',
                                                                           f'"{shown(decoded_provider)}"')
        check(text == expected, f"{table}: probe's text output\n{text}\nis not that of a clean name\n{expected}")
        programme = report["programmes"][0]
        check((programme["service_name"], programme["provider_name"]) == (decoded, decoded_provider),
              f"{table}: JSON {programme['service_name']!r}, {programme['provider_name']!r}")
        check(programme["section"]["text"] in expected, f"{table}: JSON section {programme['section']['text']!r}")


def process_start(pid):
    """When process pid started, in clock ticks since boot (/proc's starttime)."""
    return int(pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])


def scenario_patch_option(bench):
    """play --patch FILE: just those files, in the order given, loaded by the
    plug-in from a folder the host makes and removes (also after an error and
    on SIGTERM; after SIGKILL, the next run); the summary names the files as
    given. A file over the limit or hidden is refused before anything is copied."""
    source = bench.recording("gst-mpeg2.ts")
    keys = channel_of(source)
    files = bench.work / "files"
    files.mkdir()
    # Named so that the order given is not the order of the names.
    wide, narrow = files / "z-wide.patch", files / "a-narrow.patch"
    wide.write_text(ini({"Patch": {"PatchType": "16:9"}, "Channel0": keys}))
    narrow.write_text(ini({"Patch": {"PatchType": "4:3"}, "Channel0": keys}))
    (bench.program / "other.patch").write_text(ini({"Patch": {"PatchType": "16:9"}, "Channel0": keys}))
    temporary = bench.work / "tmp"
    temporary.mkdir()
    env = {"TMPDIR": str(temporary)}
    out = bench.work / "out.ts"
    for given, aspect in (([wide, narrow], "16:9"), ([narrow, wide], "4:3")):
        args = [a for f in given for a in ("--patch", f)]
        result = bench.run(source, "-o", out, *args, "--json", "--quiet", *TUNE, env=env)
        check(result.returncode == 0, f"--patch {given}: {result.stderr.decode()}")
        summary = json.loads(result.stdout)
        check(summary["patch_files"] == [str(f) for f in given] and summary["config"] is None,
              f"--patch {given}: patch_files {summary['patch_files']}, config {summary['config']}")
        active = summary["tune"]["active"] or {}
        check((active.get("file"), active.get("line"), active.get("keywords")) == (str(given[0]), 3, aspect),
              f"--patch {given}: active {active}")
        check(display_aspect(out) == aspect, f"--patch {given}: ffprobe shows {display_aspect(out)}")
        check(not list(temporary.iterdir()), f"--patch left {list(temporary.iterdir())}")
    text = bench.run(source, "-o", out, "--patch", wide, *TUNE, env=env).stderr.decode()
    check(f"patch files: 1 given with --patch: {wide}\n" in text and f"entry applied: {wide}:3 [Channel0]" in text,
          f"text:\n{text}")
    # An entry that describes the channel but has no keyword: said so, not "no entry describes the channel".
    bare = files / "bare.patch"
    bare.write_text(ini({"Channel0": keys}))
    result = bench.run(source, "-o", out, "--patch", bare, "--json", *TUNE, env=env)
    summary, text = json.loads(result.stdout), result.stderr.decode()
    check(summary["nothing_changed"] == "the entries that describe the tuned channel register no PID" and
          summary["entries"][0]["matches"] and f"nearest {bare}:1 [Channel0]: describes the channel, but registers "
          "no PID" in text, f"an entry without a keyword: {summary['nothing_changed']}\n{text}")
    # A reload reads the files again: they are still there.
    reload = bench.run(source, "-o", out, "--patch", wide, "--json", "--quiet", *TUNE, "--at", "1:stop",
                       "--at", "2:reload", "--at", "3:tune", env=env)
    check(reload.returncode == 0 and len(requests(json.loads(reload.stdout))) == 4,
          f"after a reload: {reload.stderr.decode()} {reload.stdout[:300]}")

    # Over the limit (sparse: no disk taken), given or in the plug-in's
    # folder; hidden, as the plug-in's listing would skip it.
    sparse = files / "sparse.patch"
    with open(sparse, "wb") as big:
        big.write(ini({"Patch": {"PatchType": "16:9"}, "Channel0": keys}).encode())
        big.truncate(100_000_000)
    hidden = files / ".hidden.patch"
    shutil.copyfile(wide, hidden)
    crowded = bench.work / "crowded"
    crowded.mkdir()
    shutil.copyfile(wide, crowded / "a.patch")
    os.link(sparse, crowded / "b.patch")
    os.mkfifo(bench.work / "fifo.patch")
    too_big = "is 100000000 bytes, more than the 64 MiB the host reads of a patch file: not read"
    cases = [
        # name, arguments, words of the one-line message
        ("with --program-dir", ["--patch", wide, "--program-dir", bench.program], "excludes"),
        ("a missing file", ["--patch", files / "none.patch"], "does not exist"),
        ("a directory", ["--patch", files], "is a directory"),
        ("a FIFO", ["--patch", bench.work / "fifo.patch"], "is not a regular file (a pipe or a device)"),
        ("a file over the limit", ["--patch", wide, "--patch", sparse], f"patch file {sparse} {too_big}"),
        ("a file over the limit in the folder", ["--program-dir", crowded], f"patch file {crowded / 'b.patch'} {too_big}"),
        ("a hidden file", ["--patch", hidden], f"patch file {hidden} is hidden"),
    ]
    for name, args, words in cases:
        out.unlink(missing_ok=True)
        result = bench.run(source, "-o", out, *args, *TUNE, env=env)
        lines = result.stderr.decode().splitlines()
        check(result.returncode == 2 and len(lines) == 1 and words in lines[0] and not out.exists()
              and not list(temporary.iterdir()), f"{name}: exit status {result.returncode}, {lines}, "
              f"output {out.exists()}, left {list(temporary.iterdir())}")
    # An error after the folder was made: most bytes in no packet.
    noise = bench.work / "noise.ts"
    noise.write_bytes(source.read_bytes()[:188 * 50] + random.Random(2).randbytes(200_000))
    result = bench.run(noise, "-o", out, "--patch", wide, "--channel", wide, env=env)
    check(one_line_error(result, "bytes are in no transport packet"), f"noise: {result.stderr.decode()}")
    check(not list(temporary.iterdir()), f"an error left {list(temporary.iterdir())}")

    # A signal while the plug-in plays from a pipe that does not end.
    fifo = bench.work / "pipe.ts"
    os.mkfifo(fifo)
    def signalled(number):
        """The run's process, ended by signal number once its folder holds the patch file."""
        host = subprocess.Popen([bench.host, "play", fifo, "-o", out, "--patch", wide, "--quiet", *TUNE],
                                env=dict(os.environ, **env), stderr=subprocess.PIPE)
        with open(fifo, "wb") as writer:
            writer.write(source.read_bytes()[:188 * 2000])
            writer.flush()
            deadline = time.monotonic() + 20
            while not list(temporary.glob("ambrelt-*/*.patch")) and time.monotonic() < deadline:
                time.sleep(0.05)
            check(list(temporary.glob("ambrelt-*/*.patch")), "the run made no folder with the patch file")
            host.send_signal(number)
            status = host.wait(timeout=20)
        check(status == -number, f"exit status {status} after signal {number}")
        return host
    signalled(signal.SIGTERM)
    check(not list(temporary.iterdir()), f"SIGTERM left {list(temporary.iterdir())}")

    # SIGKILL leaves the folder; the next run removes it, and the folders of
    # runs that are gone (also a process number given to another process
    # since), never a live run's or another user's, nor through a link.
    host = signalled(signal.SIGKILL)
    killed = list(temporary.iterdir())
    check(len(killed) == 1 and killed[0].name.startswith(f"ambrelt-{host.pid}-"), f"SIGKILL left {killed}")
    start = process_start(os.getpid())
    victim = bench.work / "victim"
    victim.mkdir()
    (victim / "keep.patch").write_text("mine")
    def left_folder(name, link=False, files=("01-wide.patch",)):
        folder = temporary / name
        if link:
            folder.symlink_to(victim, target_is_directory=True)
            return folder
        folder.mkdir(mode=0o700)
        for file in files:
            (folder / file).write_text("x")
        (folder / "02-victim.patch").symlink_to(victim / "keep.patch")
        return folder
    live = left_folder(f"ambrelt-{os.getpid()}-{start}-live00")
    reused = left_folder(f"ambrelt-{os.getpid()}-{start + 1}-reuse0")
    linked = left_folder(f"ambrelt-{host.pid}-1-link00", link=True)
    # The user's own folders that only look like a dead run's: by a name of
    # another shape, or by a file no run makes.
    others = [left_folder("ambrelt-2027-01-notes", files=("notes.txt",)),
              left_folder(f"ambrelt-{host.pid}-3-notes0", files=("01-wide.patch", "notes.txt"))]
    if os.geteuid() == 0:  # another user's folder, of a run that is gone
        others.append(left_folder(f"ambrelt-{host.pid}-2-other0"))
        os.chown(others[-1], 65534, 65534)
    result = bench.run(source, "-o", out, "--patch", wide, "--quiet", *TUNE, env=env)
    check(result.returncode == 0, f"the run after SIGKILL: {result.stderr.decode()}")
    check(sorted(temporary.iterdir()) == sorted([live, linked, *others]) and linked.is_symlink(),
          f"after the next run: {sorted(temporary.iterdir())}")
    check(all((folder / "notes.txt").exists() for folder in others[:2]), "a user's notes went with a folder")
    check((victim / "keep.patch").read_text() == "mine" and os.listdir(victim) == ["keep.patch"],
          f"a link was followed: {os.listdir(victim)}")


def pmt_sections(data, pmt_pid):
    """(offset of the section, its bytes) for each PMT section that starts in a packet of pmt_pid."""
    for offset, packet in ts_judge.packets(data):
        if ts_judge.pid_of(packet) != pmt_pid or not packet[1] & 0x40:
            continue
        start = ts_judge.payload_offset(packet)
        section = start + 1 + packet[start]
        length = 3 + (((packet[section + 1] & 0x0F) << 8) | packet[section + 2])
        yield offset + section, packet[section:section + length]


def without_stream(section, pid):
    """A PMT section without the entry of pid: same version, its length and CRC made anew."""
    info_length = ((section[10] & 0x0F) << 8) | section[11]
    at, entries = 12 + info_length, b""
    while at < len(section) - 4:
        length = 5 + (((section[at + 3] & 0x0F) << 8) | section[at + 4])
        if ((section[at + 1] & 0x1F) << 8) | section[at + 2] != pid:
            entries += section[at:at + length]
        at += length
    body = section[:12 + info_length] + entries
    size = len(body) + 4 - 3
    body = body[:1] + bytes([(body[1] & 0xF0) | (size >> 8), size & 0xFF]) + body[3:]
    return body + ts_judge.mpeg_crc32(body).to_bytes(4, "big")


def scenario_pmt_change(bench):
    """A GStreamer recording whose first PMTs lack the audio stream, which a
    later PMT of the same version lists: probe lists the audio PID."""
    source = bench.recording("gst-mpeg2.ts")
    keys = channel_of(source)
    data = bytearray(source.read_bytes())
    sections = list(pmt_sections(bytes(data), keys["PMTPID"]))
    check(len(sections) > 4, f"only {len(sections)} PMT sections")
    for offset, section in sections[:3]:
        shorter = without_stream(section, keys["APID"])
        # The packet's rest after the shorter section is stuffing.
        end = offset - offset % 188 + 188
        data[offset:end] = shorter + b"\xff" * (end - offset - len(shorter))
    changed = bench.work / "pmt-change.ts"
    changed.write_bytes(bytes(data))
    first = next(pmt_sections(bytes(data), keys["PMTPID"]))[1]
    check(first[5] == sections[0][1][5] and keys["APID"].to_bytes(2, "big") not in first[12:-4],
          "the fixture's first PMT still lists the audio, or has another version")
    check(ts_judge.mpeg_crc32(first[:-4]) == int.from_bytes(first[-4:], "big"), "the fixture's first PMT has a bad CRC")
    report = probe_json(bench, changed)
    pids = [s["pid"] for s in report["programmes"][0]["streams"]]
    check(keys["APID"] in pids and keys["VPID"] in pids, f"probe lists {pids}")
    check(report["unlisted_pids"] == [], f"unlisted {report['unlisted_pids']}")
    check(report["programmes"][0]["section"]["channel"]["apid"] == keys["APID"],
          f"probe's section {report['programmes'][0]['section']['channel']}")
    # play tunes at the audio's first PMT, as a viewer takes the new PIDs, and says so; probe gives that packet.
    at = next(o for o, p in ts_judge.packets(bytes(data)) if o >= sections[3][0] - sections[3][0] % 188
              and ts_judge.pid_of(p) == keys["PMTPID"]) // 188
    why = f"the PMT of service {keys['SID']} changed APID 0 (0x0000) to {keys['APID']} (0x{keys['APID']:04X}), AC3 0 to 1"
    bench.patch("16:9", **keys)
    summary = bench.play(changed, bench.work / "out.ts", *TUNE)
    zaps = [(z["packet"], z["why"], z["followed"], z["channel"]["apid"]) for z in summary["zaps"]]
    check(zaps == [(at, why, True, keys["APID"])] and summary["zaps"][0]["active"]["section"] == "Channel0",
          f"zaps {summary['zaps']}")
    check([(c["packet"], c["why"]) for c in report["channel_changes"]] == [(at, why)], f"{report['channel_changes']}")


def scenario_at_tunes(bench):
    """Each tune of --at is explained: the entry it applied, or why none did
    with the nearest entry's first difference; in text and JSON."""
    source = bench.recording("broadcast.ts")
    bench.patch("16:9")
    listing = bench.work / "list.ini"
    listing.write_text(ini({"Other": dict(CHANNEL_KEYS, SID=99), "Same": CHANNEL_KEYS}))
    count = len(source.read_bytes()) // 188
    away, back = count // 3, 2 * count // 3
    args = [*TUNE, "--at", f"{away}:tune={listing}:Other", "--at", f"{back}:tune={listing}:Same"]
    summary = bench.play(source, bench.work / "out.ts", *args)
    tunes = summary["scheduled_tunes"]
    check([t["packet"] for t in tunes] == [away, back] and [t["channel"]["sid"] for t in tunes] == [99, SID],
          f"tunes {[(t['packet'], t['channel']['sid']) for t in tunes]}")
    check(tunes[0]["active"] is None and tunes[0]["no_entry"] == "no entry describes the tuned channel" and
          tunes[0]["nearest"]["first_difference"].startswith(f"SID {SID} differs from the channel's 99"),
          f"the tune away: {tunes[0]}")
    check(tunes[1]["active"]["section"] == "Channel0" and tunes[1]["pids"] == [VIDEO_PID] and
          tunes[1]["no_entry"] is None and tunes[1]["nearest"] is None, f"the tune back: {tunes[1]}")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *args).stderr.decode()
    check(f"before packet {away}, tuned: DVB-S" in text and f"before packet {back}, tuned: DVB-S" in text, text)
    check(f"  no entry applied: no entry describes the tuned channel; nearest {bench.program / 'channel.patch'}:3 "
          f"[Channel0]: SID {SID} differs from the channel's 99" in text, text)
    check(text.count(f"entry applied: {bench.program / 'channel.patch'}:3 [Channel0], PatchType 16:9; registers "
                     f"{VIDEO_PID}") == 2, text)
    check(bench.play(source, bench.work / "none.ts", *TUNE)["scheduled_tunes"] == [], "tunes without --at")
    # A tune to a channel file or section that does not exist is a wrong command line.
    for event in (f"5:tune={bench.work / 'missing.ini'}", f"5:tune={listing}:Missing"):
        result = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE, "--at", event)
        lines = result.stderr.decode().splitlines()
        check(result.returncode == 2 and len(lines) == 1 and lines[0].startswith("ambrelt-host: error: "),
              f"--at {event}: exit status {result.returncode}, {lines}")


def scenario_big_pat(bench):
    """A PAT of 64,768 programmes, the recording's own in the middle: probe
    finds its PMT and streams, play tunes it by --sid and patches it."""
    source = bench.recording("broadcast.ts")
    big = bench.work / "big-pat.ts"
    generator = pathlib.Path(__file__).resolve().parents[2] / "bench" / "big_pat.py"
    subprocess.run([sys.executable, generator, source, big, "64768", "--at", "40000"], check=True)
    report = probe_json(bench, big)
    programmes = report["programmes"]
    check(len(programmes) == 64768, f"{len(programmes)} programmes")
    ours = programmes[40000]
    check(ours["sid"] == SID and ours["pmt_seen"] and [s["pid"] for s in ours["streams"]] == [VIDEO_PID, AUDIO_PID],
          f"programme 40000: {ours['sid']}, {ours['pmt_seen']}, {ours['streams']}")
    check(sum(p["pmt_seen"] for p in programmes) == 1, "a made-up programme has a PMT")
    bench.patch("16:9")
    summary = bench.play(big, bench.work / "out.ts", *TUNE, "--sid", SID)
    check(summary["channel"]["vpid"] == VIDEO_PID and summary["changed"]["aspect"] > 0,
          f"play: {summary['channel']}, {summary['changed']}")


def pat_packet(cc, tsid, version, programmes):
    """A PAT packet on PID 0: one section of (SID, PMT PID) entries with a valid CRC, stuffing after."""
    body = bytes([0x00, 0xB0, 0, tsid >> 8, tsid & 0xFF, 0xC1 | (version & 0x1F) << 1, 0, 0])
    for sid, pmt in programmes:
        body += bytes([sid >> 8, sid & 0xFF, 0xE0 | pmt >> 8, pmt & 0xFF])
    return ts_judge.section_packet(0, cc, body)


def scenario_neighbour_leaves(bench):
    """A neighbour service leaves the PAT and comes back (version 18, 19, 20),
    the tuned service and its PMT unchanged, the neighbour's PMT first after
    each PAT: play stays on the tuned service and patches every sequence
    header of it, as without the PAT changes; probe lists no change. Tuned
    to the service that leaves, play follows the one the recording still
    carries and stays there when the other returns; probe says the same."""
    source = bench.recording("programmes.ts")
    data = bytearray(source.read_bytes())
    programmes = [(p["sid"], p["pmt_pid"], p["streams"]) for p in probe_json(bench, source)["programmes"]]
    (first, first_pmt, _), (second, second_pmt, second_streams) = programmes
    pats = [o for o, p in ts_judge.packets(bytes(data)) if ts_judge.pid_of(p) == 0]
    check(len(pats) > 6, f"only {len(pats)} PAT packets")
    both = [(first, first_pmt), (second, second_pmt)]
    for index, offset in enumerate(pats):
        part = 3 * index // len(pats)  # thirds: both services, the second alone, both again
        cc = data[offset + 3] & 0x0F
        data[offset:offset + 188] = pat_packet(cc, PROGRAMMES_STREAM_ID, 18 + part, both if part != 1 else both[1:])
    changed = bench.work / "neighbour.ts"
    changed.write_bytes(bytes(data))
    video = next(s["pid"] for s in second_streams if s["codec"] == "MPEG-2 video")
    audio = next(s["pid"] for s in second_streams if s["pid"] != video)
    bench.patch("4:3", SID=second, StreamID=PROGRAMMES_STREAM_ID, PMTPID=second_pmt, VPID=video, APID=audio, AC3=1,
                PCRPID=video)
    plain = bench.play(source, bench.work / "plain.ts", *TUNE, "--sid", second)
    summary = bench.play(changed, bench.work / "out.ts", *TUNE, "--sid", second)
    check(summary["zaps"] == [], f"zaps {summary['zaps']}")
    edited = ts_judge.differing_offsets(bytes(data), (bench.work / "out.ts").read_bytes())
    check(edited and edited == ts_judge.aspect_offsets(bytes(data), video)
          and edited == ts_judge.differing_offsets(source.read_bytes(), (bench.work / "plain.ts").read_bytes()),
          f"the plug-in edited {len(edited)} bytes; the tuned video has "
          f"{len(ts_judge.aspect_offsets(bytes(data), video))} sequence headers")
    check(summary["changed"] == plain["changed"], f"changed {summary['changed']}, without the PAT changes {plain['changed']}")
    check(probe_json(bench, changed, "--sid", second)["channel_changes"] == [], "probe lists a change of the second service")
    # Tuned to the service that leaves: the recording carries the second only, and play stays there.
    left = bench.play(changed, bench.work / "left.ts", *TUNE, "--sid", first)
    zaps = [(z["packet"], z["why"], z["channel"]["sid"]) for z in left["zaps"]]
    check(len(zaps) == 1 and zaps[0][1:] == (f"service {first} left the PAT", second), f"zaps {zaps}")
    report = probe_json(bench, changed, "--sid", first)
    check([(c["packet"], c["why"], c["channel"]["sid"]) for c in report["channel_changes"]] == zaps,
          f"probe's changes {report['channel_changes']}, play's {zaps}")


def scenario_zap_storm(bench):
    """A recording whose PMT names another video PID at every PMT packet,
    played with a patch file of many entries: the report tells the first
    changes of channel and the last, counts the rest, and stays bounded;
    the plug-in still edits exactly the sequence headers of the channel its
    entry describes."""
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
    import zap_storm
    zaps, entries = 1200, 300
    recording, patch = bench.work / "storm.ts", bench.work / "storm.patch"
    zap_storm.write_storm(recording, zaps)
    zap_storm.write_patch(patch, entries)
    args = [recording, "-o", bench.work / "out.ts", "--patch", patch, "--frequency", zap_storm.FREQUENCY, "--quiet"]
    result = bench.run(*args, "--json")
    check(result.returncode == 0, result.stderr.decode())
    summary = json.loads(result.stdout)
    told = 20  # the changes told one by one; the last is told too
    check(summary["zap_count"] == zaps and summary["zaps_not_listed"] == zaps - told - 1
          and len(summary["zaps"]) == told + 1, f"{summary['zap_count']} zaps, {len(summary['zaps'])} listed")
    check([z["channel"]["vpid"] for z in summary["zaps"][:2]] == list(reversed(zap_storm.VIDEO_PIDS))
          and summary["zaps"][0]["nearest"]["section"] == f"Channel{entries - 1}"
          and summary["zaps"][1]["active"]["section"] == f"Channel{entries - 1}", f"the first zaps {summary['zaps'][:2]}")
    # One message a zap, the first registration and the removal at the end: the first 1000 listed.
    check(len(summary["messages"]) == 1000 and summary["message_count"] == zaps + 2, f"{summary['message_count']} messages")
    data = recording.read_bytes()
    edited = ts_judge.differing_offsets(data, (bench.work / "out.ts").read_bytes())
    check(edited == ts_judge.aspect_offsets(data, zap_storm.VIDEO_PIDS[0]), f"{len(edited)} bytes edited")
    text = bench.run(*args[:-1]).stderr.decode()
    check(f"and {zaps - told - 1} more changes of channel" in text and text.count("the recording changed channel") == told + 1,
          f"play text:\n{text[:3000]}")
    check(len(text) < 64 * 1024 and len(result.stdout) < 512 * 1024, f"{len(text)} bytes of text, {len(result.stdout)} of JSON")


def scenario_captured_counts(bench):
    """What captures hold that our encoders do not write, and what the host
    says of it: video scrambled at the transport level (probe, lint and
    play name it, none calls it a cut clip); streams whose first packets
    come before the first PAT and PMT (probe counts them from packet 0 and
    says from where the rest counts); E-AC-3 (named so, AC3 0 in probe's
    section and in play's channel); AAC under stream type 0x04 (named by
    its ADTS headers)."""
    data = bytearray(bench.recording("broadcast.ts").read_bytes())
    failures = []
    # Scrambled video: transport_scrambling_control 10 and the payload encrypted (noise of a fixed seed).
    noise = random.Random(33)
    scrambled = bytearray(data)
    for offset, packet in ts_judge.packets(bytes(data)):
        start = ts_judge.payload_offset(packet)
        if ts_judge.pid_of(packet) != VIDEO_PID or start is None:
            continue
        scrambled[offset + 3] = (packet[3] & 0x3F) | 0x80
        scrambled[offset + start:offset + 188] = bytes(noise.randrange(256) for _ in range(188 - start))
    source = bench.work / "scrambled.ts"
    source.write_bytes(bytes(scrambled))
    check(not ts_judge.aspect_offsets(bytes(scrambled), VIDEO_PID), "the noise holds a sequence header")
    bench.patch("16:9")
    summary = bench.play(source, bench.work / "out.ts", *TUNE)
    words = "the video is scrambled: the plug-in sees no header to change"
    video_packets = sum(1 for _, p in ts_judge.packets(bytes(data)) if ts_judge.pid_of(p) == VIDEO_PID)
    if words not in (summary["nothing_changed"] or "") or summary["video"]["scrambled_packets"] != video_packets:
        failures.append(f"play: {summary['nothing_changed']}, {summary['video']['scrambled_packets']} scrambled")
    text = bench.run(source, "-o", bench.work / "out.ts", "--program-dir", bench.program, *TUNE).stderr.decode()
    if words not in text or "cut between" in text:
        failures.append(f"play text:\n{text}")
    probe = bench.command("probe", source).stdout.decode()
    if words not in probe or f"{video_packets} packets ({video_packets} scrambled)" not in probe:
        failures.append(f"probe:\n{probe}")
    lint = bench.command("lint", bench.program / "channel.patch", "--recording", source)
    if lint.returncode != 1 or f"16:9 edits nothing: on VPID {VIDEO_PID} (0x{VIDEO_PID:04X}) {words}" not in lint.stdout.decode():
        failures.append(f"lint exits {lint.returncode}:\n{lint.stdout.decode()}")
    # The tables of the first third gone: the streams' first packets come before the first PAT and PMT.
    third = len(data) // 188 // 3 * 188
    late = bench.work / "late-tables.ts"
    late.write_bytes(b"".join(p for o, p in ts_judge.packets(bytes(data))
                              if o >= third or ts_judge.pid_of(p) not in (0, PMT_PID)))
    late_data = late.read_bytes()
    first_pmt = next(o for o, p in ts_judge.packets(late_data) if ts_judge.pid_of(p) == PMT_PID) // 188
    report = probe_json(bench, late)
    video = next(s for s in report["programmes"][0]["streams"] if s["pid"] == VIDEO_PID)
    # Counted over the bytes probe read: its header says how many.
    span = late_data[:report["scanned_bytes"]]
    in_file = sum(1 for _, p in ts_judge.packets(span) if ts_judge.pid_of(p) == VIDEO_PID)
    # The video's sightings start at its first PES start, long before the PMT: every sequence header counts.
    first_start = next(o for o, p in ts_judge.packets(late_data)
                       if ts_judge.pid_of(p) == VIDEO_PID and ts_judge.pes_stream_id_offset(p) is not None) // 188
    headers = len(ts_judge.aspect_offsets(span, VIDEO_PID))
    if (report["scanned_packets"] * 188 != len(span) or video["packets_from_start"] != in_file or video["listed_at_packet"] != first_pmt
            or video["counted_from_packet"] != first_start or video["sequence_headers"] != headers or first_start >= first_pmt):
        failures.append(f"probe counts {video['packets_from_start']} of {in_file} video packets, {video['sequence_headers']} of "
                        f"{headers} sequence headers, from {video['counted_from_packet']} (the first PES start at {first_start}, "
                        f"the PMT at {first_pmt})")
    # E-AC-3, and AAC whose PMT entry says MPEG-2 audio.
    for name, codec, stream_type, expected in (("eac3", "eac3", None, "E-AC-3 audio"),
                                               ("aac", "aac", 0x04, "AAC audio (ADTS)")):
        made = bench.work / f"{name}.ts"
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=48000",
                        "-t", "2", "-c:a", codec, "-f", "mpegts", "-mpegts_pmt_start_pid", str(PMT_PID),
                        "-mpegts_start_pid", str(AUDIO_PID), str(made)], check=True)
        if stream_type is not None:
            audio = bytearray(made.read_bytes())
            for offset, section in list(pmt_sections(bytes(audio), PMT_PID)):
                body = bytearray(section[:-4])
                info = ((body[10] & 0x0F) << 8) | body[11]
                body[12 + info] = stream_type  # the first stream's type
                audio[offset:offset + len(section)] = bytes(body) + ts_judge.mpeg_crc32(bytes(body)).to_bytes(4, "big")
            made.write_bytes(bytes(audio))
        report = probe_json(bench, made)
        stream = report["programmes"][0]["streams"][0]
        section = report["programmes"][0]["section"]
        if stream["codec"] != expected or section["channel"]["ac3"] != 0:
            failures.append(f"{name}: probe names {stream['codec']}, AC3 {section['channel']['ac3']}")
        if stream_type is not None and "ADTS headers, under stream type 0x04" not in stream["codec_note"]:
            failures.append(f"{name}: the note {stream['codec_note']!r}")
        played = bench.play(made, bench.work / f"{name}-out.ts", *TUNE)
        if played["channel"]["ac3"] != section["channel"]["ac3"]:
            failures.append(f"{name}: play tunes AC3 {played['channel']['ac3']}, probe writes {section['channel']['ac3']}")
    check(not failures, "\n".join(failures))


def scenario_second_entry(bench):
    """One channel in two patch files, 16:9 in the first and AC3PES in the
    second: the first drives the patcher, so the audio is not relabelled;
    play and lint both name the keyword that does nothing and why."""
    source = bench.recording("broadcast.ts")
    first, second = bench.work / "a.patch", bench.work / "b.patch"
    first.write_text(ini({"Patch": {"PatchType": "16:9"}, "Channel0": CHANNEL_KEYS}))
    second.write_text(ini({"Patch": {"PatchType": "AC3PES"}, "Channel0": CHANNEL_KEYS}))
    out = bench.work / "out.ts"
    result = bench.run(source, "-o", out, "--patch", first, "--patch", second, *TUNE, "--json", "--quiet")
    check(result.returncode == 0, result.stderr.decode())
    summary = json.loads(result.stdout)
    data = source.read_bytes()
    check(ts_judge.differing_offsets(data, out.read_bytes()) == ts_judge.aspect_offsets(data, VIDEO_PID)
          and summary["changed"]["relabel"] == 0, f"changed {summary['changed']}")
    said = (f"AC3PES in {second}:3 [Channel0] does nothing: {first}:3 [Channel0] describes the same channel and "
            "comes first; put both keywords in one entry")
    check(said in summary["notes"], f"play's notes {summary['notes']}")
    text = bench.run(source, "-o", out, "--patch", first, "--patch", second, *TUNE).stderr.decode()
    check(f"note: {said}" in text, f"play says:\n{text}")
    lint = bench.command("lint", first, second)
    check(lint.returncode == 1 and said in lint.stdout.decode(), f"lint exits {lint.returncode}:\n{lint.stdout.decode()}")


def eit_packet(cc, sid, tsid, stream_content, component_type):
    """An EIT present/following section (table 0x4E, one section) in one packet of PID 0x12: a running
    event whose component descriptor names the video's stream_content and component_type."""
    component = bytes([0x50, 6, 0xF0 | stream_content, component_type, 0, *b"eng"])
    event = bytes([0x00, 0x01]) + bytes.fromhex("E7E4120000") + bytes.fromhex("010000")  # 2021-01-01 12:00, 1 hour
    event += bytes([0x80 | len(component) >> 8, len(component) & 0xFF]) + component  # running_status 4
    body = bytes([0x4E, 0xF0, 0, sid >> 8, sid & 0xFF, 0xC1, 0, 0, tsid >> 8, tsid & 0xFF, 0, 1, 0, 0x4E]) + event
    return ts_judge.section_packet(0x12, cc, body)


def scenario_guide_aspect(bench):
    """The broadcaster's programme guide says what shape the picture is: when
    its present event's component descriptor says 16:9 and the sequence
    headers say 4:3, probe says so with the evidence and puts 16:9 in the
    section's PatchType, and lint warns of a 4:3 entry; when they agree,
    probe says that, and the section keeps its comment."""
    data = bench.recording("broadcast.ts").read_bytes()
    failures = []
    for name, component_type, agree in (("16:9 in the guide", 0x03, False), ("4:3 in the guide", 0x01, True)):
        out, cc = bytearray(), 0
        for index, (_, packet) in enumerate(ts_judge.packets(data)):
            out += packet
            if index % 100 == 5:
                out += eit_packet(cc, SID, STREAM_ID, 0x1, component_type)
                cc += 1
        recording = bench.work / "guide.ts"
        recording.write_bytes(bytes(out))
        report = probe_json(bench, recording)
        programme = report["programmes"][0]
        guide, section = programme["guide"], programme["section"]
        shape = "4:3" if agree else "16:9"
        if guide != {"stream_content": 1, "component_type": component_type, "aspect": shape}:
            failures.append(f"{name}: probe reads the guide as {guide}")
        says = (f"the programme guide's present event says {shape} (its component descriptor: stream_content 1, "
                f"component_type 0x{component_type:02X})")
        if agree != ("they agree" in section["guide_says"]) or not section["guide_says"].startswith(says):
            failures.append(f"{name}: {section['guide_says']!r}")
        if ("16:9" in section["patch_type"].split(",")) == agree or f"; {says}" not in section["text"]:
            failures.append(f"{name}: the section's PatchType {section['patch_type']!r}:\n{section['text']}")
        bench.patch("4:3")
        lint = bench.command("lint", bench.program / "channel.patch", "--recording", recording)
        warned = "4:3 contradicts the broadcaster" in lint.stdout.decode()
        if warned == agree or (not agree and says not in lint.stdout.decode()):
            failures.append(f"{name}: lint exits {lint.returncode}:\n{lint.stdout.decode()}")
    # No guide, but active format descriptions (code 15: a 16:9 frame) in the video's user data, written
    # over the last bytes of video packets that start no PES packet: probe reads the bytes, it does not decode.
    afd = bytes([0, 0, 1, 0xB2, *b"DTG1", 0x41, 0xFF])
    marked = bytearray(data)
    video = [o for o, p in ts_judge.packets(data) if ts_judge.pid_of(p) == VIDEO_PID and not p[1] & 0x40]
    for offset in video[::10]:
        marked[offset + 188 - len(afd):offset + 188] = afd
    recording = bench.work / "afd.ts"
    recording.write_bytes(bytes(marked))
    section = probe_json(bench, recording)["programmes"][0]["section"]
    says = "the video's "
    if (not section["guide_says"].startswith(says) or "all with code 15 (16:9 with 4:3 shot and protected) tell a "
            "16:9 frame, but the video's sequence headers say 4:3" not in section["guide_says"]
            or "16:9" not in section["patch_type"].split(",")):
        failures.append(f"AFD: {section['guide_says']!r}, PatchType {section['patch_type']!r}")
    lint = bench.command("lint", bench.program / "channel.patch", "--recording", recording)
    if "4:3 contradicts the broadcaster" not in lint.stdout.decode():
        failures.append(f"AFD: lint exits {lint.returncode}:\n{lint.stdout.decode()}")
    check(not failures, "\n".join(failures))


def run_scenario(name, scenario, make_bench):
    """Runs one scenario on a fresh bench; prints the verdict, returns the exit status."""
    try:
        scenario(make_bench())
    except AssertionError as failure:
        print(f"{name}: FAILED: {failure}")
        return 1
    print(f"{name}: passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--host", required=True)
    parser.add_argument("--recordings", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    HOST[0] = args.host
    return run_scenario(args.scenario, globals()[f"scenario_{args.scenario}"], lambda: Bench(args))


if __name__ == "__main__":
    sys.exit(main())
