"""A small transport-stream muxer for the end-to-end tests: one MPEG-2 video
elementary stream, one programme, and video PES packets that begin where the
test says, not where a muxer of its own habits would put them. Each picture
(with the sequence and GOP headers before it) opens a PES packet with its
timestamps; a further PES packet, without timestamps (it holds no picture
start), begins at each slice start code whose row the test picks, as
13818-1 allows. With zero_byte, a stuffing zero (which 13818-2 allows before
any start code) stands between the PES header and that slice's start code."""

import ts_judge

START = b"\x00\x00\x01"
PICTURE, SEQUENCE, GOP = 0x00, 0xB3, 0xB8
LAST_SLICE = 0xAF  # slice start codes are 0x01..0xAF: the macroblock row, counted from 1
VIDEO_STREAM_ID, MPEG2_VIDEO_STREAM_TYPE = 0xE0, 0x02
PAYLOAD = ts_judge.PACKET - 4
CLOCK = 90000  # PTS, DTS and the PCR base tick at 90 kHz
FRAME_RATES = {1: 24000 / 1001, 2: 24, 3: 25, 4: 30000 / 1001, 5: 30, 6: 50, 7: 60000 / 1001, 8: 60}
FIRST_DTS = CLOCK  # one second in: room for the PCR to lead it
PCR_LEAD = CLOCK // 2
TABLES_EVERY = 4  # pictures between repeats of the PAT and PMT (160 ms at 25 Hz)


def is_slice(code):
    return 0x01 <= code <= LAST_SLICE


def start_codes(es):
    """(offset, code) of every start code in the elementary stream."""
    found, at = [], es.find(START)
    while 0 <= at < len(es) - 3:
        found.append((at, es[at + 3]))
        at = es.find(START, at + 3)
    return found


def pictures(es):
    """(begin, end, temporal_reference, slices, opens a GOP) of each picture in coding order,
    slices as (offset, code); a picture begins at the first sequence, GOP or picture header
    after the previous picture's last slice."""
    codes = start_codes(es)
    begins, previous = [0], None
    for at, code in codes:
        if code in (SEQUENCE, GOP, PICTURE) and previous is not None and is_slice(previous):
            begins.append(at)
        previous = code
    found, codes_at = [], iter(codes)
    pending = next(codes_at, None)
    for begin, end in zip(begins, begins[1:] + [len(es)]):
        unit = []
        while pending is not None and pending[0] < end:
            unit.append(pending)
            pending = next(codes_at, None)
        picture = next(at for at, code in unit if code == PICTURE)
        temporal_reference = (es[picture + 4] << 2) | (es[picture + 5] >> 6)
        found.append((begin, end, temporal_reference, [(at, code) for at, code in unit if is_slice(code)],
                      any(code == GOP for _, code in unit)))
    return found


def frame_ticks(es):
    at = es.find(START + bytes([SEQUENCE]))
    assert at >= 0, "the elementary stream has no sequence header"
    return round(CLOCK / FRAME_RATES[es[at + 7] & 0x0F])


def timestamp(prefix, value):
    return bytes([(prefix << 4) | ((value >> 29) & 0x0E) | 1, (value >> 22) & 0xFF, ((value >> 14) & 0xFE) | 1,
                  (value >> 7) & 0xFF, ((value << 1) & 0xFE) | 1])


def pes_packet(payload, pts=None, dts=None, aligned=True):
    """A video PES packet; length 0 (unbounded, as video in a transport stream may have) when it is too long."""
    flags = 0x84 if aligned else 0x80  # '10', data_alignment_indicator: the payload opens with a start code
    fields = b"" if pts is None else timestamp(3, pts) + timestamp(1, dts)
    header = bytes([flags, 0xC0 if fields else 0x00, len(fields)]) + fields
    length = len(header) + len(payload)
    return START + bytes([VIDEO_STREAM_ID]) + (length if length < 0x10000 else 0).to_bytes(2, "big") + header + payload


