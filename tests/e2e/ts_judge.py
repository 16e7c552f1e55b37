"""An independent reading of transport-stream recordings for the end-to-end
tests: where the fields the plug-in may edit are, and what changed."""

PACKET = 188
SYNC = 0x47


def packets(data, start=0):
    """(offset, packet) for each whole packet from start on; the recording must be in sync."""
    for offset in range(start, len(data) - PACKET + 1, PACKET):
        assert data[offset] == SYNC, f"sync lost at byte {offset}"
        yield offset, data[offset:offset + PACKET]


def pid_of(packet):
    return ((packet[1] << 8) | packet[2]) & 0x1FFF


def payload_offset(packet):
    """Offset of the payload in the packet, or None when there is none."""
    if not packet[3] & 0x10:
        return None
    offset = 4 + (1 + packet[4] if packet[3] & 0x20 else 0)
    return offset if offset < PACKET else None


def pes_stream_id_offset(packet):
    """Offset of the stream id when the packet starts a PES packet, else None."""
    if not packet[1] & 0x40:
        return None
    offset = payload_offset(packet)
    if offset is None or offset + 3 >= PACKET or packet[offset:offset + 3] != b"\0\0\1":
        return None
    return offset + 3


def aspect_offsets(data, vpid):
    """File offsets of the aspect bytes of sequence headers that directly follow a video PES header."""
    found = []
    for offset, packet in packets(data):
        sid = pes_stream_id_offset(packet)
        if pid_of(packet) != vpid or sid is None or not 0xE0 <= packet[sid] <= 0xEF:
            continue
        header_length = sid + 5
        if header_length >= PACKET:
            continue
        sequence = header_length + 1 + packet[header_length]
        if sequence + 7 < PACKET and packet[sequence:sequence + 4] == b"\0\0\1\xb3":
            found.append(offset + sequence + 7)
    return found


def stream_id_offsets(data, pid):
    """File offsets of the stream ids of the PES starts on pid."""
    return [offset + sid for offset, packet in packets(data)
            if pid_of(packet) == pid and (sid := pes_stream_id_offset(packet)) is not None]


def differing_offsets(a, b):
    assert len(a) == len(b), f"lengths differ: {len(a)} and {len(b)}"
    return [i for i, (x, y) in enumerate(zip(a, b)) if x != y]


def relabel(data, pid, old, new):
    """A copy of data whose PES starts on pid with stream id old carry new."""
    out = bytearray(data)
    for offset in stream_id_offsets(data, pid):
        if out[offset] == old:
            out[offset] = new
    return bytes(out)


def expected_scrambled_marks(data, routed):
    """Offsets of the packets the scrambled marking must mark: routed packets
    before the first clean PES start of an audio, video or private-stream-1
    packet, except those it must leave alone (already scrambled, no payload,
    an adaptation field that leaves no room for a PES start)."""
    marks = []
    for offset, packet in packets(data):
        if pid_of(packet) not in routed:
            continue
        if packet[3] & 0xC0 or not packet[3] & 0x10:
            continue
        if (packet[1] & 0xC0) != 0x40:
            marks.append(offset)
            continue
        start = 4 + (1 + packet[4] if packet[3] & 0x20 else 0)
        if start > 184:
            continue
        stream_id = packet[start + 3]
        if packet[start:start + 3] == b"\0\0\1" and (0xC0 <= stream_id <= 0xEF or stream_id == 0xBD):
            return marks
        marks.append(offset)
    return marks


def section_packet(pid, cc, body):
    """A PSI section in one packet of pid that starts it (pointer_field 0), stuffing after. body runs from
    table_id to the CRC, which is left out: the low 12 bits of section_length are set and the CRC appended."""
    size = len(body) + 4 - 3
    body = body[:1] + bytes([(body[1] & 0xF0) | size >> 8, size & 0xFF]) + body[3:]
    section = body + mpeg_crc32(body).to_bytes(4, "big")
    packet = bytes([SYNC, 0x40 | pid >> 8, pid & 0xFF, 0x10 | (cc & 0x0F), 0]) + section
    return packet + b"\xff" * (PACKET - len(packet))


def mpeg_crc32(data):
    """The CRC of MPEG-2 sections: polynomial 0x04C11DB7, all ones at the start, no reflection."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


# MPEG-2 slice start codes (the slice's macroblock row) that also read as the NAL unit
# header an H.264 or HEVC access unit may open with: SEI, AUD, SPS, PPS and their kin.
NAL_LIKE_SLICE_CODES = frozenset([*range(0x05, 0x0A), *range(0x21, 0x29), *range(0x40, 0x4F)])


def first_start_code_after_pes_header(packet):
    """The code after the first 00 00 01 past the PES header of a PES start packet, or None."""
    sid = pes_stream_id_offset(packet)
    if sid is None or sid + 5 >= PACKET:
        return None
    at = packet.find(b"\0\0\1", sid + 6 + packet[sid + 5])
    return packet[at + 3] if 0 <= at < PACKET - 3 else None


def nal_like_slice_starts(data, vpid):
    """How many PES start packets of vpid have, as the first start code past the PES header,
    a slice whose row code reads as a NAL unit header."""
    return sum(1 for _, packet in packets(data)
               if pid_of(packet) == vpid and first_start_code_after_pes_header(packet) in NAL_LIKE_SLICE_CODES)
