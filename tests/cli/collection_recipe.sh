#!/usr/bin/env bash
# Runs the README's recipes for a collection (GNU parallel over a folder tree, and the same
# with --sshlogin, here with this machine only) and checks every MIDI file against a direct call.
#   tests/cli/collection_recipe.sh TONWRIT_CLI README    (exit 77: parallel is not installed)
set -euo pipefail

cli=$(realpath "$1")
readme=$2
command -v parallel >/dev/null || { echo "parallel is not installed: skipped"; exit 77; }

# The commands below are the README's own lines.
for line in \
  "find . -name '*.txt' -print0 |" \
  "parallel -0 --will-cite tonwrit-cli -q -e ../band.json -o ../midi/{//}/ {}" \
  "--trc {.}.mid tonwrit-cli -q -e band.json {}"; do
  grep -qF -- "$line" "$readme" || { echo "FAIL: the README lacks: $line"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$(dirname "$cli"):$PATH"

mkdir -p "$work/corpus/a/b" "$work/corpus/c d"
printf 'Hi there. Ok!' > "$work/corpus/a/one.txt"
printf 'Deep in the tree. Far down!' > "$work/corpus/a/b/two.txt"
printf 'A folder with a space. Fine?' > "$work/corpus/c d/three.txt"
printf 'Top.' > "$work/corpus/top.txt"
printf '{"instruments": [{"trackName": "Lead"}, {"wordPlay": "descending", "filter": "PLAY 0"}]}\n' \
  > "$work/band.json"
cp "$work/band.json" "$work/corpus/band.json"

failures=0
expect_same() {
  local text=$1 midi=$2
  "$cli" -q -e "$work/band.json" -o "$work/direct.mid" "$work/corpus/$text" > /dev/null
  if ! cmp -s "$work/direct.mid" "$midi"; then
    echo "FAIL: $midi differs from a direct call on $text"
    failures=$((failures + 1))
  fi
}

texts=(a/one.txt a/b/two.txt "c d/three.txt" top.txt)

# One machine, into a tree of the same shape.
(cd "$work/corpus" &&
  find . -name '*.txt' -print0 |
    parallel -0 --will-cite tonwrit-cli -q -e ../band.json -o ../midi/{//}/ {} > /dev/null)
for text in "${texts[@]}"; do
  expect_same "$text" "$work/midi/${text%.txt}.mid"
done

# Several machines: ":" alone is this machine, where nothing needs copying.
(cd "$work/corpus" &&
  find . -name '*.txt' -print0 |
    parallel -0 --will-cite -S : --basefile band.json \
      --trc {.}.mid tonwrit-cli -q -e band.json {} > /dev/null 2> "$work/parallel.log")
for text in "${texts[@]}"; do
  expect_same "$text" "$work/corpus/${text%.txt}.mid"
done

[ "$failures" -eq 0 ] || exit 1
echo "both recipes wrote ${#texts[@]} files, each as a direct call writes it"