def pcr_field(pcr):
    """An adaptation field's flags and PCR (base pcr, extension 0)."""
    return bytes([0x10, (pcr >> 25) & 0xFF, (pcr >> 17) & 0xFF, (pcr >> 9) & 0xFF, (pcr >> 1) & 0xFF,
                  ((pcr & 1) << 7) | 0x7E, 0x00])


class Packetizer:
    def __init__(self):
        self.counters = {}
        self.out = bytearray()

    def packet(self, pid, chunk, start, field=b""):
        """One packet of pid: its adaptation field (field, then stuffing to fill 188 bytes) and chunk."""
        counter = self.counters.get(pid, 0)
        self.counters[pid] = (counter + 1) & 0x0F
        room = PAYLOAD - len(chunk)
        assert room >= 0 and (room >= len(field) + 1 or not field), "the chunk leaves no room for its field"
        header = bytes([0x47, (0x40 if start else 0) | pid >> 8, pid & 0xFF])
        if room == 0:
            self.out += header + bytes([0x10 | counter]) + chunk
            return
        adaptation = field or (b"\x00" if room > 1 else b"")
        adaptation += b"\xff" * (room - 1 - len(adaptation))
        self.out += header + bytes([0x30 | counter, room - 1]) + adaptation + chunk

    def pes(self, pid, pes, field=b""):
        first = PAYLOAD - (len(field) + 1 if field else 0)
        self.packet(pid, pes[:first], True, field)
        for at in range(first, len(pes), PAYLOAD):
            self.packet(pid, pes[at:at + PAYLOAD], False)

    def section(self, pid, table_id, extension, body):
        """A PSI section with its CRC, in one packet after a pointer field of 0."""
        length = 5 + len(body) + 4
        section = bytes([table_id, 0xB0 | length >> 8, length & 0xFF]) + extension.to_bytes(2, "big") + \
            b"\xc1\x00\x00" + body
        section += ts_judge.mpeg_crc32(section).to_bytes(4, "big")
        self.packet(pid, (b"\x00" + section).ljust(PAYLOAD, b"\xff"), True)


def mux(es, split_rows, sid, stream_id, pmt_pid, video_pid, zero_byte=False):
    """The transport stream of es; split_rows: the slice codes (rows) that begin a PES packet of their own.
    Returns (the stream, the number of PES packets that begin at a slice)."""
    ticks, packets, at_slices = frame_ticks(es), Packetizer(), 0
    pat = sid.to_bytes(2, "big") + (0xE000 | pmt_pid).to_bytes(2, "big")
    pmt = (0xE000 | video_pid).to_bytes(2, "big") + b"\xf0\x00" + bytes([MPEG2_VIDEO_STREAM_TYPE]) + \
        (0xE000 | video_pid).to_bytes(2, "big") + b"\xf0\x00"
    gop_base = pictures_in_gop = 0
    for index, (begin, end, temporal_reference, slices, opens_gop) in enumerate(pictures(es)):
        if opens_gop:
            gop_base, pictures_in_gop = gop_base + pictures_in_gop, 0
        pictures_in_gop += 1
        # One picture of reordering delay: an I or P picture is decoded a picture before it is shown.
        dts = FIRST_DTS + (index - 1) * ticks
        pts = FIRST_DTS + (gop_base + temporal_reference) * ticks
        if index % TABLES_EVERY == 0:
            packets.section(0, 0x00, stream_id, pat)
            packets.section(pmt_pid, 0x02, sid, pmt)
        cuts = [at for at, code in slices if code in split_rows]
        pieces = list(zip([begin] + cuts, cuts + [end]))
        packets.pes(video_pid, pes_packet(es[pieces[0][0]:pieces[0][1]], pts, dts), pcr_field(dts - PCR_LEAD))
        for piece_begin, piece_end in pieces[1:]:
            stuffing = b"\x00" if zero_byte else b""
            packets.pes(video_pid, pes_packet(stuffing + es[piece_begin:piece_end], aligned=not zero_byte))
            at_slices += 1
    return bytes(packets.out), at_slices
