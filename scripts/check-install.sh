#!/usr/bin/env bash
# Checks what `make install` and `make package` deliver, as a user's system would see it: the
# desktop entry, the metainfo, the MIME type and the man pages pass their validators, an install
# into a scratch DESTDIR converts the example with nothing but its own files, and the Debian
# package holds the same files and passes lintian without errors.
# Usage: scripts/check-install.sh BUILD_DIR (a configured and built tree).
set -euo pipefail

build="$(cd "${1:?usage: scripts/check-install.sh BUILD_DIR}" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app_id=org.tonwrit.Tonwrit
desktop_dir="$root/resources/desktop"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$version" ] || { echo "check-install: no version in $build/CPackConfig.cmake" >&2; exit 1; }

step "version $version everywhere it is written by hand"
short="${version%.*}"
for page in tonwrit.1 tonwrit-cli.1; do
  grep -q "^\.TH .* \"Tonwrit $short\"" "$root/resources/man/$page" ||
    fail "resources/man/$page: the .TH line does not say Tonwrit $short"
done
release="$(grep -o '<release version="[^"]*"' "$desktop_dir/$app_id.metainfo.xml" | head -n 1)"
[ "$release" = "<release version=\"$version\"" ] || fail "metainfo: newest release is not $version"
head -n 1 "$root/resources/package/changelog" | grep -q "^tonwrit ($version) " ||
  fail "resources/package/changelog: newest entry is not $version"

step "desktop-file-validate"
desktop-file-validate "$desktop_dir/$app_id.desktop" || fail "desktop entry"

step "appstreamcli validate"
appstreamcli validate --no-net --strict "$desktop_dir/$app_id.metainfo.xml" || fail "metainfo"

step "xmllint on the MIME type"
xmllint --noout "$desktop_dir/$app_id.mime.xml" || fail "MIME XML"

step "man --warnings"
for page in tonwrit.1 tonwrit-cli.1; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/resources/man/$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "$warnings"
    fail "$page has warnings"
  else
    echo "$page: no warnings"
  fi
done

step "install into a scratch DESTDIR"
dest="$work/dest"
DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$work/install.log"
expected=(
  usr/bin/tonwrit
  usr/bin/tonwrit-cli
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/mime/packages/$app_id.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/icons/hicolor/scalable/mimetypes/application-x-tonwrit-ensemble+json.svg
  usr/share/man/man1/tonwrit.1.gz
  usr/share/man/man1/tonwrit-cli.1.gz
  usr/share/bash-completion/completions/tonwrit-cli
  usr/share/doc/tonwrit/LICENSE
  usr/share/doc/tonwrit/copyright
  usr/share/doc/tonwrit/changelog.gz
  usr/share/doc/tonwrit/examples/poem.txt
  usr/share/doc/tonwrit/examples/band.json
)
for size in 16 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
             "usr/share/icons/hicolor/${size}x$size/mimetypes/application-x-tonwrit-ensemble+json.png")
done
for file in "${expected[@]}"; do
  [ -f "$dest/$file" ] || fail "not installed: /$file"
done
echo "${#expected[@]} files in place"

step "the installed tonwrit-cli converts the installed example"
# From inside the scratch tree, with a plain PATH: nothing may come from the build folder.
mkdir -p "$dest/out"
(cd "$dest" && env -i PATH=/usr/bin:/bin HOME="$work" usr/bin/tonwrit-cli -q \
  usr/share/doc/tonwrit/examples/poem.txt -e usr/share/doc/tonwrit/examples/band.json \
  -o out/poem.mid) >"$work/summary.txt" || fail "installed tonwrit-cli failed"
cat "$work/summary.txt"
grep -q '^Track 4: ' "$work/summary.txt" || fail "the summary does not list four tracks"
[ "$(head -c 4 "$dest/out/poem.mid" 2>/dev/null)" = MThd ] || fail "out/poem.mid is no MIDI file"
"$build/src/cli/tonwrit-cli" -q "$root/examples/poem.txt" -e "$root/examples/band.json" \
  -o "$work/poem-build.mid" >/dev/null
