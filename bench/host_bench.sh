#!/usr/bin/env bash
# Benchmark of `ambrelt-host play` against the floors of any copy (cat: a
# kernel copy; dd bs=1M: a plain user-space read and write) and against
# ffmpeg's own aspect-ratio fix, on a recording of at least 1 GiB; runs
# alternate and the medians are compared. Then user-space instructions per
# packet over a 50 MB slice, counted by callgrind. Then --in-place against
# reading the file and a durable copy, with the bytes the host writes; then
# --in-place with a change in every packet, against -o and against undoing
# its journal. Run by hand:
#   bench/host_bench.sh [ROUNDS] [WORKDIR] [all|copy|in-place|dense|h264]
# The h264 part plays a 512 MiB H.264 recording with a 16:9 entry (the
# plug-in rewriting every sequence parameter set) against cat and dd of it,
# then counts the packet loop's instructions per packet on a 50 MB slice.
# With AMBRELT_BASELINE_HOST naming another build's ambrelt-host (an earlier
# commit's, say), that host plays in the same alternating rounds and in the
# same instruction counts, so a change is measured before and after in one run.
# AMBRELT_HOST names the host under test (default: the default preset's).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
work=${2:-$(mktemp -d /var/tmp/ambrelt-bench.XXXXXX)}
part=${3:-all}
mkdir -p "$work"
host=${AMBRELT_HOST:-build/default/plugin/ambrelt-host}
baseline=${AMBRELT_BASELINE_HOST:-}

scripts/setup
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target ambrelt-host Ambrelt >/dev/null

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

# Instructions per packet under callgrind of one play of a slice: scope
# process (the whole run) or loop (PlayStream alone); the rest is play's arguments.
instructions_per_packet() {
  local label=$1 scope=$2 program_under_test=$3 slice=$4 total
  shift 4
  local extra=()
  [ "$scope" = loop ] && extra+=(--toggle-collect='ambrelt::host::PlayStream*')
  valgrind --tool=callgrind "${extra[@]}" --callgrind-out-file="$work/callgrind.$label" \
    "$program_under_test" play "$slice" "$@" 2>"$work/valgrind.$label" >/dev/null
  total=$(awk '/^summary:/ {print $2}' "$work/callgrind.$label")
  awk -v i="$total" -v p="$(( $(stat -c %s "$slice") / 188 ))" -v s="$label" \
    'BEGIN {printf "callgrind, %s: %d instructions, %d packets: %.1f per packet\n", s, i, p, i / p}'
}

if [ "$part" = h264 ]; then
# 20 s of H.264 (libx264, 720x576, 4:3 as 12:11) at 8 Mb/s with MPEG audio, looped past 512 MiB.
h264_clip=$work/h264-clip.ts
h264=$work/h264.ts
if [ ! -s "$h264" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 20 -vf setsar=12/11 -c:v libx264 -preset ultrafast -g 12 -b:v 8M -maxrate 8M -bufsize 2M -c:a mp2 \
    -f mpegts -mpegts_service_id 100 -mpegts_pmt_start_pid 256 -mpegts_start_pid 512 "$h264_clip"
  loops=$(( (1 << 29) / $(stat -c %s "$h264_clip") + 1 ))
  ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$h264_clip" -map 0 -c copy -f mpegts \
    -mpegts_service_id 100 -mpegts_pmt_start_pid 256 -mpegts_start_pid 512 "$h264"
fi
program=$work/program-h264
mkdir -p "$program"
printf '[Patch]\nPatchType=16:9\n[Channel0]\nTunerType=1\nFrequency=11954\nSID=100\nStreamID=1\nPMTPID=256\nVPID=512\nAPID=513\n' \
  >"$program/bench.patch"
out=$work/h264-out.ts
declare -A h264_times
h264_order=(cat dd host)
[ -n "$baseline" ] && h264_order+=(baseline)
cat "$h264" >/dev/null
for round in $(seq "$rounds"); do
  for name in "${h264_order[@]}"; do
    rm -f "$out"
    sync
    case $name in
      cat) command="cat '$h264' > '$out'" ;;
      dd) command="dd if='$h264' of='$out' bs=1M status=none" ;;
      host) command="'$host' play '$h264' -o '$out' --program-dir '$program' --frequency 11954 --quiet" ;;
      baseline) command="'$baseline' play '$h264' -o '$out' --program-dir '$program' --frequency 11954 --quiet" ;;
    esac
    # Milliseconds: at page-cache speed a run takes a tenth of a second, where
    # time's hundredths would be a tenth of the 1.1 target.
    start=$(date +%s%N)
    bash -c "$command"
    h264_times[$name]+="$(awk -v ns=$(( $(date +%s%N) - start )) 'BEGIN {printf "%.3f", ns / 1e9}') "
  done
  echo "h264 round $round: $(for n in "${h264_order[@]}"; do echo -n "$n $(echo ${h264_times[$n]} | awk '{print $NF}') s  "; done)" >&2
