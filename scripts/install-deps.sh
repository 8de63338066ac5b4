#!/usr/bin/env bash
# Installs the Debian packages one make target needs, and nothing more: building and running
# need no npm, no browser, no notation program and no second compiler; the tests bring those
# (and the npm package the page's tests validate HTML with).
#   scripts/install-deps.sh [TARGET...]     install what the targets need (default: test)
#   scripts/install-deps.sh --list TARGET   print the target's Debian packages, one a line
#   scripts/install-deps.sh --targets       print the targets
# Idempotent: asks apt only for what is missing, and does nothing when all is there.
set -euo pipefail

# Package groups, by what they serve.
# (FluidSynth's CMake files name its command, so the build needs that too.)
build=(build-essential cmake ninja-build pkgconf
  nlohmann-json3-dev libcli11-dev libtbb-dev qt6-base-dev qt6-base-dev-tools
  libfluidsynth-dev fluidsynth libsndfile1-dev libssl-dev libzip-dev
  libjack-jackd2-dev libasound2-dev)
# The SoundFont the tool's audio and the desktop's playing find by default.
sound=(timgm6mb-soundfont)
# Qt's own texts in the program's language, and a font for its windows.
desktop=(qt6-translations-l10n fonts-dejavu-core)
# The desktop program driven under a virtual X server, with screenshots.
tour=(xvfb xauth xdotool imagemagick x11-utils inotify-tools)
format=(clang-format)
# The servers the live MIDI tests play to: a JACK server of their own, and PipeWire's.
live_servers=(jackd2 pipewire pipewire-jack)
# The unit tests and the independent readers they check bytes with.
unit=(libgtest-dev libgmock-dev googletest python3 python3-mido)
readers=(fluidsynth libxml2-utils musescore3 poppler-utils lilypond mpg123 vorbis-tools parallel e2fsprogs)
# The pronouncing lexicon the speech rhythm reads at run time: its tests and benchmark need it.
speech=(festlex-cmu)
# The Debian package and the validators of the installed files.
package=(dpkg-dev file)
install_check=(desktop-file-utils appstream libxml2-utils man-db lintian shared-mime-info
  libglib2.0-bin)
# The page in a real browser; its HTML validator comes from npm.
page=(chromium chromium-driver python3-selenium fonts-dejavu-core)
npm_tools=(nodejs npm)
# The second compiler, with its sanitizer runtime.
clang=(clang libclang-rt-14-dev)
bench=(libbenchmark-dev)
# What the benchmarks measure against: the synthesizer's and the notation program's commands.
bench_tools=(time python3 fluidsynth musescore3)

# The groups of each target (the Makefile's targets; format is format-check, asan is asan-build;
# test builds the benchmarks too, in its Release build).
declare -A groups=(
  [build]="build"
  [run]="build sound"
  [gui]="build sound desktop"
  [tour]="build sound desktop tour"
  [format]="format"
  [check]="build sound desktop format unit readers live_servers speech package install_check page npm_tools"
  [asan]="build unit live_servers clang"
  [test]="build sound desktop format unit readers live_servers speech package install_check page npm_tools clang bench"
  [bench]="build sound bench bench_tools speech"
  [fuzz]="build unit clang"
  [package]="build package"
)
# The targets whose tests validate the page's HTML.
declare -A needs_validator=([check]=1 [test]=1)

usage() {
  echo "usage: scripts/install-deps.sh [TARGET...] | --list TARGET | --targets" >&2
  echo "targets: $(printf '%s\n' "${!groups[@]}" | sort | tr '\n' ' ')" >&2
  exit 2
}

# The packages of the targets, each once, in the order of their groups.
packages_of() {
  local target group name
  local -A seen=()
  for target in "$@"; do
    [ -n "${groups[$target]+set}" ] || { echo "install-deps: no target '$target'" >&2; usage; }
    for group in ${groups[$target]}; do
      local -n list="$group"
      for name in "${list[@]}"; do
        if [ -z "${seen[$name]+set}" ]; then
          seen[$name]=1
          echo "$name"
        fi
      done
      unset -n list
    done
  done
}

case "${1:-}" in
  --list)
    [ $# -eq 2 ] || usage
    packages_of "$2"
    exit 0
    ;;
  --targets)
    printf '%s\n' "${!groups[@]}" | sort
    exit 0
    ;;
  -*) usage ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(test)
for target in "${targets[@]}"; do
  [ -n "${groups[$target]+set}" ] || { echo "install-deps: no target '$target'" >&2; usage; }
done
mapfile -t wanted < <(packages_of "${targets[@]}")

missing=()
for p in "${wanted[@]}"; do
  # A Node.js of the machine's own serves as well as Debian's.
  if { [ "$p" = nodejs ] || [ "$p" = npm ]; } && command -v npm > /dev/null; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo > /dev/null; then
      as_root=(sudo)
    else
      echo "install-deps: these packages are missing, and installing them needs root:" >&2
      echo "  ${missing[*]}" >&2
      echo "install-deps: there is no sudo here; as root run: scripts/install-deps.sh ${targets[*]}" >&2
      echo "  (or: su -c 'apt-get install ${missing[*]}')" >&2
      exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The HTML validator the page's tests use, from npm as its lock file says, into the tests' own
# folder (git-ignored).
validator=0
for target in "${targets[@]}"; do
  [ -z "${needs_validator[$target]+set}" ] || validator=1
done
page_tests="$(cd "$(dirname "$0")/../tests/page" && pwd)"
if [ "$validator" -eq 1 ] && [ ! -x "$page_tests/node_modules/.bin/html-validate" ]; then
  echo "install-deps: installing the page's HTML validator"
  npm ci --prefix "$page_tests" --no-audit --no-fund --loglevel=error
fi
