#!/bin/sh
# check_pitch_conversion.sh <source dir> <models dir> <node_modules dir> <scratch dir>
# Converts the cached TensorFlow.js pitch model with the converter of this source tree and compares the three outputs
# of the result with TensorFlow.js's own on the same audio. Exit 77 (skipped) when the model or the peers are not
# installed, so a machine without them says so rather than passing.
set -eu
source_dir="$1" models="$2" modules="$3" scratch="$4"
if [ ! -f "$models/basic-pitch-tfjs/model.json" ]; then
  echo "SKIPPED: the TensorFlow.js pitch model is not installed ($models/basic-pitch-tfjs/model.json is missing):" \
       "run scripts/install-deps.sh"
  exit 77
fi
if [ ! -d "$modules/@tensorflow/tfjs" ] || [ ! -d "$modules/onnxruntime-node" ]; then
  echo "SKIPPED: the Node peers are not installed in $modules: run scripts/install-deps.sh"
  exit 77
fi
mkdir -p "$scratch"
/usr/bin/python3 "$source_dir/scripts/tfjs_to_onnx.py" "$models/basic-pitch-tfjs/model.json" "$scratch/converted.onnx"
exec node "$source_dir/testing/peers/pitch_model_outputs.cjs" "$modules" "$models/basic-pitch-tfjs/model.json" \
  "$scratch/converted.onnx" 1e-4
