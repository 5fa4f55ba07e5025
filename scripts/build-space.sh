# Sourced by test.sh and run.sh: room on the disk before a build, and a build that stops on a full disk says so,
# rather than leaving the compiler's "No space left on device" among its output.
# SCRIPT_NAME names the script in the messages; SKIP_HINT says what leaves builds out, where anything does.

free_mb() { df -Pm "$1" | awk 'NR == 2 { print $4 }'; }

# need_build_space <build folder> <GB a fresh build takes>: fails up front when the folder's disk has less room than
# the build still needs (what the folder already holds is mostly kept).
need_build_space() {
  local dir="$1" need_mb=$(( $2 * 1024 )) have_mb
  mkdir -p "$dir"
  have_mb=$(free_mb "$dir")
  need_mb=$(( need_mb - $(du -sm "$dir" | cut -f1) ))
  if [[ "$have_mb" -lt "$need_mb" ]]; then
    echo "$SCRIPT_NAME: not enough free disk space for $dir: $have_mb MB free, about $need_mb MB more needed." >&2
    echo "  free space (df -h $dir)${SKIP_HINT:+, or $SKIP_HINT}" >&2
    exit 1
  fi
}

# build <build folder> <cmake --build arguments...>
build() {
  local dir="$1"
  shift
  if ! cmake --build "$@"; then
    if [[ "$(free_mb "$dir")" -lt 1024 ]]; then
      echo "$SCRIPT_NAME: the build in $dir stopped with the disk nearly full ($(free_mb "$dir") MB free):" \
        "free space (df -h $dir)${SKIP_HINT:+, or $SKIP_HINT}" >&2
    else
      echo "$SCRIPT_NAME: the build in $dir failed: its errors are above" >&2
    fi
    exit 1
  fi
}
