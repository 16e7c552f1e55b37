#!/usr/bin/env bash
# The false-edit table at full size: 10^7 generated MPEG-2 PES starts inside a
# picture per slice code that reads as a NAL unit header (SAMPLES to change
# it), each under a new selection; none may change. Run by hand:
#   bench/false_edits.sh [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target patcher_test >/dev/null
started=$SECONDS
AMBRELT_FALSE_EDIT_SAMPLES=${1:-10000000} build/default/tests/patcher_test \
  --gtest_filter='PatcherTest.MpegTwoSlicesThatReadAsNalHeadersNeverChange'
echo "false-edit table: ${1:-10000000} starts per slice code in $((SECONDS - started)) s" >&2