cmp -s "$dest/out/poem.mid" "$work/poem-build.mid" ||
  fail "the installed tonwrit-cli writes other bytes than the built one"

step "appstreamcli validate-tree on the installed files"
appstreamcli validate-tree --no-net "$dest" || fail "installed tree"

step "make install, then make uninstall, leaves the tree as it was"
# Straight into a prefix (no DESTDIR), so that the install refreshes the menu, icon and file
# type caches as on a real system; its record is the test's own.
export TONWRIT_INSTALL_RECORD="$work/installed-files.txt"
make_tree() { make -s -C "$root" --no-print-directory "$1" BUILD="$build" PREFIX="$2" DESTDIR="${3:-}"; }
tree_of() { (cd "$1" && find . | LC_ALL=C sort); }
# A prefix that does not exist yet: nothing of it is left.
fresh="$work/fresh/local"
mkdir -p "$work/fresh"
make_tree install "$fresh" >"$work/make-install.log" || fail "make install PREFIX=$fresh"
if command -v update-mime-database >/dev/null; then
  [ -f "$fresh/share/mime/mime.cache" ] || fail "the install did not refresh the file types"
fi
make_tree uninstall "$fresh" >/dev/null || fail "make uninstall PREFIX=$fresh"
left="$(tree_of "$work/fresh" | grep -v '^\.$' || true)"
[ -z "$left" ] || fail "make uninstall left: $(echo "$left" | tr '\n' ' ')"
# A prefix other programs use: their files and folders stay, their caches are refreshed without
# this program in them.
used="$work/used/local"
mkdir -p "$used/share/applications" "$used/share/mime/packages" "$used/share/man/man1" "$used/bin"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%f\nMimeType=text/x-other;\n' \
  >"$used/share/applications/other.desktop"
printf '<?xml version="1.0"?>\n<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="text/x-other"><comment>Other</comment><glob pattern="*.other"/></mime-type>
</mime-info>\n' >"$used/share/mime/packages/other.xml"
update-mime-database "$used/share/mime" 2>/dev/null || true
update-desktop-database -q "$used/share/applications" 2>/dev/null || true
tree_of "$used" >"$work/used-before.txt"
make_tree install "$used" >/dev/null || fail "make install PREFIX=$used"
make_tree uninstall "$used" >/dev/null || fail "make uninstall PREFIX=$used"
tree_of "$used" >"$work/used-after.txt"
diff "$work/used-before.txt" "$work/used-after.txt" || fail "make uninstall changed the used prefix"
! grep -rlq -i tonwrit "$used" || fail "a cache still names the program: $(grep -rl -i tonwrit "$used")"
# Into a DESTDIR: the staging folder goes with it.
make_tree install /usr "$work/stage" >/dev/null || fail "make install DESTDIR=$work/stage"
[ -x "$work/stage/usr/bin/tonwrit-cli" ] || fail "make install DESTDIR: no usr/bin/tonwrit-cli"
make_tree uninstall /usr "$work/stage" >/dev/null || fail "make uninstall DESTDIR=$work/stage"
[ ! -e "$work/stage" ] || fail "make uninstall DESTDIR left: $(tree_of "$work/stage" | tr '\n' ' ')"
unset TONWRIT_INSTALL_RECORD
echo "make install and make uninstall: nothing left, the others' files kept"

step "the MIME type is found by name and by content"
mime="$work/mime"
mkdir -p "$mime/share/mime/packages" "$mime/files"
cp "$dest/usr/share/mime/packages/$app_id.xml" "$mime/share/mime/packages/"
update-mime-database "$mime/share/mime" >/dev/null || fail "update-mime-database"
cp "$root/examples/band.json" "$mime/files/band.tonwrit.json"
printf '{"instruments": []}\n' >"$mime/files/compact"
printf '{\n  "instruments": [\n  ]\n}\n' >"$mime/files/spaced"
printf '{"name": "not an ensemble"}\n' >"$mime/files/other.json"
for case in band.tonwrit.json:application/x-tonwrit-ensemble+json \
            compact:application/x-tonwrit-ensemble+json \
            spaced:application/x-tonwrit-ensemble+json other.json:application/json; do
  file="${case%%:*}"
  want="${case#*:}"
  got="$(XDG_DATA_DIRS="$mime/share:/usr/share" XDG_DATA_HOME="$work/none" \
    gio info -a standard::content-type "$mime/files/$file" | sed -n 's/^ *standard::content-type: //p')"
  echo "$file: $got"
  [ "$got" = "$want" ] || fail "$file is $got, not $want"
