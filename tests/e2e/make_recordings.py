"""Makes the end-to-end tests' recordings with ffmpeg: MPEG-2 video flagged
4:3 and an AC-3 track carried under an MPEG-audio stream id, as some
broadcasters send it; and variants cut mid-stream and without a PAT; and a
recording of two named programmes; and one with MPEG audio before its AC-3; and a zap from one
channel to another. And the same kind of streams muxed by
others, so one muxer's habits do not become the host's assumptions:
GStreamer's mpegtsmux (MPEG-2 and H.264 video, AC-3 under the extended stream
id 0xFD), and mjpegtools' mplex with tstools' ps2ts (sequence headers that
mostly do not open a PES packet). And, for the HD scenario, which makes them in
its own folder at test time: HD MPEG-2 elementary streams and GStreamer's
own MPEG-2 encoder."""

import pathlib
import random
import subprocess
import sys

import ts_judge

# The one programme of every recording.
SID, STREAM_ID, PMT_PID, VIDEO_PID, AUDIO_PID = 0x1234, 0x0777, 0x100, 0x200, 0x201
PRIVATE_STREAM_1, MPEG_AUDIO = 0xBD, 0xC0
# zap.ts: the channel the recording changes to.
ZAP_SID, ZAP_STREAM_ID = 0x2345, 0x0888
# programmes.ts: (SID, name, provider, aspect, audio codec) of each programme, and its stream id.
PROGRAMMES = [(0x101, "Alpha", "First", "4:3", "mp2"), (0x102, "Beta", "Second", "16:9", "ac3")]
PROGRAMMES_STREAM_ID = 0x222
GSTREAMER_AC3_STREAM_ID = 0xFD  # the extended stream id, mpegtsmux's choice for AC-3


def encode(path, sid=SID, stream_id=STREAM_ID, seconds=4):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
         "-t", str(seconds), "-c:v", "mpeg2video", "-aspect", "4:3", "-g", "6", "-b:v", "600k",
         "-c:a", "ac3", "-b:a", "96k", "-f", "mpegts",
         "-mpegts_service_id", str(sid), "-mpegts_transport_stream_id", str(stream_id),
         "-mpegts_pmt_start_pid", str(PMT_PID), "-mpegts_start_pid", str(VIDEO_PID), str(path)],
        check=True)


def zapped(directory):
    """A viewer's zap: two seconds of one channel, then another channel (its
    own transport stream and service ids, the same PIDs) from a second encode."""
    first, second = directory / "zap-first.ts", directory / "zap-second.ts"
    encode(first, seconds=2)
    encode(second, sid=ZAP_SID, stream_id=ZAP_STREAM_ID, seconds=2)
    (directory / "zap.ts").write_bytes(first.read_bytes() + second.read_bytes())


def encode_two_audio_tracks(path):
    """MPEG-2 video, MPEG-1 layer II audio first and AC-3 second: a first
    audio that AC3PES must not be put on."""
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
         "-t", "3", "-map", "0:v", "-map", "1:a", "-map", "1:a",
         "-c:v", "mpeg2video", "-aspect", "4:3", "-g", "6", "-b:v", "400k",
         "-c:a:0", "mp2", "-b:a:0", "128k", "-c:a:1", "ac3", "-b:a:1", "96k", "-f", "mpegts",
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


def encode_elementary(directory):
    """The elementary streams the other muxers take: MPEG-2 video flagged 4:3,
    H.264 video, AC-3 and MPEG-1 layer II audio, four seconds each."""
    video = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4", "-g", "6"]
    audio = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4"]
    for args in ([*video, "-c:v", "mpeg2video", "-aspect", "4:3", "-b:v", "600k", "-f", "mpeg2video", "video.m2v"],
                 [*video, "-c:v", "libx264", "-bsf:v", "h264_mp4toannexb", "-f", "h264", "video.h264"],
                 [*audio, "-c:a", "ac3", "-b:a", "96k", "-f", "ac3", "audio.ac3"],
                 [*audio, "-c:a", "mp2", "-b:a", "128k", "-f", "mp2", "audio.mp2"]):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args[:-1], str(directory / args[-1])], check=True)


def gstreamer_mux(directory, video, parser, path):
    """GStreamer's mpegtsmux over video and the AC-3 track."""
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={directory / video}", "!", parser, "!",
                    "mpegtsmux", "name=mux", "!", "filesink", f"location={path}",
                    "filesrc", f"location={directory / 'audio.ac3'}", "!", "ac3parse", "!", "mux."], check=True)
    return path


def mplex_ps2ts(directory, path, rate=10000):
    """A generic MPEG-2 program stream from mplex (2 KB packs, so most sequence
    headers fall inside a PES packet), turned into a transport stream by ps2ts.
    rate: the multiplex's kbit/s."""
    program = directory / "mplex.mpg"
    subprocess.run(["mplex", "-v", "0", "-f", "3", "-r", str(rate), "-o", str(program),
                    str(directory / "video.m2v"), str(directory / "audio.mp2")], check=True)
    subprocess.run(["ps2ts", "-q", str(program), str(path)], check=True)
    return path


