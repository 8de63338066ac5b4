#!/usr/bin/env bash
# Converts generated texts with sixteen default instruments and compares each run with the
# physical reference (one buffer of the output's size written with one fwrite), as whole
# processes: wall time and peak memory from /usr/bin/time, median of RUNS runs.
# Then renders the example's audio, against the synthesizer's own command on the same MIDI file.
#   scripts/bench.sh BUILD_DIR [SIZES...]      (sizes in bytes; default 1 MB and 10 MB)
set -euo pipefail

build=${1:?usage: scripts/bench.sh BUILD_DIR [SIZES...]}
shift || true
sizes=("$@")
data="$build/bench-data"
mkdir -p "$data"
# 1 MB and 10 MB, and 100 MB where the disk has room for its 11 GB (twice, with a margin).
if [ ${#sizes[@]} -eq 0 ]; then
  sizes=(1000000 10000000)
  free_kb=$(df -Pk "$data" | awk 'NR == 2 {print $4}')
  if [ "$free_kb" -gt $((30 * 1024 * 1024)) ]; then
    sizes+=(100000000)
  else
    echo "prose-100000000 left out: $((free_kb / 1024 / 1024)) GB free on the disk, 30 GB wanted"
  fi
fi
runs=${RUNS:-5}
# The whole-buffer reference holds the file in memory: not above this size.
whole_limit=${WHOLE_LIMIT:-4000000000}
# Peak memory a run may take, whatever the text's size.
peak_limit_mb=64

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
# 100 MB of prose at 100 ticks a step would pass the last tick 32 bits hold: the same sixteen
# with the shortest step the dialog allows.
short="$data/sixteen-short.json"
{
  printf '{"instruments": ['
  for i in $(seq 1 16); do printf '{"noteLength": 12}'; [ "$i" -lt 16 ] && printf ', '; done
  printf ']}\n'
} > "$short"

# Median of the runs' values in column $1 of the lines on stdin.
median() { awk -v c="$1" '{print $c}' | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Each run starts from the same quiet machine: caches dropped where that is allowed (as root),
# then a pause, so that no run profits from memory the run before it has just freed (on virtual
# machines, freed memory is handed back to the host after a moment and costs a fresh touch
# again). SETTLE_SECONDS=0 measures without the pause.
settle() {
  sync
  if [ -w /proc/sys/vm/drop_caches ]; then echo 3 > /proc/sys/vm/drop_caches; fi
  sleep "${SETTLE_SECONDS:-5}"
}

# /usr/bin/time prints to stderr: keep the command's own stderr out of the measurement.
# Prints wall seconds, peak KB and the processor time (user + system) as a percentage of wall.
timed() {
  settle
  /usr/bin/time -f '%e %M %P' -o "$data/time.txt" "$@" > /dev/null 2>> "$data/errors.txt"
  tr -d '%' < "$data/time.txt"
}

: > "$data/walls.txt"
printf '%-18s %14s %7s %8s %5s %7s %8s %7s %8s %7s\n' \
  text output_bytes wall_s peak_MB cpu% ref_s ref_MB time_x small_s small_x
: > "$data/errors.txt"
verdicts=()
for size in "${sizes[@]}"; do
  for kind in prose word sentence; do
    [ "$kind" = prose ] || [ "$size" = 10000000 ] || continue
    text="$data/$kind-$size.txt"
    [ -f "$text" ] || "$gen" "$size" "$text" "$kind"
    out="$data/$kind-$size.mid"
    with="$ensemble"
    [ "$size" -lt 100000000 ] || with="$short"
    # Ours and the references alternate, so that all meet the machine in the same state.
    results=()
    refs=()
    smalls=()
    for _ in $(seq 1 "$runs"); do
      rm -f "$out"
      results+=("$(timed "$cli" -q -e "$with" -o "$out" "$text")")
      bytes=$(stat -c %s "$out" 2> /dev/null || echo 0)
      [ "$bytes" -gt 0 ] || { echo "$kind-$size: no file written"; continue 2; }
      rm -f "$out"
      if [ "$bytes" -le "$whole_limit" ]; then
        refs+=("$(timed "$ref" "$bytes" "$data/reference.bin")")
        rm -f "$data/reference.bin"
      fi
      smalls+=("$(timed "$ref" --small "$bytes" "$data/reference.bin")")
      rm -f "$data/reference.bin"
    done
    wall=$(printf '%s\n' "${results[@]}" | median 1)
    peak=$(printf '%s\n' "${results[@]}" | median 2)
    cpu=$(printf '%s\n' "${results[@]}" | median 3)
    rwall=0
    rpeak=0
    if [ ${#refs[@]} -gt 0 ]; then
      rwall=$(printf '%s\n' "${refs[@]}" | median 1)
      rpeak=$(printf '%s\n' "${refs[@]}" | median 2)
    fi
    swall=$(printf '%s\n' "${smalls[@]}" | median 1)
    printf '%s %s %s\n' "$kind-$size" "$wall" "$rwall" >> "$data/walls.txt"
    awk -v t="$kind-$size" -v b="$bytes" -v w="$wall" -v p="$peak" -v c="$cpu" -v rw="$rwall" \
      -v rp="$rpeak" -v sw="$swall" \
      'BEGIN {
         if (rw > 0)
           printf "%-18s %14.0f %7.2f %8.1f %5d %7.2f %8.1f %7.2f %8.2f %7.2f\n",
                  t, b, w, p / 1024, c, rw, rp / 1024, w / rw, sw, (sw > 0 ? w / sw : 0);
         else
           printf "%-18s %14.0f %7.2f %8.1f %5d %7s %8s %7s %8.2f %7.2f\n",
                  t, b, w, p / 1024, c, "-", "-", "-", sw, (sw > 0 ? w / sw : 0);
       }'
    verdicts+=("$(awk -v t="$kind-$size" -v w="$wall" -v p="$peak" -v rw="$rwall" -v sw="$swall" \
      -v limit="$peak_limit_mb" \
      'BEGIN {
         printf "%s: peak %.1f MB (limit %d): %s", t, p / 1024, limit, (p / 1024 <= limit ? "yes" : "NO");
         if (rw > 0)
           printf "; %.2f x the whole-buffer reference (limit 0.5): %s", w / rw, (w / rw <= 0.5 ? "yes" : "NO");
         printf "; %.2f x the small-buffer reference (limit 1.2): %s", w / sw, (w / sw <= 1.2 ? "yes" : "NO");
       }')")
  done
done
if [ -s "$data/errors.txt" ]; then
  echo "messages from the runs:"; sort -u "$data/errors.txt" | head -5
fi
echo
printf '%s\n' "${verdicts[@]}"

# The targets that compare runs with each other.
small=${sizes[0]}
wall_of() { awk -v t="$1" '$1 == t {print $2}' "$data/walls.txt"; }
echo
for large in "${sizes[@]:1}"; do
  awk -v a="$(wall_of "prose-$small")" -v b="$(wall_of "prose-$large")" -v f="$((large / small))" \
    'BEGIN {printf "linear: prose %d x larger takes %.2f x the time (limit %.1f): %s\n",
            f, b / a, f * 1.1, (b / a <= f * 1.1 ? "yes" : "NO")}'
done
large=10000000
for kind in word sentence; do
  awk -v k="$kind" -v a="$(wall_of "prose-$large")" -v b="$(wall_of "$kind-$large")" \
    'BEGIN {printf "linear: one %s of the same size takes %.2f x the time of prose (limit 1.0): %s\n",
            k, b / a, (b / a <= 1.0 ? "yes" : "NO")}'
done
# One instrument over 10 MB of prose, with and without a filter of 101 words and 101 characters
# in every set (the micro-benchmark; both sound as many notes).
"$build/bench/tonwrit-microbench" --benchmark_filter=Translate --benchmark_format=csv 2> /dev/null |
  awk -F, '/BM_TranslateEmptyFilter/ {e = $3} /BM_TranslateBigFilter/ {b = $3}
    END {printf "filter: 101 words and characters per set take %.2f x the time of none (limit 2.0): %s\n",
         b / e, (b / e <= 2.0 ? "yes" : "NO")}'

# Sixteen instruments in speech rhythm over 10 MB of prose against the same sixteen without it
# (the lexicon read once per process included), median of RUNS each.
speech="$data/sixteen-speech.json"
{
  printf '{"instruments": ['
  for i in $(seq 1 16); do printf '{"rhythm": "speech"}'; [ "$i" -lt 16 ] && printf ', '; done
  printf ']}\n'
} > "$speech"
prose="$data/prose-10000000.txt"
[ -f "$prose" ] || "$gen" 10000000 "$prose" prose
even_runs=()
speech_runs=()
for _ in $(seq 1 "$runs"); do
  even_runs+=("$(timed "$cli" -q -e "$ensemble" -o "$data/speech.mid" "$prose")")
  speech_runs+=("$(timed "$cli" -q -e "$speech" -o "$data/speech.mid" "$prose")")
done
rm -f "$data/speech.mid"
awk -v e="$(printf '%s\n' "${even_runs[@]}" | median 1)" \
  -v s="$(printf '%s\n' "${speech_runs[@]}" | median 1)" \
  -v m="$(printf '%s\n' "${speech_runs[@]}" | median 2)" \
  'BEGIN {printf "speech: 16 instruments over 10 MB in speech rhythm take %.2f x the time of even (limit 1.3), peak %.1f MB (limit 64): %s\n",
          s / e, m / 1024, (s / e <= 1.3 && m / 1024 <= 64 ? "yes" : "NO")}'

# A collection: 100 texts of 100 KB with the example's four instruments, in one call on all
# cores (--jobs) against the same call taking them one at a time (--jobs 1), median of RUNS
# each. (Sixteen instruments would write 1.1 GB, and measure the disk instead.)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
band="$root/examples/band.json"
cores=$(nproc)
collection="$data/collection"
mkdir -p "$collection"
texts=()
for i in $(seq 1 100); do
  text="$collection/text-$i.txt"
  [ -f "$text" ] || "$gen" 100000 "$text" prose "$i"
  texts+=("$text")
done
parallel_runs=()
serial_runs=()
for _ in $(seq 1 "$runs"); do
  rm -rf "$collection/out"
  parallel_runs+=("$(timed "$cli" -q -e "$band" -o "$collection/out/" --jobs "$cores" "${texts[@]}")")
  rm -rf "$collection/out"
  serial_runs+=("$(timed "$cli" -q -e "$band" -o "$collection/out/" --jobs 1 "${texts[@]}")")
done
rm -rf "$collection/out"
awk -v p="$(printf '%s\n' "${parallel_runs[@]}" | median 1)" \
  -v s="$(printf '%s\n' "${serial_runs[@]}" | median 1)" -v c="$cores" \
  'BEGIN {printf "collection: 100 texts of 100 KB with --jobs %d in %.2f s, one at a time in %.2f s: %.2f x the throughput (goal %.1f on 2 or more cores): %s\n",
          c, p, s, (p > 0 ? s / p : 0), (c >= 2 ? 1.8 : 1.0),
          (p > 0 && s / p >= (c >= 2 ? 1.8 : 1.0) ? "yes" : "NO")}'