done

step "bash completion"
completion_case() {
  local line="$1" want="$2" got
  got="$(cd "$dest/usr/share/doc/tonwrit/examples" 2>/dev/null && bash -c '
    source "$1"
    read -r -a COMP_WORDS <<<"$2"
    [[ "$2" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tonwrit_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ \
    "$dest/usr/share/bash-completion/completions/tonwrit-cli" "$line")" || true
  echo "'$line' -> $got"
  [ "$got" = "$want" ] || fail "completing '$line' gives '$got', not '$want'"
}
completion_case "tonwrit-cli --ou" "--output "
completion_case "tonwrit-cli poem.txt -e " "band.json "
completion_case "tonwrit-cli p" "poem.txt "
completion_case "tonwrit-cli --j" "--jobs --json "
completion_case "tonwrit-cli --ex" "--explain "

step "the Debian package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work"/package/tonwrit_"$version"_*.deb 2>/dev/null | head -n 1)"
if [ -z "$deb" ]; then
  fail "no package tonwrit_${version}_*.deb"
else
  dpkg-deb --info "$deb"
  control="$(dpkg-deb --field "$deb" Depends Recommends Maintainer)"
  grep -q '^Depends: .*libc6' <<<"$control" || fail "Depends lacks the computed libraries"
  grep -q '^Depends: .*libqt6widgets6' <<<"$control" || fail "Depends lacks Qt 6 Widgets"
  grep -q '^Depends: .*libfluidsynth3' <<<"$control" || fail "Depends lacks the synthesizer"
  grep -q '^Recommends: timgm6mb-soundfont' <<<"$control" || fail "Recommends lacks the SoundFont"
  step "dpkg-deb --contents"
  dpkg-deb --contents "$deb" | tee "$work/contents.txt"
  for file in "${expected[@]}"; do
    grep -q " \./$file\$" "$work/contents.txt" || fail "not in the package: /$file"
  done
  # Nothing else either, such as caches made while packaging.
  # A here-string, not a pipe: grep -q leaving early must not fail the printf under pipefail.
  expected_lines="$(printf '%s\n' "${expected[@]}")"
  grep -v '^d' "$work/contents.txt" | sed 's|.* \./||' | while read -r file; do
    [ "$file" = usr/share/doc/tonwrit/README.md ] || grep -qxF "$file" <<<"$expected_lines" ||
      echo "unexpected in the package: /$file"
  done | tee "$work/unexpected.txt"
  [ ! -s "$work/unexpected.txt" ] || fail "the package holds files it should not"
  step "the packaged tonwrit-cli converts the packaged example"
  dpkg-deb --extract "$deb" "$work/unpacked"
  (cd "$work/unpacked" && env -i PATH=/usr/bin:/bin HOME="$work" usr/bin/tonwrit-cli -q \
    usr/share/doc/tonwrit/examples/poem.txt -e usr/share/doc/tonwrit/examples/band.json \
    -o "$work/poem-deb.mid" >/dev/null) || fail "packaged tonwrit-cli failed"
  cmp -s "$work/poem-deb.mid" "$work/poem-build.mid" ||
    fail "the packaged tonwrit-cli writes other bytes than the built one"
  step "lintian"
  # Its scratch files (an ELF database) go into the work folder, not /tmp.
  TMPDIR="$work" lintian --fail-on error --allow-root "$deb" || fail "lintian reports errors"
fi

echo
if [ "$failures" -ne 0 ]; then
  echo "check-install: $failures check(s) failed" >&2
  exit 1
fi
echo "check-install: all checks passed"
