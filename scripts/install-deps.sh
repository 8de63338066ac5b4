#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop program need, and the npm
# package the page's tests validate HTML with.
# Idempotent: asks apt only for what is missing, and does nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libtbb-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  python3 python3-mido
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool imagemagick x11-utils inotify-tools
  libfluidsynth-dev fluidsynth timgm6mb-soundfont
  time parallel
  desktop-file-utils appstream libxml2-utils man-db lintian dpkg-dev shared-mime-info libglib2.0-bin
  libzip-dev musescore3 lilypond
  libssl-dev libsndfile1-dev mpg123 vorbis-tools
  chromium chromium-driver python3-selenium fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js and npm for the page's HTML validator, unless a Node.js of the machine's own is there.
if ! command -v npm > /dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The HTML validator the page's tests use, from npm as its lock file says, into the tests' own
# folder (git-ignored).
page_tests="$(cd "$(dirname "$0")/../tests/page" && pwd)"
if [ ! -x "$page_tests/node_modules/.bin/html-validate" ]; then
  echo "install-deps: installing the page's HTML validator"
  npm ci --prefix "$page_tests" --no-audit --no-fund --loglevel=error
fi
