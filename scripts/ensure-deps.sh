#!/usr/bin/env bash
# Runs install-deps.sh only when something it installs is missing, so repeated runs cost nothing.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS_DIR="${DEPS_DIR:-$ROOT_DIR/.deps}"
missing=0
command -v cmake >/dev/null && command -v ninja >/dev/null && command -v g++ >/dev/null || missing=1
# The package list of install-deps.sh is the one source of truth: ask dpkg for every entry.
pkgs=$(sed -n '/^APT_PACKAGES=(/,/^)/p' "$ROOT_DIR/scripts/install-deps.sh" | grep -v '^\s*#' \
       | sed -e 's/APT_PACKAGES=(//' -e 's/)//' | tr -s ' \n' '\n' | grep -v '^$' || true)
if [[ $missing -eq 0 ]]; then
  status=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $pkgs 2>/dev/null || true)
  for p in $pkgs; do
    grep -q "^$p installed$" <<<"$status" || { missing=1; break; }
  done
fi
[[ -f "$DEPS_DIR/onnxruntime/STAMP" && -f "$DEPS_DIR/onnxruntime/lib/libonnxruntime.so.1" ]] || missing=1
if [[ $missing -eq 1 ]]; then
  echo "== installing missing dependencies"
  if [[ $(id -u) -eq 0 ]]; then
    "$ROOT_DIR/scripts/install-deps.sh"
  else
    sudo --preserve-env=DEPS_DIR "$ROOT_DIR/scripts/install-deps.sh"
  fi
fi
