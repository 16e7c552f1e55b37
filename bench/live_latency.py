#!/usr/bin/env python3
"""Latency of `ambrelt-host play - -o -` on a paced pipe: a recording is fed
to the host's standard input at its own bit rate (from its PCRs, or --rate),
in chunks of seven packets as a tuner's reader hands them on, and each output
byte's arrival is held against the time its input byte was written. Prints
when the first output byte came after the first input byte, and the median,
99th percentile and worst lag of the chunks. Run by hand:
    bench/live_latency.py RECORDING [--rate BITS_PER_S] [--host HOST] [-- PLAY_OPTIONS...]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import threading
import time

PACKET = 188
CHUNK = 7 * PACKET  # what one UDP datagram or a tuner's read commonly holds
PCR_HZ = 27_000_000


def pcr_rate(data):
    """Bits per second between the first and the last PCR of the first PID that carries them."""
    first = last = None
    pid_of_pcr = None
    for offset in range(0, len(data) - PACKET + 1, PACKET):
        p = data[offset:offset + PACKET]
        if p[0] != 0x47 or not (p[3] & 0x20) or p[4] < 7 or not (p[5] & 0x10):
            continue
        pid = ((p[1] & 0x1F) << 8) | p[2]
        if pid_of_pcr is None:
            pid_of_pcr = pid
        if pid != pid_of_pcr:
            continue
        base = (p[6] << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7)
        pcr = base * 300 + (((p[10] & 1) << 8) | p[11])
        if first is None:
            first = (offset, pcr)
        last = (offset, pcr)
    if not first or last[1] <= first[1]:
        sys.exit("no two PCRs to take the bit rate from: give --rate")
    return (last[0] - first[0]) * 8 * PCR_HZ / (last[1] - first[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--rate", type=float, help="bits per second (default: from the PCRs)")
    parser.add_argument("--host", default=str(pathlib.Path(__file__).resolve().parent.parent /
                                              "build/default/plugin/ambrelt-host"))
    # What follows "--" goes to play as it is.
    argv = sys.argv[1:]
    play_options = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    data = pathlib.Path(args.recording).read_bytes()
    data = data[:len(data) - len(data) % PACKET]
    rate = args.rate or pcr_rate(data)
    host = subprocess.Popen([args.host, "play", "-", "-o", "-", "--quiet", *play_options],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    written = []  # (end offset of a chunk, when it was written)
    arrived = []  # (output bytes so far, when they arrived)

    def feed():
        start = time.monotonic()
        for offset in range(0, len(data), CHUNK):
            due = start + offset * 8 / rate
            time.sleep(max(0.0, due - time.monotonic()))
            end = min(offset + CHUNK, len(data))
            host.stdin.write(data[offset:end])
            written.append((end, time.monotonic()))
        host.stdin.close()

    feeder = threading.Thread(target=feed)
    feeder.start()
    total = 0
    while True:
        block = os.read(host.stdout.fileno(), 1 << 20)
        if not block:
            break
        total += len(block)
        arrived.append((total, time.monotonic()))
    feeder.join()
    status = host.wait()
    if status != 0 or total != len(data):
        sys.exit(f"the host exited with {status} after {total} of {len(data)} bytes")
    lags = []
    at = 0
    for end, sent in written:
        while arrived[at][0] < end:
            at += 1
        lags.append(arrived[at][1] - sent)
    first_in = written[0][1] - (written[0][0] * 8 / rate)  # when the first byte was due
    print(f"{len(data)} bytes at {rate / 1e6:.2f} Mbit/s in chunks of {CHUNK} bytes ({len(data) * 8 / rate:.1f} s)")
    print(f"first output byte {1000 * (arrived[0][1] - first_in):.1f} ms after the first input byte")
    lags.sort()
    print(f"chunk lag: median {1000 * statistics.median(lags):.2f} ms, "
          f"99th percentile {1000 * lags[int(0.99 * (len(lags) - 1))]:.2f} ms, worst {1000 * lags[-1]:.2f} ms")


if __name__ == "__main__":
    main()
