#!/usr/bin/env bash
# Instructions per channel-sample of the multiband engine, counted by
# callgrind, so that the figure is the same on every machine of one kind:
# 4 bands, stereo, 48 kHz, buffers of 1024 frames; the count of a 3 s run
# minus that of a 1 s run, over the 2 s of stereo samples between them.
# Prints metering off and on, and the cost of metering.
# usage: tools/bench/instructions.sh path/to/bench_quarn
set -euo pipefail

bench="${1:?usage: $0 path/to/bench_quarn}"
command -v valgrind >/dev/null || { echo "instructions: valgrind is not installed" >&2; exit 1; }

count() { # seconds metering
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" "--instructions=$1,$2" 2>&1 |
    awk '/Collected :/ { print $NF }'
}

frames=1024
# Whole buffers, as the workload runs them.
samples=$(( (3 * 48000 / frames - 48000 / frames) * frames * 2 ))
per_sample() { # metering
  local short long
  short="$(count 1 "$1")"
  long="$(count 3 "$1")"
  [ -n "$short" ] && [ -n "$long" ] || { echo "instructions: callgrind gave no count" >&2; exit 1; }
  awk -v a="$short" -v b="$long" -v n="$samples" 'BEGIN { printf "%.1f", (b - a) / n }'
}

off="$(per_sample 0)"
on="$(per_sample 1)"
echo "engine instructions per channel-sample (callgrind; 4 bands, stereo, 48 kHz, buffers of 1024):"
echo "  metering off: $off"
echo "  metering on:  $on"
awk -v off="$off" -v on="$on" 'BEGIN { printf "  metering overhead: %.1f %%\n", (on - off) / off * 100 }'
