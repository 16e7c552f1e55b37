#!/usr/bin/env bash
# Instructions per packet of the packet path, counted by callgrind over the
# packet bench's passes (PatchPass) for the MPEG-2 mix and the H.264 mix.
# Run by hand: bench/packet_instructions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target packet_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for name in BM_AspectAndRelabel BM_H264Aspect; do
  log=$out/$name.txt
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.out" --toggle-collect='*PatchPass*' \
    build/default/bench/packet_bench --benchmark_filter="^$name\$" --benchmark_min_time=0.2 \
    --benchmark_format=json >"$log" 2>/dev/null
  # Instructions of every pass, over the passes (trial runs included) times the packets of one.
  python3 - "$log" "$out/$name.out" "$name" <<'PY'
import json, re, sys
bench = json.load(open(sys.argv[1]))["benchmarks"][-1]
total = int(re.search(r"^(?:summary|totals): (\d+)", open(sys.argv[2]).read(), re.M).group(1))
packets = bench["packets"] * bench["passes_so_far"]
print(f"{sys.argv[3]}: {total / packets:.1f} instructions per packet ({total} over {packets:.0f} packets)")
PY
done
