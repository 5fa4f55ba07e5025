#!/bin/sh
# A second host's view of the bundle: Ardour's VST 3 scanner loads it in a process of its own and writes what it
# found into its cache: the instrument's name and category (the arguments after the bundle), no audio input, a stereo
# output and one MIDI input. Exit 77 (skipped) when the scanner is not installed.
bundle="$1"
name="$2"
category="$3"
scanner=$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -n 1)
[ -x "$scanner" ] || exit 77
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/library" "$scratch/cache"
BROVANE_SYNTH_LIBRARY="$scratch/library" BROVANE_SYNTH_PRESETS="$scratch/presets" XDG_CACHE_HOME="$scratch/cache" \
  LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -f -q "$bundle" || { echo "the scanner failed"; exit 1; }
cache=$(find "$scratch/cache" -name '*.v3i' | head -n 1)
[ -n "$cache" ] || { echo "no cache file"; exit 1; }
cat "$cache"
for expected in "name=\"$name\"" 'vendor="Brovane"' "category=\"$category\"" 'n_inputs="0"' \
  'n_outputs="2"' 'n_midi_inputs="1"'; do
  grep -qF "$expected" "$cache" || { echo "missing: $expected"; exit 1; }
done