# Hostile ensemble files of many keys: read in time linear in their size.
"$(dirname "${BASH_SOURCE[0]}")/bench-ensemble.sh" "$build"

# The example's audio: tonwrit-cli (conversion and rendering) against the fluidsynth command
# rendering the same MIDI file with the same SoundFont and rate, alternating, median of RUNS.
# The command plays on for a fixed 2 s after the last voice has died away; ours stops there.
soundfont=${TONWRIT_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}
if command -v fluidsynth > /dev/null && [ -f "$soundfont" ]; then
  : > "$data/empty.cfg"
  "$cli" -q -e "$root/examples/band.json" -o "$data/poem.mid" "$root/examples/poem.txt" > /dev/null
  ours=()
  theirs=()
  for _ in $(seq 1 "$runs"); do
    rm -f "$data/poem.wav" "$data/reference.wav"
    ours+=("$(timed "$cli" -q -e "$root/examples/band.json" -o "$data/poem.mid" \
      --audio "$data/poem.wav" --soundfont "$soundfont" "$root/examples/poem.txt")")
    theirs+=("$(timed fluidsynth -q -n -i -f "$data/empty.cfg" -F "$data/reference.wav" -r 44100 \
      "$soundfont" "$data/poem.mid")")
  done
  seconds=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' \
    "$data/poem.wav")
  awk -v a="$(printf '%s\n' "${ours[@]}" | median 1)" -v b="$(printf '%s\n' "${theirs[@]}" | median 1)" \
    -v s="$seconds" \
    'BEGIN {printf "audio: the example (%.1f s of sound) in %.2f s, the fluidsynth command in %.2f s: %.2f x (limit 1.1): %s; real-time factor %.0f\n",
            s, a, b, a / b, (a / b <= 1.1 ? "yes" : "NO"), s / a}'
