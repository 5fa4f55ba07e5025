#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments are passed on to the program.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT_DIR"
"$ROOT_DIR/scripts/ensure-deps.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT_DIR/build}"
SCRIPT_NAME=run.sh
source "$ROOT_DIR/scripts/build-space.sh"
# The program and its libraries, without the tests: a few GB at the most (an estimate).
need_build_space "$BUILD_DIR" 2
JOBS="${JOBS:-$(nproc)}"
# The same configuration as scripts/test.sh's build/: one after the other, the second builds only what is left.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DBROVANE_STEMS=ON -DBROVANE_CORE_ONLY=OFF \
      -DBROVANE_SANITIZE=OFF >/dev/null
build "$BUILD_DIR" "$BUILD_DIR" -j "$JOBS" --target brovane app

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  # The self-test needs no display; the window does.
  if [[ " $* " != *" --selftest "* ]]; then
    cat >&2 <<MSG
There is no display. Run the program under a virtual X server:
    xvfb-run -a -s "-screen 0 1920x1080x24" scripts/run.sh $*
or without any window system (nothing is shown, useful for checks):
    QT_QPA_PLATFORM=offscreen scripts/run.sh $*
MSG
    exit 1
  fi
fi
exec "$BUILD_DIR/bin/brovane" "$@"
