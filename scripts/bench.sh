#!/usr/bin/env bash
# Converts generated texts with sixteen default instruments and compares each run with the
# physical reference (one buffer of the output's size written with one fwrite), as whole
# processes: wall time and peak memory from /usr/bin/time, median of RUNS runs.
#   scripts/bench.sh BUILD_DIR [SIZES...]      (sizes in bytes; default 1 MB and 10 MB)
set -euo pipefail

build=${1:?usage: scripts/bench.sh BUILD_DIR [SIZES...]}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 10000000)
runs=${RUNS:-3}
data="$build/bench-data"
mkdir -p "$data"

cli="$build/src/cli/tonwrit-cli"
gen="$build/bench/tonwrit-textgen"
ref="$build/bench/tonwrit-reference-write"

# Sixteen instruments with the defaults of their places: every character plays.
ensemble="$data/sixteen.json"
{
  printf '{"instruments": ['
  for i in $(seq 1 16); do printf '{}'; [ "$i" -lt 16 ] && printf ', '; done
  printf ']}\n'
} > "$ensemble"

# Median of the runs' values in column $1 of the lines on stdin.
median() { awk -v c="$1" '{print $c}' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Each run starts from empty caches where that is allowed (as root), so that no run profits from
# memory an earlier one left behind.
settle() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 > /proc/sys/vm/drop_caches; fi
}

# /usr/bin/time prints to stderr: keep the command's own stderr out of the measurement.
timed() {
  settle
  /usr/bin/time -f '%e %M' -o "$data/time.txt" "$@" > /dev/null 2>> "$data/errors.txt"
  cat "$data/time.txt"
}

printf '%-18s %14s %8s %9s %8s %9s %7s %11s %7s\n' \
  text output_bytes wall_s peak_MB ref_s ref_MB time_x peak_limit mem_ok
: > "$data/errors.txt"
for size in "${sizes[@]}"; do
  for kind in prose word sentence; do
    [ "$kind" = prose ] || [ "$size" = "${sizes[-1]}" ] || continue
    text="$data/$kind-$size.txt"
    [ -f "$text" ] || "$gen" "$size" "$text" "$kind"
    out="$data/$kind-$size.mid"
    # Ours and the reference alternate, so that both meet the machine in the same state.
    results=()
    refs=()
    for _ in $(seq 1 "$runs"); do
      rm -f "$out"
      results+=("$(timed "$cli" -q -e "$ensemble" -o "$out" "$text")")
      bytes=$(stat -c %s "$out")
      rm -f "$out"
      refs+=("$(timed "$ref" "$bytes" "$data/reference.bin")")
      rm -f "$data/reference.bin"
    done
    wall=$(printf '%s\n' "${results[@]}" | median 1)
    peak=$(printf '%s\n' "${results[@]}" | median 2)
    rwall=$(printf '%s\n' "${refs[@]}" | median 1)
    rpeak=$(printf '%s\n' "${refs[@]}" | median 2)
    awk -v t="$kind-$size" -v b="$bytes" -v w="$wall" -v p="$peak" -v rw="$rwall" -v rp="$rpeak" \
      'BEGIN {
         target = (1.5 * b / 1048576) + 30;
         printf "%-18s %14d %8.2f %9.1f %8.2f %9.1f %7.2f %11.1f %7s\n",
                t, b, w, p / 1024, rw, rp / 1024, (rw > 0 ? w / rw : 0), target,
                (p / 1024 <= target ? "yes" : "NO")
       }'
  done
done
if [ -s "$data/errors.txt" ]; then
  echo "messages from the runs:"; sort -u "$data/errors.txt" | head -5
fi