else
  echo "audio: skipped (no fluidsynth command or no SoundFont at $soundfont)"
fi

# The example's read-along page against its audio alone (the same compressed audio the page
# embeds, rendered into a scratch file), both from the same run's outputs, alternating, median
# of RUNS.
if [ -f "$soundfont" ]; then
  cp "$root/examples/poem.txt" "$data/page-poem.txt"
  settle
  "$build/bench/tonwrit-pagebench" "$data/page-poem.txt" "$root/examples/band.json" "$soundfont" "$runs" \
    2>> "$data/errors.txt" || echo "page: failed"
else
  echo "page: skipped (no SoundFont at $soundfont)"
fi

# Scores: the conversion with --score (the MIDI file and its score in one run) against
# MuseScore's own conversion of the same MIDI file into MusicXML, for the example and a 100 KB
# text with the example's instruments, alternating, median of SCORE_RUNS (default 3: MuseScore
# takes a minute and a half on the 100 KB text); with the peak memory of each.
if command -v mscore3 > /dev/null; then
  score_text="$data/prose-100000.txt"
  [ -f "$score_text" ] || "$gen" 100000 "$score_text" prose
  for text in "$root/examples/poem.txt" "$score_text"; do
    "$cli" -q -e "$root/examples/band.json" -o "$data/score.mid" "$text" > /dev/null
    ours=()
    theirs=()
    for _ in $(seq 1 "${SCORE_RUNS:-3}"); do
      rm -f "$data/score.musicxml" "$data/mscore.musicxml"
      ours+=("$(timed "$cli" -q -e "$root/examples/band.json" -o "$data/score.mid" \
        --score "$data/score.musicxml" "$text")")
      # Its lock file stays in the bench's folder.
      theirs+=("$(QT_QPA_PLATFORM=offscreen TMPDIR="$data" timed mscore3 \
        -o "$data/mscore.musicxml" "$data/score.mid")")
    done
    awk -v name="$(basename "$text")" -v bytes="$(stat -c %s "$text")" \
      -v a="$(printf '%s\n' "${ours[@]}" | median 1)" -v am="$(printf '%s\n' "${ours[@]}" | median 2)" \
      -v b="$(printf '%s\n' "${theirs[@]}" | median 1)" -v bm="$(printf '%s\n' "${theirs[@]}" | median 2)" \
      'BEGIN {printf "score: %s (%d bytes) in %.2f s, peak %.1f MB; MuseScore from its MIDI file in %.2f s, peak %.1f MB: %.3f x (limit 0.1): %s\n",
              name, bytes, a, am / 1024, b, bm / 1024, (b > 0 ? a / b : 0), (b > 0 && a / b <= 0.1 ? "yes" : "NO")}'
  done
