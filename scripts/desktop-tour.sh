#!/usr/bin/env bash
# The desktop program driven as a user drives it, under a virtual X server: load the example
# ensemble, choose the poem, change a filter, generate, show the notes, step to a sentence,
# play it (into a file: there is no sound card), export its page, the audio and the score, and
# close. A screenshot is taken at each step. Every wait is for something to happen (a window, a
# file), not for time. TOUR_DISPLAY=N takes display :N rather than the first one free.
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
if [ -n "${TOUR_DISPLAY:-}" ]; then
  exec 3< <(Xvfb ":$TOUR_DISPLAY" -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null &
    echo "pid $!")
else
  exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid $!")
fi
read -r _ xvfb_pid <&3
read -r display_number <&3
export DISPLAY=":$display_number"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb
export TONWRIT_AUDIO_DRIVER=file TONWRIT_AUDIO_FILE="$work/played.wav"
export LC_ALL=C.UTF-8

step=0
shot() {
  step=$((step + 1))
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
# Waits until the file exists and holds something.
wait_file() {
  while [ ! -s "$1" ]; do inotifywait -qq -t 1 -e create,close_write "$(dirname "$1")" || true; done
}
keys() { xdotool key --clearmodifiers "$@"; }
type_text() { xdotool type --clearmodifiers --delay 5 "$1"; }

file_dialogs='^(Öffnen|Speichern.*|Open|Save.*)$'
# Waits until no visible window has this title any more.
gone() {
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do sleep 0.1; done
}
# Gives the main dialog the keyboard again: without a window manager nobody else does.
back_to_main() {
  gone "$file_dialogs"
  xdotool windowfocus --sync "$main"
}
# Answers the file dialog that opens with a path, or takes the name it offers.
answer_file_dialog() {
  window "$file_dialogs" >/dev/null
  if [ -n "${1:-}" ]; then
    keys ctrl+a
    type_text "$1"
  fi
  keys Return
  back_to_main
}

cd "$work"
"$app" &
app_pid=$!
main="$(window 'Tonwrit')"
shot main-dialog-opens

# The ensemble and the text, as "Load.." and "Text..." choose them.
keys alt+d
answer_file_dialog "$work/band.json"
keys alt+t
answer_file_dialog "$work/poem.txt"
shot ensemble-and-text

# Enter in the list edits the selected instrument; the filter is changed as a user types it.
keys alt+m Tab Return
window 'Ton Writ Instrument' >/dev/null
keys alt+f Right
type_text " 'moo "
shot filter-error-inline
keys BackSpace
type_text "n'"
shot filter-note-count
keys alt+o
gone 'Ton Writ Instrument'
xdotool windowfocus --sync "$main"
shot changed-ensemble

# Generate, and the Notes window beside the dialog.
keys alt+g
wait_file "$work/poem.mid"
keys alt+h
notes="$(window '^Notes - poem\.mid')"
shot notes-window

# The second sentence, chosen by keys, and played into a file.
keys ctrl+Down ctrl+Down
shot notes-sentence
keys space
wait_file "$work/played.wav"
shot notes-playing
keys space

# The read-along page of what the Notes window shows, beside the text.
keys ctrl+e
answer_file_dialog
wait_file "$work/poem.html"
shot page-exported

# Back in the dialog: audio and score where the dialogs offer them, beside the text.
xdotool windowfocus --sync "$main"
keys alt+u
answer_file_dialog
wait_file "$work/poem.wav"
keys alt+x
answer_file_dialog
wait_file "$work/poem.musicxml"
shot exported

# Escape closes the Notes window; closing a changed ensemble asks first.
xdotool windowfocus --sync "$notes"
keys Escape
gone '^Notes - '
xdotool windowfocus --sync "$main"
keys Escape
window '^Tonwrit$' >/dev/null
shot close-asks
keys alt+d
wait "$app_pid"
app_pid=""
echo "tour: done; screenshots in $shots"