done
rm -f "$out"
"$host" play "$h264" -o "$out" --program-dir "$program" --frequency 11954 --quiet
cmp -s "$h264" "$out" && { echo "the H.264 recording did not change" >&2; exit 1; }
shown=$(ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio -of csv=p=0 "$out")
[ "$(echo "$shown" | head -n 1)" = 20:11 ] || { echo "the H.264 recording shows $shown after play, not 20:11" >&2; exit 1; }
echo "H.264 recording: $(stat -c %s "$h264") bytes, $rounds alternating rounds"
awk -v c="$(echo "${h264_times[cat]}" | median)" -v d="$(echo "${h264_times[dd]}" | median)" \
    -v h="$(echo "${h264_times[host]}" | median)" \
  'BEGIN {printf "median: cat %.3f s, dd %.3f s, host %.3f s; host / cat = %.3f (target <= 1.1), host / dd = %.3f\n", c, d, h, h / c, h / d}'
if [ -n "$baseline" ]; then
  awk -v h="$(echo "${h264_times[host]}" | median)" -v b="$(echo "${h264_times[baseline]}" | median)" \
    -v c="$(echo "${h264_times[cat]}" | median)" \
    'BEGIN {printf "baseline %.3f s: baseline / cat = %.3f; host / baseline = %.3f\n", b, b / c, h / b}'
fi
# The packet loop's instructions per packet on a 50 MB slice, every SPS rewritten.
slice=$work/h264-slice.ts
head -c $(( 50000000 / 188 * 188 )) "$h264" >"$slice"
play_slice=(-o "$out" --program-dir "$program" --frequency 11954 --quiet)
instructions_per_packet h264-loop loop "$host" "$slice" "${play_slice[@]}"
[ -n "$baseline" ] && instructions_per_packet h264-baseline-loop loop "$baseline" "$slice" "${play_slice[@]}"
rm -f "$out"
exit 0
fi