else
  echo "score: skipped (no mscore3 command)"
fi

# The Notes window at book scale: the first prose text converted as the desktop does it (with
# the link to the text recorded), then the file indexed for the view and drawn at every zoom.
echo
settle
"$build/bench/tonwrit-rollbench" "$data/prose-$small.txt"

# The Notes window on files made to break its index (tests/support/crafted_smf.h, at bench
# size), and on two the program makes with one default instrument where a chord grows as long
# as a word: a Japanese text of 2.9 KB (every byte the same key) and a word of 1 MB. Per file:
# its notes and those kept as long notes, the index's time (best of three) and size, the slowest
# repaint of a 1600 x 900 roll at every zoom (and its ticks per pixel) and the process's peak
# memory. Targets: the index at least 10 MB a second, the peak at most 16 MB and ten times the
# file, every repaint within 16 ms.
echo
crafted="$data/crafted"
"$build/bench/tonwrit-rollbench" --craft "$crafted"
word="$data/word-1000000.txt"
[ -f "$word" ] || "$gen" 1000000 "$word" word
"$cli" -q -o "$crafted/word-1000000.mid" "$word" > /dev/null
"$cli" -q -o "$crafted/japanese-word-end-chord.mid" \
  "$root/tests/data/conversions/japanese-word-end-chord/text.txt" > /dev/null
