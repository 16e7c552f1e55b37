#!/usr/bin/env bash
# The cost of a PAT that lists many programmes: probe and play on one
# recording whose PAT lists 1,000 programmes and on the same with 64,768 (the
# most a PAT can hold), written by bench/big_pat.py. The recording's own
# programme comes first; the others' PMTs never come, so probe reads the whole
# recording. The two times should be close. Run by hand:
#   bench/psi_bench.sh [ROUNDS] [WORKDIR]
# With AMBRELT_BASELINE_HOST naming another build's ambrelt-host, that host
# is timed in the same rounds, so a change is measured before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
work=${2:-$(mktemp -d /var/tmp/ambrelt-psi-bench.XXXXXX)}
mkdir -p "$work"
host=$PWD/build/default/plugin/ambrelt-host
baseline=${AMBRELT_BASELINE_HOST:-}

cmake --build --preset default -j 2 --target ambrelt-host Ambrelt >/dev/null

# 16 s of MPEG-2 video at 8 Mb/s with AC-3 audio.
clip=$work/clip.ts
if [ ! -s "$clip" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 16 -c:v mpeg2video -aspect 4:3 -g 12 -b:v 8M -maxrate 8M -bufsize 2M -c:a ac3 -b:a 448k \
    -f mpegts -mpegts_service_id 100 -mpegts_pmt_start_pid 256 -mpegts_start_pid 512 "$clip"
fi
counts=(1000 64768)
for n in "${counts[@]}"; do
  [ -s "$work/pat-$n.ts" ] || python3 bench/big_pat.py "$clip" "$work/pat-$n.ts" "$n"
done
program=$work/program
mkdir -p "$program"
printf '[Patch]\nPatchType=16:9\n[Channel0]\nFrequency=11954\nSID=100\nStreamID=1\nPMTPID=256\nVPID=512\n' >"$program/bench.patch"

hosts=(host)
declare -A binary=([host]=$host)
if [ -n "$baseline" ]; then
  hosts+=(baseline)
  binary[baseline]=$baseline
fi
declare -A times
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
for round in $(seq "$rounds"); do
  for name in "${hosts[@]}"; do
    for n in "${counts[@]}"; do
      in=$work/pat-$n.ts
      /usr/bin/time -f %e -o "$work/time" "${binary[$name]}" probe "$in" --json >/dev/null
      times[$name-probe-$n]+="$(cat "$work/time") "
      /usr/bin/time -f %e -o "$work/time" "${binary[$name]}" play "$in" -o "$work/out.ts" --program-dir "$program" \
        --frequency 11954 --quiet
      times[$name-play-$n]+="$(cat "$work/time") "
    done
  done
  echo "round $round done" >&2
done

echo "recording: $(stat -c %s "$clip") bytes; $rounds rounds; median wall seconds"
printf '%-9s %-6s %12s %12s\n' host command "${counts[0]}" "${counts[1]}"
for name in "${hosts[@]}"; do
  for command in probe play; do
    printf '%-9s %-6s %12s %12s\n' "$name" "$command" "$(echo "${times[$name-$command-${counts[0]}]}" | median)" \
      "$(echo "${times[$name-$command-${counts[1]}]}" | median)"
  done
done
