#!/usr/bin/env bash
# Checks scripts/install-deps.sh: each target's list holds what it needs and nothing of the
# heavy test tools where it should not (`make run` brings no npm, no browser, no notation
# program, no second compiler, no test tools); every target the Makefile names is known; and
# apt is asked only for what is missing, through sudo only where that is needed and there.
# Usage: scripts/check-deps.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/scripts/install-deps.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
list() { bash "$deps" --list "$1"; }
# Whether every line of the first list is in the second.
within() { [ -z "$(LC_ALL=C comm -23 <(LC_ALL=C sort -u <<<"$1") <(LC_ALL=C sort -u <<<"$2"))" ]; }

echo "== the targets the Makefile asks for are known"
mapfile -t known < <(bash "$deps" --targets)
while read -r target; do
  printf '%s\n' "${known[@]}" | grep -qx "$target" || fail "Makefile: DEPS = $target is no target"
done < <(sed -n 's/^[a-z-]*: DEPS = \([a-z]*\)$/\1/p' "$root/Makefile" | sort -u)
# Each target installs its own list, once (make -n prints what it would run).
for target in run gui tour check test bench fuzz package format-check; do
  want="${target%-check}"
  asked="$(env -u MAKEFLAGS -u MAKELEVEL make -n -C "$root" --no-print-directory "$target" \
    SKIP_DEPS= 2>/dev/null | sed -n 's/^\[ -n "" \] || scripts\/install-deps.sh //p' | tr '\n' ' ')"
  [ "$asked" = "$want " ] || fail "make $target installs for: ${asked:-nothing}, not $want"
done
if bash "$deps" --list nothing-such >/dev/null 2>&1; then fail "--list of an unknown target"; fi
if bash "$deps" nothing-such >/dev/null 2>&1; then fail "an unknown target is installed"; fi

echo "== make run brings no npm, browser, notation program, second compiler or test tool"
heavy='^(nodejs|npm|chromium.*|musescore.*|lilypond.*|clang.*|libclang.*|googletest|libg(test|mock)-dev|python3-(mido|selenium)|lintian|xvfb)$'
for target in build run gui; do
  found="$(list "$target" | grep -E "$heavy" || true)"
  [ -z "$found" ] || fail "$target installs $(echo "$found" | tr '\n' ' ')"
done

echo "== each target holds what the ones it builds on hold"
for pair in build:run run:gui gui:tour gui:check check:test build:bench build:fuzz build:package \
  format:check; do
  within "$(list "${pair%%:*}")" "$(list "${pair##*:}")" || fail "${pair##*:} lacks ${pair%%:*}'s packages"
done
test_list="$(list test)"
for name in nodejs npm chromium chromium-driver musescore3 lilypond clang libgtest-dev \
  libbenchmark-dev python3-mido; do
  grep -qx "$name" <<<"$test_list" || fail "test does not install $name"
done

echo "== every name is a Debian package"
if apt-cache show build-essential >/dev/null 2>&1; then
  mapfile -t names < <(for t in "${known[@]}"; do list "$t"; done | LC_ALL=C sort -u)
  # apt-cache policy names each package it knows, with a candidate to install.
  apt-cache policy "${names[@]}" 2>/dev/null |
    awk '/^[^ ].*:$/ {name = substr($0, 1, length($0) - 1)}
         /^  Candidate: / && $2 != "(none)" {print name}' | LC_ALL=C sort -u >"$work/known.txt"
  unknown="$(LC_ALL=C comm -23 <(printf '%s\n' "${names[@]}") "$work/known.txt")"
  [ -z "$unknown" ] || fail "no Debian package to install: $(echo "$unknown" | tr '\n' ' ')"
else
  echo "skipped: apt has no package lists here"
fi

echo "== apt is asked for what is missing, as root or through sudo"
# A PATH of the few commands the script needs, with stand-ins for id, sudo, dpkg-query and
# apt-get that answer as the case wants and write down what they are asked.
fake="$work/bin"
mkdir -p "$fake"
for tool in bash grep dirname sort tr cat env; do ln -s "$(command -v "$tool")" "$fake/$tool"; done
cat >"$fake/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/sh
for p in $FAKE_MISSING; do [ "$p" = "$3" ] && exit 1; done
printf 'install ok installed'
EOF
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
EOF
cat >"$fake/sudo" <<'EOF'
#!/bin/sh
echo "sudo" >>"$FAKE_LOG"
exec "$@"
EOF
chmod +x "$fake/id" "$fake/dpkg-query" "$fake/apt-get" "$fake/sudo"
nosudo="$work/nosudo"
mkdir -p "$nosudo"
for tool in "$fake"/*; do [ "$(basename "$tool")" = sudo ] || ln -s "$tool" "$nosudo/"; done
# run_case NAME PATH UID MISSING: the script's exit status, its output in $work/NAME.out and what
# apt and sudo were asked in $work/NAME.log.
run_case() {
  : >"$work/$1.log"
  set +e
  env -i PATH="$2" FAKE_UID="$3" FAKE_MISSING="$4" FAKE_LOG="$work/$1.log" \
    "$fake/bash" "$deps" run >"$work/$1.out" 2>&1
  local status=$?
  set -e
  return $status
}
run_case complete "$fake" 1000 "" || fail "nothing missing: $(cat "$work/complete.out")"
[ ! -s "$work/complete.log" ] || fail "nothing missing, yet: $(cat "$work/complete.log")"
run_case root "$nosudo" 0 "cmake timgm6mb-soundfont" || fail "as root: $(cat "$work/root.out")"
grep -q '^apt-get install .* cmake timgm6mb-soundfont$' "$work/root.log" ||
  fail "as root, apt-get was not asked for just the missing: $(cat "$work/root.log")"
! grep -q '^sudo' "$work/root.log" || fail "as root, sudo was used"
run_case user "$fake" 1000 "cmake" || fail "a user with sudo: $(cat "$work/user.out")"
[ "$(grep -c '^sudo' "$work/user.log")" -eq 2 ] || fail "a user with sudo: $(cat "$work/user.log")"
if run_case nosudo "$nosudo" 1000 "cmake"; then fail "a user without sudo: the script went on"; fi
[ ! -s "$work/nosudo.log" ] || fail "a user without sudo: apt was asked: $(cat "$work/nosudo.log")"
grep -q "as root run: scripts/install-deps.sh run" "$work/nosudo.out" ||
  fail "a user without sudo is not told what to do: $(cat "$work/nosudo.out")"

if [ "$failures" -gt 0 ]; then
  echo "check-deps: $failures failure(s)" >&2
  exit 1
fi
echo "check-deps: all passed"
