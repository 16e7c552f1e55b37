#!/usr/bin/env bash
# Time of `ambrelt-host lint` over patch files of 25,000, 50,000 and 100,000
# channel sections (each of the same channel, the worst case for the walk that
# lists the PIDs a tune registers), in words and as JSON, side by side in one
# run: time linear in the input shows as a time that doubles with the size.
# Run by hand:
#   bench/lint_bench.sh [ROUNDS] [WORKDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
work=${2:-$(mktemp -d /var/tmp/ambrelt-lint-bench.XXXXXX)}
mkdir -p "$work"
host=build/default/plugin/ambrelt-host

cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target ambrelt-host Ambrelt >/dev/null

sizes=(25000 50000 100000)
for n in "${sizes[@]}"; do
  file=$work/sections-$n.patch
  [ -s "$file" ] || awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "[Channel%d]\nSID=4660\nStreamID=1911\nPMTPID=256\nVPID=512\nAPID=513\nAC3=1\nPatchType=16:9,AC3PES\n", i
  }' >"$file"
done

# The median of ROUNDS wall-clock times of one command, in seconds.
median() {
  local times=()
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null || [ $? -eq 1 ]
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f\n", t[int((NR + 1) / 2)] }'
}

printf '%-10s %10s %12s %12s\n' sections bytes "text (s)" "json (s)"
for n in "${sizes[@]}"; do
  file=$work/sections-$n.patch
  printf '%-10s %10s %12s %12s\n' "$n" "$(stat -c %s "$file")" \
    "$(median "$host" lint "$file")" "$(median "$host" lint --json "$file")"
done