def other_muxers(directory):
    elementary = directory / "elementary"
    elementary.mkdir(exist_ok=True)
    encode_elementary(elementary)
    gstreamer_mux(elementary, "video.m2v", "mpegvideoparse", directory / "gst-mpeg2.ts")
    gstreamer_mux(elementary, "video.h264", "h264parse", directory / "gst-h264.ts")
    # The AC-3 track under an MPEG-audio stream id, as a broadcaster sends it: what AC3PES mends.
    h264 = (directory / "gst-h264.ts").read_bytes()
    audio_pids = {ts_judge.pid_of(p) for _, p in ts_judge.packets(h264)
                  if (o := ts_judge.pes_stream_id_offset(p)) is not None and p[o] == GSTREAMER_AC3_STREAM_ID}
    for pid in audio_pids:
        h264 = ts_judge.relabel(h264, pid, GSTREAMER_AC3_STREAM_ID, MPEG_AUDIO)
    (directory / "gst-h264-broadcast.ts").write_bytes(h264)
    mplex_ps2ts(elementary, directory / "mplex.ts")
    gstreamer = (directory / "gst-mpeg2.ts").read_bytes()
    (directory / "gst-mpeg2-192.ts").write_bytes(with_timestamps(gstreamer))
    (directory / "gst-mpeg2-204.ts").write_bytes(with_parity(gstreamer))


# HD MPEG-2 pictures, 4 s of each: (name, size, interlaced). Every one has a
# macroblock row 39, whose slice start code 00 00 01 27 reads as an H.264 SPS NAL header.
HD_MPEG2_VIDEOS = [("720p", "1280x720", False), ("1080p", "1920x1080", False), ("1080i", "1920x1080", True)]
HD_SECONDS = 4
HD_MUX_RATE = 25000  # kbit/s: mplex's buffer model takes a 1080 I picture of the 8 Mbit/s video at this rate
# aspect_ratio_information 1, square pixels: neither 16:9 (3) nor 4:3 (2), so either
# keyword changes every sequence header the plug-in reaches. ffmpeg writes 3 for these sizes.
SQUARE_PIXELS = 1


def with_aspect_code(es, code):
    """The elementary stream with aspect_ratio_information code in every sequence header."""
    out, at = bytearray(es), es.find(b"\0\0\1\xb3")
    while at >= 0:
        out[at + 7] = (code << 4) | (out[at + 7] & 0x0F)
        at = es.find(b"\0\0\1\xb3", at + 4)
    return bytes(out)


def encode_hd_mpeg2(directory, size, interlaced, audio):
    """directory/video.m2v from ffmpeg's mpeg2video (B pictures, a GOP of 12, interlaced: the
    top field first), square pixels; and audio's files linked beside it for the muxers."""
    directory.mkdir(parents=True, exist_ok=True)
    interlace = ["-flags", "+ildct+ilme", "-top", "1"] if interlaced else []
    video = directory / "video.m2v"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={size}:rate=25:duration={HD_SECONDS}", "-c:v", "mpeg2video", "-b:v", "8M",
                    "-g", "12", "-bf", "2", *interlace, "-f", "mpeg2video", str(video)], check=True)
    video.write_bytes(with_aspect_code(video.read_bytes(), SQUARE_PIXELS))
    for name in ("audio.mp2", "audio.ac3"):
        (directory / name).unlink(missing_ok=True)
        (directory / name).hardlink_to(audio / name)
    return video


def encode_hd_audio(directory):
    """audio.mp2 and audio.ac3 of HD_SECONDS, for the HD recordings' muxers."""
    directory.mkdir(parents=True, exist_ok=True)
    for codec, name in (("mp2", "audio.mp2"), ("ac3", "audio.ac3")):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"sine=frequency=440:sample_rate=48000:duration={HD_SECONDS}", "-c:a", codec,
                        "-f", codec, str(directory / name)], check=True)
    return directory


def gstreamer_mpeg2enc(path, size, seconds):
    """GStreamer's own MPEG-2 encoder (mjpegtools' mpeg2enc, square pixels) into mpegtsmux."""
    width, height = size.split("x")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={25 * seconds}", "!",
                    f"video/x-raw,width={width},height={height},framerate=25/1", "!",
                    "mpeg2enc", "format=3", f"aspect={SQUARE_PIXELS}", "bitrate=8000", "constraints=false", "!",
                    "mpegvideoparse", "!", "mpegtsmux", "!", "filesink", f"location={path}"], check=True)
    return path


def with_timestamps(data):
    """192-byte packets, as M2TS recorders write them: a 4-byte arrival time before each."""
    return b"".join((offset // ts_judge.PACKET * 1800).to_bytes(4, "big") + packet
                    for offset, packet in ts_judge.packets(data))


def with_parity(data):
    """204-byte packets: 16 bytes of (here random, fixed-seed) parity after each; some are 0x47."""
    noise = random.Random(204)
    return b"".join(packet + bytes(noise.randrange(256) for _ in range(16)) for _, packet in ts_judge.packets(data))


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
    encode_two_audio_tracks(directory / "mp2-ac3.ts")
    zapped(directory)
    other_muxers(directory)


if __name__ == "__main__":
    main(sys.argv[1])
