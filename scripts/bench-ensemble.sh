#!/usr/bin/env bash
# Reads hostile ensemble files of many keys with `tonwrit-cli --check` (each is refused) and
# compares 1 MB with 100 KB: the time must grow with the file's size, not with the square of its
# keys. Median of RUNS runs, each after a settle as in scripts/bench.sh, which runs this row.
#   scripts/bench-ensemble.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: scripts/bench-ensemble.sh BUILD_DIR}
data="$build/bench-data"
mkdir -p "$data"
runs=${RUNS:-5}
cli="$build/src/cli/tonwrit-cli"

settle() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 > /proc/sys/vm/drop_caches; fi
  sleep "${SETTLE_SECONDS:-5}"
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Wall seconds of one refused --check (its exit status is 2 by design).
timed_check() {
  settle
  /usr/bin/time -f '%e' -o "$data/time.txt" "$cli" --check -e "$1" > /dev/null 2>&1 || true
  tail -n 1 "$data/time.txt"
}

# Keys k0, k1, ... in an instrument, the first again at the end: the first look at the file
# finds the duplicate. At the top level, all unknown: found once the document is built.
make_file() {  # BYTES PLACE FILE
  awk -v bytes="$1" -v place="$2" 'BEGIN {
    if (place == "instrument") printf "{\"instruments\": [{"; else printf "{\"instruments\": [], "
    for (n = 0; size < bytes - 40; n++) {
      key = sprintf("\"k%d\": 0, ", n)
      size += length(key)
      printf "%s", key
    }
    if (place == "instrument") printf "\"k0\": 1}]}\n"; else printf "\"k%d\": 0}\n", n
  }' > "$3"
}

for place in instrument top; do
  small="$data/keys-$place-100000.json"
  large="$data/keys-$place-1000000.json"
  make_file 100000 "$place" "$small"
  make_file 1000000 "$place" "$large"
  smalls=()
  larges=()
  for _ in $(seq 1 "$runs"); do
    smalls+=("$(timed_check "$small")")
    larges+=("$(timed_check "$large")")
  done
  awk -v p="$place" -v k="$(grep -o '"k[0-9]*"' "$large" | wc -l)" \
    -v s="$(printf '%s\n' "${smalls[@]}" | median)" -v l="$(printf '%s\n' "${larges[@]}" | median)" \
    'BEGIN {printf "ensemble: %d keys (%s) in 1 MB checked in %.2f s, 100 KB in %.2f s: %.1f x the time for 10 x the size (limit 11.0): %s\n",
            k, (p == "top" ? "top level" : "one instrument"), l, s, (s > 0 ? l / s : 0),
            (s > 0 && l / s <= 11.0 ? "yes" : "NO")}'
done