printf '%-30s %9s %6s %8s %8s %7s %8s %9s %8s %8s\n' \
  file KB tracks notes long index_s index_MB repaint_ms at_tpp peak_MB
verdicts=()
for file in "$crafted"/*.mid; do
  settle
  /usr/bin/time -f '%M' -o "$data/time.txt" "$build/bench/tonwrit-rollbench" --file "$file" \
    > "$data/row.txt" 2>> "$data/errors.txt" || { echo "$(basename "$file"): failed"; continue; }
  read -r name kb tracks notes long index mb repaint tpp < "$data/row.txt"
  peak=$(($(tail -n 1 "$data/time.txt") / 1024))
  printf '%-30s %9s %6s %8s %8s %7s %8s %9s %8s %8s\n' \
    "$name" "$kb" "$tracks" "$notes" "$long" "$index" "$mb" "$repaint" "$tpp" "$peak"
  verdicts+=("$(awk -v n="$name" -v kb="$kb" -v s="$index" -v r="$repaint" -v p="$peak" \
    'BEGIN {
       ts = kb / 1e4 + 0.005; tp = 16 + 10 * kb / 1e3;
       ok = (s <= ts) && (p <= tp) && (r <= 16);
       printf "notes view: %s: index %.3f s (limit %.3f), peak %d MB (limit %.0f), repaint %.1f ms (limit 16): %s",
              n, s, ts, p, tp, r, (ok ? "yes" : "NO");
     }')")
done
printf '%s\n' "${verdicts[@]}"

# The Notes window reloading a book of 20 MB made with the example ensemble: the time to Loaded,
# the longest stretch of the GUI thread's own work (limit 50 ms) and the peak memory the window
# adds (limit twice the text and what it keeps indexed).
echo
book="$data/prose-20000000.txt"
[ -f "$book" ] || "$gen" 20000000 "$book"
if [ -x "$build/bench/tonwrit-notesbench" ]; then
  settle
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/tonwrit-notesbench" "$book" "$root/examples/band.json" 2> "$data/notes-errors.txt" \
    || { echo "notes window: failed"; cat "$data/notes-errors.txt"; }
else
  echo "notes window: skipped (built without the desktop program)"
fi
