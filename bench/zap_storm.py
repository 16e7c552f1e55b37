#!/usr/bin/env python3
"""A zap storm: a recording whose PMT names another video PID at every PMT
packet (ZAPS changes of channel), played with a patch file of ENTRIES
entries, one of which describes the channel of the first video PID. Prints
the host's wall time, its peak resident memory and the size of its report
(text and JSON); with --baseline HOST, another build's host plays the same
files in the same run, side by side.
With --distinct, the zaps go to 4096 channels in turn, so no tune's
explanation is made twice in a row.
Usage: zap_storm.py [--zaps N] [--entries N] [--distinct] [--host PATH] [--baseline PATH] [--work DIR]"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import ts_judge  # noqa: E402  (the end-to-end tests' sections in packets)

PACKET = 188
TSID, SID, PMT_PID = 1, 1, 0x100
VIDEO_PIDS = (0x200, 0x210)  # the PMT alternates between them
VIDEO_PER_ZAP = 4            # video packets between two PMTs
FREQUENCY = 11954


def section_packet(pid, cc, table_id, extension, version, body):
    """One section in one packet: table_id, the 16 bits after section_length, version, body, CRC."""
    header = bytes([table_id, 0xB0, 0, extension >> 8, extension & 0xFF, 0xC1 | (version & 0x1F) << 1, 0, 0])
    return ts_judge.section_packet(pid, cc, header + body)


def pat(cc):
    return section_packet(0, cc, 0x00, TSID, 0, bytes([SID >> 8, SID & 0xFF, 0xE0 | PMT_PID >> 8, PMT_PID & 0xFF]))


def pmt(cc, version, video):
    body = bytes([0xE0 | video >> 8, video & 0xFF, 0xF0, 0x00])  # PCR_PID, program_info_length 0
    body += bytes([0x02, 0xE0 | video >> 8, video & 0xFF, 0xF0, 0x00])  # MPEG-2 video, no descriptors
    return section_packet(PMT_PID, cc, 0x02, SID, version, body)


def video_packet(pid, cc):
    """A PES start with a 720x576 4:3 sequence header, stuffing after."""
    pes = bytes([0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0x00])
    header = bytes([0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x01, 0x02])
    packet = bytes([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10 | (cc & 0x0F)]) + pes + header
    return packet + b"\xff" * (PACKET - len(packet))


def storm_video_pid(index, distinct):
    """The video PID of PMT index: two in turn, or (distinct) another channel at each of 4096 zaps in a row."""
    return 0x200 + index % 0x1000 if distinct else VIDEO_PIDS[index % 2]


def write_storm(path, zaps, distinct=False):
    """A recording of zaps + 1 PMTs, each naming another video PID than the one before."""
    counters = {}

    def cc(pid):
        counters[pid] = counters.get(pid, -1) + 1
        return counters[pid]

    with open(path, "wb") as out:
        for index in range(zaps + 1):
            video = storm_video_pid(index, distinct)
            if index % 8 == 0:
                out.write(pat(cc(0)))
            out.write(pmt(cc(PMT_PID), index % 32, video))
            for _ in range(VIDEO_PER_ZAP):
                out.write(video_packet(video, cc(video)))


def write_patch(path, entries):
    """entries sections: the last describes the channel of the first video PID, the others another service."""
    lines = ["[Patch]", "PatchType=16:9"]
    for index in range(entries):
        sid = SID if index == entries - 1 else 1000 + index
        lines += [f"[Channel{index}]", "TunerType=1", f"Frequency={FREQUENCY}", "Symbolrate=22000", "Polarity=h",
                  f"StreamID={TSID}", f"SID={sid}", f"PMTPID={PMT_PID}", f"VPID={VIDEO_PIDS[0]}", "APID=0",
                  f"PCRPID={VIDEO_PIDS[0]}"]
    path.write_text("\n".join(lines) + "\n")


def play(host, recording, patch, work, *extra):
    """(seconds, peak resident MiB, report bytes) of one play."""
    out = work / "out.ts"
    with open(work / "report", "wb") as report:
        started = time.monotonic()
        child = subprocess.Popen([host, "play", recording, "-o", out, "--patch", patch, "--frequency", str(FREQUENCY),
                                  *extra], stdout=report, stderr=report)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - started
    if status != 0:
        sys.exit(f"{host} failed: {(work / 'report').read_text(errors='replace')[-2000:]}")
    return seconds, usage.ru_maxrss / 1024, (work / "report").stat().st_size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zaps", type=int, default=10000)
    parser.add_argument("--entries", type=int, default=2000)
    root = pathlib.Path(__file__).resolve().parents[1]
    parser.add_argument("--host", default=str(root / "build" / "default" / "plugin" / "ambrelt-host"))
    parser.add_argument("--baseline", help="another build's ambrelt-host, played in the same run")
    parser.add_argument("--work")
    parser.add_argument("--distinct", action="store_true", help="every zap to a channel not tuned before (up to 4096)")
    args = parser.parse_args()
    work = pathlib.Path(args.work or tempfile.mkdtemp(prefix="ambrelt-storm."))
    work.mkdir(parents=True, exist_ok=True)
    recording, patch = work / "storm.ts", work / "storm.patch"
    write_storm(recording, args.zaps, args.distinct)
    write_patch(patch, args.entries)
    print(f"{args.zaps} zaps, {args.entries} entries, {recording.stat().st_size} bytes of recording")
    hosts = [("host", args.host)] + ([("baseline", args.baseline)] if args.baseline else [])
    for name, host in hosts:
        # The text summary goes to standard error; --quiet keeps it from the JSON run.
        for mode, extra in (("text", []), ("json", ["--json", "--quiet"])):
            seconds, mib, size = play(host, recording, patch, work, *extra)
            print(f"{name:8} {mode:4}: {seconds:7.2f} s, peak {mib:7.1f} MiB, report {size} bytes")


if __name__ == "__main__":
    main()