# The recording: 20 s of MPEG-2 video flagged 4:3 at 8 Mb/s with AC-3 audio,
# looped (remuxed, so timestamps and counters stay continuous) past 1 GiB.
clip=$work/clip.ts
big=$work/recording.ts
# The dense part makes a recording of its own.
if [ "$part" != dense ] && [ ! -s "$big" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 20 -c:v mpeg2video -aspect 4:3 -g 12 -b:v 8M -maxrate 8M -bufsize 2M -c:a ac3 -b:a 448k \
    -f mpegts -mpegts_service_id 100 -mpegts_pmt_start_pid 256 -mpegts_start_pid 512 "$clip"
  clip_size=$(stat -c %s "$clip")
  loops=$(( (1 << 30) / clip_size + 1 ))
  ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$clip" -map 0 -c copy -f mpegts \
    -mpegts_service_id 100 -mpegts_pmt_start_pid 256 -mpegts_start_pid 512 "$big"
fi
if [ "$part" != dense ]; then
  size=$(stat -c %s "$big")
  [ "$size" -ge $((1 << 30)) ] || { echo "recording is only $size bytes" >&2; exit 1; }
fi

# A patch file for the recording's programme: 16:9 and AC-3 relabelling.
program=$work/program
mkdir -p "$program"
cat >"$program/bench.patch" <<PATCH
[Patch]
PatchType=16:9,AC3PES
[Channel0]
TunerType=1
Frequency=11954
SID=100
StreamID=1
PMTPID=256
VPID=512
APID=513
AC3=1
PATCH

out=$work/out.ts
copy=$work/copy.ts
# A row per command: the medians of two arrays of measurements keyed by command.
# Usage: medians TIMES OTHER OTHER_HEADING COMMAND...
medians() {
  local -n seconds=$1 other=$2
  local heading=$3 name
  shift 3
  printf '%-11s %12s %16s\n' command "median s" "$heading"
  for name in "$@"; do
    printf '%-11s %12s %16s\n' "$name" "$(echo "${seconds[$name]}" | median)" "$(echo "${other[$name]}" | median)"
  done
}

if [ "$part" = all ] || [ "$part" = copy ]; then
declare -A commands=(
  [cat]="cat '$big' > '$out'"
  [dd]="dd if='$big' of='$out' bs=1M status=none"
  [host]="'$host' play '$big' -o '$out' --program-dir '$program' --frequency 11954 --quiet"
  [counting]="'$host' play '$big' -o '$out' --program-dir '$program' --frequency 11954 --quiet --json >/dev/null"
  [ffmpeg]="ffmpeg -nostdin -v error -y -i '$big' -map 0 -c copy -bsf:v mpeg2_metadata=display_aspect_ratio=16/9 -f mpegts '$out'"
)
order=(cat dd host counting ffmpeg)
if [ -n "$baseline" ]; then
  commands[baseline]="'$baseline' play '$big' -o '$out' --program-dir '$program' --frequency 11954 --quiet"
  order+=(baseline)
fi
declare -A times memory

# Each run starts with the recording cached and nothing left to write back.
cat "$big" >/dev/null
for round in $(seq "$rounds"); do
  for name in "${order[@]}"; do
    rm -f "$out"
    sync
    /usr/bin/time -f "%e %M" -o "$work/time" bash -c "${commands[$name]}"
    read -r seconds kib <"$work/time"
    times[$name]+="$seconds "
    memory[$name]+="$kib "
  done
  echo "round $round: $(for n in "${order[@]}"; do echo -n "$n $(echo ${times[$n]} | awk '{print $NF}') s  "; done)" >&2
done
"$host" play "$big" -o "$out" --program-dir "$program" --frequency 11954 --json --quiet >"$work/summary.json"

echo
echo "recording: $size bytes ($((size / 188)) packets), $rounds alternating rounds"
medians times memory "peak RSS KiB" "${order[@]}"
host_s=$(echo "${times[host]}" | median)
counting_s=$(echo "${times[counting]}" | median)
dd_s=$(echo "${times[dd]}" | median)
ffmpeg_s=$(echo "${times[ffmpeg]}" | median)
awk -v h="$host_s" -v c="$counting_s" -v d="$dd_s" -v f="$ffmpeg_s" \
  'BEGIN {printf "host / dd = %.3f (target <= 1.1); counting edits (--json): %.3f\nffmpeg / host = %.1f (target >= 10)\n", h / d, c / d, f / h}'
echo "host summary: $(cat "$work/summary.json")"
if [ -n "$baseline" ]; then
  awk -v h="$host_s" -v b="$(echo "${times[baseline]}" | median)" 'BEGIN {printf "host / baseline = %.3f\n", h / b}'
fi

# Peak memory must not grow with the file: the host on a 50 MB slice.
slice=$work/slice.ts
head -c $(( 50000000 / 188 * 188 )) "$big" >"$slice"
/usr/bin/time -f "%M" -o "$work/time" "$host" play "$slice" -o "$out" --program-dir "$program" --frequency 11954 --quiet
echo "host peak RSS on the 50 MB slice: $(cat "$work/time") KiB"

# Instructions per packet: the whole process, and the packet loop alone.
echo "instructions per packet, target for the whole process: at most 20"
play_slice=(-o "$out" --program-dir "$program" --frequency 11954 --quiet)
instructions_per_packet process process "$host" "$slice" "${play_slice[@]}"
instructions_per_packet loop loop "$host" "$slice" "${play_slice[@]}"
instructions_per_packet counting loop "$host" "$slice" "${play_slice[@]}" --json
if [ -n "$baseline" ]; then
  instructions_per_packet baseline-process process "$baseline" "$slice" "${play_slice[@]}"
  instructions_per_packet baseline-loop loop "$baseline" "$slice" "${play_slice[@]}"
fi
fi

if [ "$part" = all ] || [ "$part" = in-place ]; then
# In place: the host patching the recording itself, by changed bytes and by a
# whole copy, against reading it alone (cat to /dev/null) and a durable copy
# (dd conv=fsync: the least a whole copy renamed over the file costs). Every
# run starts from a fresh unpatched copy, cached and synced outside the timing.
# wchar: the bytes the command wrote through system calls, from the shell's
# /proc/$$/io, which takes in a child's counters when the child is reaped.
victim=$work/in-place.ts
"$host" play "$big" -o "$out" --program-dir "$program" --frequency 11954 --quiet
declare -A ip_commands=(
  [read]="cat '$victim' > /dev/null"
  [durable]="dd if='$victim' of='$copy' bs=1M conv=fsync status=none"
  [in-place]="'$host' play '$victim' --in-place --program-dir '$program' --frequency 11954 --quiet"
  [whole-copy]="'$host' play '$victim' --in-place --whole-copy --program-dir '$program' --frequency 11954 --quiet"
)
ip_order=(read durable in-place whole-copy)
if [ -n "$baseline" ]; then
  ip_commands[baseline]="'$baseline' play '$victim' --in-place --program-dir '$program' --frequency 11954 --quiet"
  ip_order+=(baseline)
fi
declare -A ip_times ip_written
for round in $(seq "$rounds"); do
  for name in "${ip_order[@]}"; do
    rm -f "$copy" "$victim"
    cp "$big" "$victim"
    sync
    cat "$victim" >/dev/null
    /usr/bin/time -f "%e" -o "$work/time" bash -c "
      wchar() { while read -r key value; do [ \"\$key\" = wchar: ] && echo \"\$value\"; done </proc/\$\$/io; }
      before=\$(wchar); ${ip_commands[$name]}; after=\$(wchar); echo \$((after - before)) >'$work/wchar'"
    ip_times[$name]+="$(cat "$work/time") "
    ip_written[$name]+="$(cat "$work/wchar") "
    if [ "$name" = in-place ]; then cmp -s "$victim" "$out" || { echo "in-place differs from -o" >&2; exit 1; }; fi
  done
  echo "in-place round $round: $(for n in "${ip_order[@]}"; do echo -n "$n $(echo ${ip_times[$n]} | awk '{print $NF}') s  "; done)" >&2
done
echo
echo "in place on $size bytes, $rounds alternating rounds"
medians ip_times ip_written "wchar bytes" "${ip_order[@]}"
awk -v r="$(echo "${ip_times[read]}" | median)" -v d="$(echo "${ip_times[durable]}" | median)" \
    -v i="$(echo "${ip_times[in-place]}" | median)" -v w="$(echo "${ip_times[whole-copy]}" | median)" \
    -v b="$(echo "${ip_written[in-place]}" | median)" -v s="$size" \
  'BEGIN {printf "in-place / durable copy = %.3f (target <= 0.3); in-place / read = %.2f; whole-copy / durable copy = %.2f\n", i / d, i / r, w / d;
          printf "in-place wrote %d bytes: %.4f %% of the file (target <= 0.1 %%)\n", b, 100 * b / s}'
if [ -n "$baseline" ]; then
  awk -v i="$(echo "${ip_times[in-place]}" | median)" -v b="$(echo "${ip_times[baseline]}" | median)" \
      -v d="$(echo "${ip_times[durable]}" | median)" \
    'BEGIN {printf "sparse: in-place / durable copy = %.3f, baseline in-place / durable copy = %.3f\n", i / d, b / d}'
fi
rm -f "$copy" "$victim"
fi

if [ "$part" = all ] || [ "$part" = dense ]; then
# Dense changes: 256 MiB where every packet but the tables' is an AC-3 PES
# start on the audio PID, each relabelled by AC3PES: a changed byte in every
# packet. --in-place against -o into a new file, and undoing the journal of a
# run killed just before it removed the journal (the file fully patched): an
# --in-place run that then finds nothing to patch.
dense=$work/dense-ac3.ts
if [ ! -s "$dense" ]; then
  python3 - "$dense" $((256 << 20)) <<'PY'
import sys, zlib
def crc(data):  # the MPEG-2 CRC-32 of a section
    value = 0xFFFFFFFF
    for byte in data:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if value & 0x80000000 else (value << 1) & 0xFFFFFFFF
    return value.to_bytes(4, "big")
def section(table_id, extension, body):
    length = 5 + len(body) + 4
    head = bytes([table_id, 0xB0 | length >> 8, length & 0xFF, extension >> 8, extension & 0xFF, 0xC1, 0, 0]) + body
    return head + crc(head)
def packet(pid, start, counter, payload):
    data = bytes([0x47, (0x40 if start else 0) | pid >> 8, pid & 0xFF, 0x10 | counter]) + payload
    return data + b"\xff" * (188 - len(data))
pat = section(0x00, 1, bytes([0, 100, 0xE1, 0x00]))                   # programme 100: PMT PID 256
pmt = section(0x02, 100, bytes([0xE2, 0x00, 0xF0, 0, 0x02, 0xE2, 0x00, 0xF0, 0, 0x81, 0xE2, 0x01, 0xF0, 0]))
pes = b"\x00\x00\x01\xc0\x00\xb2\x80\x00\x00\x0b\x77" + bytes(range(173))  # MPEG audio's stream id, AC-3 inside
tables = packet(0, True, 0, b"\x00" + pat) + packet(256, True, 0, b"\x00" + pmt)
audio = b"".join(packet(513, True, counter, pes) for counter in range(16))
with open(sys.argv[1], "wb") as out:
    for written in range(0, int(sys.argv[2]) // 188 // 4000):
        out.write(tables + audio * (3998 // 16) + audio[: 188 * (3998 % 16)])
PY
fi
dense_program=$work/dense-program
empty_program=$work/empty-program
mkdir -p "$dense_program" "$empty_program"
printf '[Patch]\nPatchType=AC3PES\n[Channel0]\nTunerType=1\nFrequency=11954\nSID=100\nStreamID=1\nPMTPID=256\nVPID=512\nAPID=513\nAC3=1\n' \
  >"$dense_program/bench.patch"
out=$work/out.ts
copy=$work/copy.ts
victim=$work/dense-victim.ts
"$host" play "$dense" -o "$out" --program-dir "$dense_program" --frequency 11954 --quiet
changed=$( (cmp -l "$dense" "$out" || true) | wc -l)
# A journal whose every byte is written: the run killed at its second removal
# of a name (the first removes an old draft), which removes the journal;
# unlinkat now, unlink in builds before the handles.
left_by_kill() {
  strace -f -qq -o /dev/null -e trace=unlink,unlinkat -e inject=unlink,unlinkat:signal=KILL:when=2 \
    "$1" play "$victim" --in-place --program-dir "$dense_program" --frequency 11954 --quiet || true
  [ -e "$(dirname "$victim")/.$(basename "$victim").ambrelt-undo" ] || { echo "no journal left to undo" >&2; exit 1; }
}
hosts=(host)
[ -n "$baseline" ] && hosts+=(baseline)
# Wall time, and CPU time (user + system) of the host and what it runs, to
# the microsecond the system counts (time(1) prints hundredths, a tenth of a
# run here): "SECONDS USER SYSTEM" of one command. Only what the command
# used counts: a python3 started through a wrapper (pyenv's shims) already
# has children's time of its own, some 40 ms.
times_of() {
  python3 -c 'import resource, subprocess, sys, time
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.monotonic()
subprocess.run(["bash", "-c", sys.argv[1]])
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{time.monotonic() - start:.4f} {used.ru_utime - before.ru_utime:.4f} {used.ru_stime - before.ru_stime:.4f}")' "$1"
}
declare -A dense_times dense_cpu
for round in $(seq "$rounds"); do
  # The hosts take turns going first: the first -o of a round may pay for the
  # file system's freeing of the last round's copies.
  order=("${hosts[@]}")
  if [ $((round % 2)) = 0 ] && [ "${#hosts[@]}" = 2 ]; then order=("${hosts[1]}" "${hosts[0]}"); fi
  for who in "${order[@]}"; do
    program_under_test=$host
    [ "$who" = baseline ] && program_under_test=$baseline
    for step in copy in-place undo; do
      rm -f "$victim" "$copy" "$work"/.dense-victim.ts.ambrelt-*
      cp "$dense" "$victim"
      [ "$step" = undo ] && left_by_kill "$program_under_test"
      sync
      cat "$victim" >/dev/null
      case $step in
        copy) command="'$program_under_test' play '$victim' -o '$copy' --program-dir '$dense_program' --frequency 11954 --quiet" ;;
        in-place) command="'$program_under_test' play '$victim' --in-place --program-dir '$dense_program' --frequency 11954 --quiet" ;;
        undo) command="'$program_under_test' play '$victim' --in-place --program-dir '$empty_program' --frequency 11954 --quiet" ;;
      esac
      read -r seconds user system < <(times_of "$command")
      dense_times[$who-$step]+="$seconds "
      dense_cpu[$who-$step]+="$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}') "
      if [ "$step" = in-place ]; then cmp -s "$victim" "$out" || { echo "$who: dense in-place differs from -o" >&2; exit 1; }; fi
      if [ "$step" = undo ]; then cmp -s "$victim" "$dense" || { echo "$who: the undo did not give the original" >&2; exit 1; }; fi
    done
  done
  echo "dense round $round: $(for k in "${!dense_times[@]}"; do echo -n "$k $(echo ${dense_times[$k]} | awk '{print $NF}') s  "; done)" >&2
done
echo
echo "dense: $changed changed bytes in $(stat -c %s "$dense") bytes, $rounds alternating rounds"
for clock in wall cpu; do
  echo "$clock time, medians:"
  printf '%-10s %10s %12s %10s %18s %16s\n' host "-o s" "in-place s" "undo s" "in-place / -o" "undo / in-place"
  for who in "${hosts[@]}"; do
    if [ "$clock" = wall ]; then
      o=$(echo "${dense_times[$who-copy]}" | median); i=$(echo "${dense_times[$who-in-place]}" | median)
      u=$(echo "${dense_times[$who-undo]}" | median)
    else
      o=$(echo "${dense_cpu[$who-copy]}" | median); i=$(echo "${dense_cpu[$who-in-place]}" | median)
      u=$(echo "${dense_cpu[$who-undo]}" | median)
    fi
    awk -v w="$who" -v o="$o" -v i="$i" -v u="$u" \
      'BEGIN {printf "%-10s %10.3f %12.3f %10.3f %18.2f %16.2f\n", w, o, i, u, i / o, u / i}'
  done
done
echo "targets: CPU time (user + system) in-place / -o <= 1.2; undo / in-place <= 1"
rm -f "$victim" "$copy"
fi
echo "work files in $work"
