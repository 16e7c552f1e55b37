"""Makes the end-to-end tests' recordings with ffmpeg: MPEG-2 video flagged
4:3 and an AC-3 track carried under an MPEG-audio stream id, as some
broadcasters send it; and variants cut mid-stream and without a PAT; and a
recording of two named programmes."""

import pathlib
import subprocess
import sys

import ts_judge

# The one programme of every recording.
SID, STREAM_ID, PMT_PID, VIDEO_PID, AUDIO_PID = 0x1234, 0x0777, 0x100, 0x200, 0x201
PRIVATE_STREAM_1, MPEG_AUDIO = 0xBD, 0xC0
# programmes.ts: (SID, name, provider, aspect, audio codec) of each programme, and its stream id.
PROGRAMMES = [(0x101, "Alpha", "First", "4:3", "mp2"), (0x102, "Beta", "Second", "16:9", "ac3")]
PROGRAMMES_STREAM_ID = 0x222


def encode(path):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
         "-t", "4", "-c:v", "mpeg2video", "-aspect", "4:3", "-g", "6", "-b:v", "600k",
         "-c:a", "ac3", "-b:a", "96k", "-f", "mpegts",
         "-mpegts_service_id", str(SID), "-mpegts_transport_stream_id", str(STREAM_ID),
         "-mpegts_pmt_start_pid", str(PMT_PID), "-mpegts_start_pid", str(VIDEO_PID), str(path)],
        check=True)


def encode_programmes(path):
    """Two programmes, each MPEG-2 video and one audio track, named in the SDT."""
    inputs, maps, codecs, programmes = [], [], [], []
    for index, (sid, name, provider, aspect, audio) in enumerate(PROGRAMMES):
        inputs += ["-f", "lavfi", "-i", f"testsrc=size=320x240:rate=25",
                   "-f", "lavfi", "-i", f"sine=frequency={440 * (index + 1)}:sample_rate=48000"]
        maps += ["-map", f"{2 * index}:v", "-map", f"{2 * index + 1}:a"]
        codecs += [f"-aspect:v:{index}", aspect, f"-c:a:{index}", audio]
        programmes += ["-program", f"program_num={sid}:st={2 * index}:st={2 * index + 1}",
                       f"-metadata:p:{index}", f"service_name={name}",
                       f"-metadata:p:{index}", f"service_provider={provider}"]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *inputs, "-t", "3", *maps,
                    "-c:v", "mpeg2video", "-g", "6", "-b:v", "400k", *codecs, *programmes,
                    "-f", "mpegts", "-mpegts_transport_stream_id", str(PROGRAMMES_STREAM_ID), str(path)],
                   check=True)


def cut_mid_pes(data):
    """From the packet after the second video PES start on: the video and audio
    PES packets in progress there start the cut recording."""
    starts = [offset for offset, packet in ts_judge.packets(data)
              if ts_judge.pid_of(packet) == VIDEO_PID and ts_judge.pes_stream_id_offset(packet) is not None]
    return data[starts[1] + ts_judge.PACKET:]


def without_pid(data, pid):
    return b"".join(packet for _, packet in ts_judge.packets(data) if ts_judge.pid_of(packet) != pid)


def main(directory):
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    encoded = directory / "encoded.ts"
    encode(encoded)
    broadcast = ts_judge.relabel(encoded.read_bytes(), AUDIO_PID, PRIVATE_STREAM_1, MPEG_AUDIO)
    (directory / "broadcast.ts").write_bytes(broadcast)
    (directory / "midstream.ts").write_bytes(cut_mid_pes(broadcast))
    (directory / "nopat.ts").write_bytes(without_pid(broadcast, 0))
    encode_programmes(directory / "programmes.ts")


if __name__ == "__main__":
    main(sys.argv[1])
