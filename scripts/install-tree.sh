#!/usr/bin/env bash
# `make install` and `make uninstall`: installs the build under PREFIX (inside DESTDIR when set)
# and records everything the install made there, and removes exactly that again: the files,
# the caches that the menus, icons and file types are read from (refreshed by the install), and
# the folders it created. What was there before stays; caches that other programs' files still
# need are refreshed instead of removed.
#   scripts/install-tree.sh install BUILD_DIR PREFIX
#   scripts/install-tree.sh uninstall BUILD_DIR PREFIX
set -euo pipefail

action="${1:?usage: scripts/install-tree.sh install|uninstall BUILD_DIR PREFIX}"
build="${2:?usage: scripts/install-tree.sh install|uninstall BUILD_DIR PREFIX}"
prefix="${3:?usage: scripts/install-tree.sh install|uninstall BUILD_DIR PREFIX}"
destdir="${DESTDIR:-}"
root="$destdir$prefix"
# What the last install made: one path a line. Kept apart from CMake's install_manifest.txt,
# which any other `cmake --install` of the build folder (a scratch one, say) overwrites; a test
# keeps its own (TONWRIT_INSTALL_RECORD).
record="${TONWRIT_INSTALL_RECORD:-$build/installed-files.txt}"

# Every path below the root, sorted.
paths_below() { if [ -e "$1" ]; then find "$1" -mindepth 1 | LC_ALL=C sort; fi; }

install_tree() {
  [ -f "$build/cmake_install.cmake" ] || {
    echo "nothing built in $build: run make first" >&2
    exit 1
  }
  local work made
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  # The root's own folders that do not exist yet are made by the install too.
  made=()
  local up="$root"
  while [ ! -e "$up" ] && [ "$up" != / ] && [ "$up" != . ]; do
    made+=("$up")
    up="$(dirname "$up")"
  done
  paths_below "$root" > "$work/before"
  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"
  paths_below "$root" > "$work/after"
  {
    # An earlier install's record still counts for what it made and is still there.
    if [ -f "$record" ]; then
      while IFS= read -r path; do
        [ ! -e "$path" ] || echo "$path"
      done < "$record"
    fi
    LC_ALL=C comm -13 "$work/before" "$work/after"
    cat "$build/install_manifest.txt"
    echo
    [ ${#made[@]} -eq 0 ] || printf '%s\n' "${made[@]}"
  } | grep -v '^$' | LC_ALL=C sort -u > "$work/record"
  mv "$work/record" "$record"
}

# Refreshes one cache where its folder still serves other programs, or where the cache was there
# before the install (it then lists what is gone).
refresh() {
  local cache="$1" has_content="$2"
  shift 2
  if [ "$has_content" = yes ] || [ -e "$cache" ]; then
    "$@" 2>/dev/null || true
  fi
}

# Whether the folder holds files other than the named caches.
holds_files() {
  local folder="$1"
  shift
  [ -d "$folder" ] || { echo no; return; }
  local not=()
  for name in "$@"; do not+=(! -name "$name"); done
  if [ -n "$(find "$folder" -type f "${not[@]}" -print -quit)" ]; then echo yes; else echo no; fi
}

uninstall_tree() {
  # An install made before the record was kept: its manifest lists the files.
  if [ ! -f "$record" ] && [ -f "$build/install_manifest.txt" ]; then
    cp "$build/install_manifest.txt" "$record"
  fi
  [ -f "$record" ] || {
    echo "nothing installed from $build"
    exit 1
  }
  # Files first (the programs' own and the caches the install made), then the folders, deepest
  # first, where empty.
  while IFS= read -r path; do
    if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then
      rm -fv "$path"
    fi
  done < "$record"
  if [ -z "$destdir" ]; then
    local share="$prefix/share"
    refresh "$share/mime/mime.cache" "$(holds_files "$share/mime/packages")" \
      update-mime-database "$share/mime"
    refresh "$share/applications/mimeinfo.cache" \
      "$(holds_files "$share/applications" mimeinfo.cache)" \
      update-desktop-database -q "$share/applications"
    refresh "$share/icons/hicolor/icon-theme.cache" \
      "$(holds_files "$share/icons/hicolor" icon-theme.cache index.theme)" \
      gtk-update-icon-cache -q -t -f "$share/icons/hicolor"
  fi
  LC_ALL=C sort -r "$record" | while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      rmdir "$path" 2>/dev/null || true
    fi
  done
  rm -f "$record"
}

case "$action" in
  install) install_tree ;;
  uninstall) uninstall_tree ;;
  *)
    echo "usage: scripts/install-tree.sh install|uninstall BUILD_DIR PREFIX" >&2
    exit 2
    ;;
esac
