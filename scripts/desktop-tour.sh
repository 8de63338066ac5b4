#!/usr/bin/env bash
# The desktop program driven as a user drives it, under a virtual X server: load the example
# ensemble, choose the poem, change a filter, generate, show the notes, step to a sentence,
# play it (into a file: there is no sound card), export the audio, and close. A screenshot is
# taken at each step. Every wait is for something to happen (a window, a file), not for time.
#   scripts/desktop-tour.sh BUILD_DIR [SCREENSHOT_DIR]
set -euo pipefail

build="${1:?usage: scripts/desktop-tour.sh BUILD_DIR [SCREENSHOT_DIR]}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$(cd "$build" && pwd)/src/ui/tonwrit"
shots="${2:-$build/tour}"
[ -x "$app" ] || { echo "desktop-tour: $app is missing; build first" >&2; exit 1; }
mkdir -p "$shots"
shots="$(cd "$shots" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tonwrit-tour.XXXXXX")"
xvfb_pid=""
app_pid=""
finish() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

cp "$root/examples/poem.txt" "$root/examples/band.json" "$work/"
mkdir -p "$work/home"

# The server tells on a pipe which display it took, once it is ready.
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display_number <&3
export DISPLAY=":$display_number"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb
export TONWRIT_AUDIO_DRIVER=file TONWRIT_AUDIO_FILE="$work/played.wav"
export LC_ALL=C.UTF-8

step=0
shot() {
  step=$((step + 1))
  # Lets the last input's repaint reach the server before the picture is taken.
  xdotool sync >/dev/null 2>&1 || true
  import -window root "$shots/$(printf '%02d' "$step")-$1.png"
  echo "tour: $step $1"
}
# Waits until a window with this title exists and gives it the keyboard.
window() {
  local id
  id="$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)"
  xdotool windowfocus --sync "$id"
  echo "$id"
}
# Waits until the file exists and has stopped growing for one check of the size.
wait_file() {
  while [ ! -s "$1" ]; do inotifywait -qq -t 1 -e create,close_write "$(dirname "$1")" || true; done
}
keys() { xdotool key --clearmodifiers "$@"; }
type_text() { xdotool type --clearmodifiers --delay 5 "$1"; }

cd "$work"
"$app" &
app_pid=$!
main="$(window '^   Tonwrit')"
shot start
