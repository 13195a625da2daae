#!/usr/bin/env bash
# tamsel-encode --all on a file of 1080p frames with 1, 2, 4, ... workers up
# to the machine's cores. Runs are interleaved (1 2 4 ... 1 2 4 ...) and the
# median of the repeats is reported, since shared machines drift.
# Usage: bench/cli_scaling.sh [BUILD_DIR] [FRAMES] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
frames=${2:-200}
repeats=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_raw_video.py 1920 1080 "$frames" "$work/video.yuv"

cores=$(nproc)
jobs=(1)
while [ $((jobs[-1] * 2)) -le "$cores" ]; do jobs+=($((jobs[-1] * 2))); done
# Between 8 and all cores as well: where the default -j stops.
[ "$cores" -gt 12 ] && [ "${jobs[-1]}" -lt 12 ] && jobs+=(12)
[ "${jobs[-1]}" -ne "$cores" ] && jobs+=("$cores")

declare -A times
for _ in $(seq "$repeats"); do
  for j in "${jobs[@]}"; do
    rm -f "$work"/out-*.jpg
    start=$(date +%s.%N)
    "$build/tools/tamsel-encode" -s 1920x1080 -q 90 --all -j "$j" "$work/video.yuv" \
      "$work/out-%04d.jpg" 2>/dev/null
    end=$(date +%s.%N)
    times[$j]+="$(echo "$end - $start" | bc -l) "
  done
done

echo "frames=$frames repeats=$repeats cores=$cores"
printf "%-6s %-10s %-12s %s\n" jobs "median s" "frames/s" speedup
base=""
for j in "${jobs[@]}"; do
  median=$(echo "${times[$j]}" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  fps=$(echo "$frames / $median" | bc -l)
  [ -z "$base" ] && base=$fps
  printf "%-6s %-10.3f %-12.1f %.2f\n" "$j" "$median" "$fps" "$(echo "$fps / $base" | bc -l)"
done
