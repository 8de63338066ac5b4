#!/usr/bin/env bash
# Converts the bundled poem with the bundled ensemble into a MIDI file and its score. Both go
# into the build folder, so the examples stay as they are checked in.
set -euo pipefail

build="${1:?usage: scripts/run-example.sh BUILD_DIR}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$build/src/cli/tonwrit-cli"
out_dir="$build/example"

if [ ! -x "$cli" ]; then
  echo "run-example: $cli is missing; build first (make build)" >&2
  exit 1
fi
mkdir -p "$out_dir"

echo "Converting examples/poem.txt with the four instruments of examples/band.json"
"$cli" "$root/examples/poem.txt" -e "$root/examples/band.json" -o "$out_dir/poem.mid" \
  --score "$out_dir/poem.musicxml"
echo
echo "The MIDI file is $out_dir/poem.mid; open it with any MIDI player or sequencer."
echo "Its score is $out_dir/poem.musicxml; open it with a notation program (MuseScore: mscore3)."
