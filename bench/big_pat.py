#!/usr/bin/env python3
"""Writes a recording whose PAT lists many programmes: the PAT of the input is
replaced by one of COUNT programmes (253 to a section, up to 256 sections:
64,768 at most) sent once at the start. The input's own programme keeps its
service id and PMT PID and stands at position AT; the others point at PMT
PIDs that carry nothing, so their PMTs never come.
Usage: big_pat.py INPUT OUTPUT COUNT [--at N]"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import ts_judge  # noqa: E402  (the end-to-end tests' reading of packets and sections)

PACKET = 188
PER_SECTION = 253          # (1021 - 5 header bytes after the length - 4 CRC bytes) / 4
MAX_SECTIONS = 256
EMPTY_PIDS = range(0x1000, 0x1FFF)  # PMT PIDs of the made-up programmes


def first_pat(data):
    """(transport stream id, [(sid, pmt pid)]) of the input's first PAT section."""
    for _, packet in ts_judge.packets(data):
        if ts_judge.pid_of(packet) == 0 and packet[1] & 0x40:
            start = ts_judge.payload_offset(packet)
            section = packet[start + 1 + packet[start]:]
            length = ((section[1] & 0x0F) << 8) | section[2]
            entries = section[8:3 + length - 4]
            programmes = [((entries[i] << 8) | entries[i + 1], ((entries[i + 2] & 0x1F) << 8) | entries[i + 3])
                          for i in range(0, len(entries), 4)]
            return (section[3] << 8) | section[4], [p for p in programmes if p[0] != 0]
    sys.exit("no PAT in the input")


def pat_sections(stream_id, programmes):
    chunks = [programmes[i:i + PER_SECTION] for i in range(0, len(programmes), PER_SECTION)]
    sections = []
    for number, chunk in enumerate(chunks):
        body = b"".join(sid.to_bytes(2, "big") + (0xE000 | pmt).to_bytes(2, "big") for sid, pmt in chunk)
        length = 5 + len(body) + 4
        head = bytes([0x00, 0xB0 | (length >> 8), length & 0xFF, stream_id >> 8, stream_id & 0xFF, 0xC1,
                      number, len(chunks) - 1])
        section = head + body
        sections.append(section + ts_judge.mpeg_crc32(section).to_bytes(4, "big"))
    return sections


def packetised(sections):
    """Each section starts a packet of PID 0 (pointer field 0); stuffing fills the rest."""
    packets, counter = [], 0
    for section in sections:
        rest, first = section, True
        while rest:
            room = PACKET - 4 - (1 if first else 0)
            piece, rest = rest[:room], rest[room:]
            head = bytes([0x47, 0x40 if first else 0x00, 0x00, 0x10 | counter])
            payload = (b"\x00" if first else b"") + piece
            packets.append(head + payload + b"\xff" * (PACKET - 4 - len(payload)))
            counter, first = (counter + 1) % 16, False
    return b"".join(packets)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("count", type=int)
    parser.add_argument("--at", type=int, default=0, help="position of the input's programme in the PAT")
    args = parser.parse_args()
    if not 1 <= args.count <= PER_SECTION * MAX_SECTIONS or not 0 <= args.at < args.count:
        sys.exit(f"COUNT is 1 to {PER_SECTION * MAX_SECTIONS}, and --at below it")
    data = pathlib.Path(args.input).read_bytes()
    stream_id, (real, *_) = first_pat(data)
    sids = (sid for sid in range(1, 0x10000) if sid != real[0])
    programmes = [(next(sids), EMPTY_PIDS[i % len(EMPTY_PIDS)]) for i in range(args.count - 1)]
    programmes.insert(args.at, real)
    body = b"".join(packet for _, packet in ts_judge.packets(data) if ts_judge.pid_of(packet) != 0)
    pathlib.Path(args.output).write_bytes(packetised(pat_sections(stream_id, programmes)) + body)


if __name__ == "__main__":
    main()
