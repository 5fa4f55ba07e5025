#!/usr/bin/env bash
# Installs what is missing, checks the source format, builds everything and runs every test:
#   1. the full build (optimised, no debug info) and all its tests, with a JACK dummy server for audio and MIDI tests;
#   2. a sanitizer build (ASan + UBSan) of the Qt-free libraries, running the core tests;
#   3. the libFuzzer targets built (not run) with the system clang, so a construct that compiler refuses is seen.
# Fails on any failing test, and when a build defines no tests at all.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT_DIR"
"$ROOT_DIR/scripts/ensure-deps.sh"

JOBS="${JOBS:-$(nproc)}"
BUILD_DIR="${BUILD_DIR:-$ROOT_DIR/build}"
ASAN_DIR="${ASAN_DIR:-$ROOT_DIR/build-asan}"
FUZZ_DIR="${FUZZ_DIR:-$ROOT_DIR/build-fuzz}"

# A JACK server of this run's own, so that the tests labelled native can open real audio and MIDI ports. It runs
# for those tests only: the others play on the test mode's null output, as on a machine without a server. Fifteen
# test programs at once opening and closing clients on one server would also meet the JACK library's fault where
# closing a client while another client comes or goes leaves the library's lock taken for ever (its notice thread
# is cancelled holding it), and the next open or close in that process hangs.
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="brovane-test-$$"
jack_log="$(mktemp)"
JACKD_PID=""
stop_jack() {
  if [[ -n "$JACKD_PID" ]]; then
    kill "$JACKD_PID" 2>/dev/null || true
    wait "$JACKD_PID" 2>/dev/null || true
    JACKD_PID=""
  fi
}
start_jack() {
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 -C 2 -P 2 >"$jack_log" 2>&1 &
  JACKD_PID=$!
  jack_wait -w -t 10 >/dev/null 2>&1 || { echo "JACK dummy server did not start:"; cat "$jack_log"; exit 1; }
}
trap 'stop_jack; rm -f "$jack_log"' EXIT

# Room each build needs, from what they took here with their tests run: build/ about 1.2 GB, build-asan/ about 13 GB
# (its test programs carry the sanitizers), build-fuzz/ under 1 GB.
SCRIPT_NAME=test.sh
SKIP_HINT="leave builds out (BROVANE_SKIP_ASAN=1, BROVANE_SKIP_FUZZ=1)"
source "$ROOT_DIR/scripts/build-space.sh"

run_ctest() {
  local dir="$1"; shift
  local count
  count=$(ctest --test-dir "$dir" -N "$@" | sed -n 's/^Total Tests: //p')
  if [[ -z "$count" || "$count" -eq 0 ]]; then
    echo "no tests found in $dir" >&2
    exit 1
  fi
  ctest --test-dir "$dir" --output-on-failure -j "${CTEST_JOBS:-$JOBS}" --timeout 600 "$@"
}

echo "== source format (.clang-format)"
# Every C++ file of the repository as clang-format writes it; `clang-format -i <file>` mends one that is not.
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git -C "$ROOT_DIR" ls-files -z '*.cpp' '*.h' '*.hpp' '*.cc' 2>/dev/null || true)
if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "not formatted with .clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi

echo "== layers (cmake/layers.txt)"
# Every include runs down the layer order and chunk ids live in app/formats; the check is proved on scratch trees.
python3 "$ROOT_DIR/scripts/check-layers.py" "$ROOT_DIR"
python3 "$ROOT_DIR/scripts/tests/check_layers_test.py"

echo "== install list (scripts/install-deps.sh)"
# Every command the scripts and the tests run comes from a package the install script installs; the check is proved
# on made-up lists.
python3 "$ROOT_DIR/scripts/check-install-list.py"
python3 "$ROOT_DIR/scripts/tests/check_install_list_test.py"

echo "== build ($BUILD_DIR)"
need_build_space "$BUILD_DIR" 2
# Optimised without debug info: with it, the test executables (each links its libraries statically) fill
# tens of gigabytes. A build for debugging is made by hand, outside this script.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DBROVANE_STEMS=ON -DBROVANE_CORE_ONLY=OFF \
      -DBROVANE_SANITIZE=OFF >/dev/null
build "$BUILD_DIR" "$BUILD_DIR" -j "$JOBS"
echo "== tests"
run_ctest "$BUILD_DIR" -LE native
# The tests on the JACK server and the engine library follow the server's clock: a machine loaded by a full run of
# parallel tests makes the dummy server miss cycles, so they run two at a time (most of their time is the server's
# clock: four at a time finished hardly sooner and missed more cycles).
echo "== tests on the JACK server and the engine library"
start_jack
CTEST_JOBS="${NATIVE_JOBS:-2}" run_ctest "$BUILD_DIR" -L native
stop_jack

if [[ "${BROVANE_SKIP_ASAN:-0}" != 1 ]]; then
  echo "== sanitizer build ($ASAN_DIR)"
  need_build_space "$ASAN_DIR" 13
  # Line tables only: enough for the sanitizers' reports to name file and line, at a fraction of the disk.
  cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
        -DCMAKE_C_FLAGS_DEBUG="-g1" -DBROVANE_SANITIZE=ON -DBROVANE_CORE_ONLY=ON -DBROVANE_BENCH=OFF >/dev/null
  build "$ASAN_DIR" "$ASAN_DIR" -j "$JOBS"
  echo "== core tests under sanitizers"
  # Leaks of the system's font library (its caches live as long as the process) are not ours.
  LSAN_OPTIONS="suppressions=$ROOT_DIR/testing/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" run_ctest "$ASAN_DIR" -L core
fi
if [[ "${BROVANE_SKIP_FUZZ:-0}" != 1 ]]; then
  echo "== fuzz targets with the system clang ($FUZZ_DIR, built only)"
  need_build_space "$FUZZ_DIR" 1
  # Only the fuzz entries and the libraries they link, unoptimised and without debug info: a compile check, kept cheap.
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DCMAKE_C_FLAGS_DEBUG="-O0 -g0" \
        -DBROVANE_FUZZ=ON -DBROVANE_CORE_ONLY=ON -DBROVANE_BENCH=OFF -DBROVANE_STEMS=OFF -DBROVANE_WERROR=OFF \
        "${launcher[@]}" >/dev/null
  build "$FUZZ_DIR" "$FUZZ_DIR" -j "$JOBS" --target fuzz_targets
fi
echo "== all tests passed"
