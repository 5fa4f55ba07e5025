"""Stand-in models with the input and output shapes of the separation and pitch models.

Their arithmetic is simple enough that the tests know every output value:
- separation_standin.onnx: input "mix" [1, 2, 343980]; output "sources" [1, 6, 2, 343980] where sources 0..4
  are the input times 1..5 and source 5 is the position inside the segment (0, 1, 2, ...) on both channels,
  which makes the blend weights of overlapping segments visible.
- separation_5.onnx and separation_7.onnx: the same with 5 and 7 sources (too small and too large an output).
- separation_heavy.onnx: a 2-to-12 channel convolution over the segment, costly enough per run to stand in for
  the real model's share of the time in benchmarks.
- hybrid_4.onnx and hybrid_6.onnx: inputs "mix" [1, 2, 343980] and "spec" [1, 4, 2048, 336]; outputs "spectra"
  [1, S, 4, 2048, 336], the spectrogram times 1..S-1 for the first S-1 sources and zero for the last, and "audio"
  [1, S, 2, 343980], zero but for the last source, which is the position inside the segment on both channels. So
  the first sources are the input times 1, 2, ... through the spectrogram and its inverse, and the last shows
  how the segments were placed and weighted.
- hybrid_short.onnx: a hybrid model whose spectrogram input has 300 frames instead of 336.
- pitch_standin.onnx: input "input" [1, 43844, 1]; outputs "note" [1, 172, 88] = input[0:15136],
  "onset" [1, 172, 88] = 2 * input[15136:30272], "contour" [1, 172, 264] = input followed by input[0:1564].
- pitch_unnamed.onnx: the same outputs named "x", "y" and "z", which only their sizes tell apart.
- pitch_unknown.onnx: outputs "a", "b" and "c", all three the size of "note": no contour among them.

Usage: make_models.py <output folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SEGMENT = 343980
WINDOW = 43844


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="brovane-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, values, dtype=np.float32):
    return numpy_helper.from_array(np.array(values, dtype=dtype), name)


def separation(path, sources):
    nodes = [
        helper.make_node("Unsqueeze", ["mix", "axis1"], ["mix4"]),
        helper.make_node("Mul", ["mix4", "factors"], ["scaled"]),
        helper.make_node("Range", ["start", "limit", "delta"], ["positions"]),
        helper.make_node("Reshape", ["positions", "pos_shape"], ["positions4"]),
        helper.make_node("Mul", ["mix4", "zero"], ["zeros"]),
        helper.make_node("Add", ["zeros", "positions4"], ["position_source"]),
        helper.make_node("Concat", ["scaled", "position_source"], ["sources"], axis=1),
    ]
    inits = [
        const("axis1", [1], np.int64),
        const("factors", np.arange(1, sources, dtype=np.float32).reshape(1, sources - 1, 1, 1)),
        const("start", 0.0),
        const("limit", float(SEGMENT)),
        const("delta", 1.0),
        const("pos_shape", [1, 1, 1, SEGMENT], np.int64),
        const("zero", 0.0),
    ]
    graph = helper.make_graph(
        nodes, "separation_standin",
        [helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, SEGMENT])],
        [helper.make_tensor_value_info("sources", TensorProto.FLOAT, [1, sources, 2, SEGMENT])],
        inits)
    save(graph, path)


def heavy_separation(path, kernel=1023):
    rng = np.random.default_rng(7)
    weights = (rng.standard_normal((12, 2, kernel)) / kernel).astype(np.float32)
    half = kernel // 2
    nodes = [
        helper.make_node("Conv", ["mix", "weights"], ["planes"], pads=[half, half]),
        helper.make_node("Reshape", ["planes", "out_shape"], ["sources"]),
    ]
    inits = [numpy_helper.from_array(weights, "weights"), const("out_shape", [1, 6, 2, SEGMENT], np.int64)]
    graph = helper.make_graph(
        nodes, "separation_heavy",
        [helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, SEGMENT])],
        [helper.make_tensor_value_info("sources", TensorProto.FLOAT, [1, 6, 2, SEGMENT])],
        inits)
    save(graph, path)


def hybrid(path, sources, frames=336):
    spectrum_factors = np.zeros((1, sources, 1, 1, 1), dtype=np.float32)
    spectrum_factors[0, :sources - 1, 0, 0, 0] = np.arange(1, sources, dtype=np.float32)
    position_factors = np.zeros((1, sources, 1, 1), dtype=np.float32)
    position_factors[0, sources - 1, 0, 0] = 1.0
    nodes = [
        helper.make_node("Unsqueeze", ["spec", "axis1"], ["spec5"]),
        helper.make_node("Mul", ["spec5", "spectrum_factors"], ["spectra"]),
        helper.make_node("Range", ["start", "limit", "delta"], ["positions"]),
        helper.make_node("Reshape", ["positions", "pos_shape"], ["positions4"]),
        helper.make_node("Unsqueeze", ["mix", "axis1"], ["mix4"]),
        helper.make_node("Mul", ["mix4", "zero"], ["zeros"]),
        helper.make_node("Add", ["zeros", "positions4"], ["channel_positions"]),
        helper.make_node("Mul", ["channel_positions", "position_factors"], ["audio"]),
    ]
    inits = [
        const("axis1", [1], np.int64),
        numpy_helper.from_array(spectrum_factors, "spectrum_factors"),
        numpy_helper.from_array(position_factors, "position_factors"),
        const("start", 0.0),
        const("limit", float(SEGMENT)),
        const("delta", 1.0),
        const("pos_shape", [1, 1, 1, SEGMENT], np.int64),
        const("zero", 0.0),
    ]
    graph = helper.make_graph(
        nodes, "hybrid_standin",
        [helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, SEGMENT]),
         helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 4, 2048, frames])],
        [helper.make_tensor_value_info("spectra", TensorProto.FLOAT, [1, sources, 4, 2048, frames]),
         helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, sources, 2, SEGMENT])],
        inits)
    save(graph, path)


def pitch(path, names=("note", "onset", "contour"), contour=True):
    def slice_node(out, start, end):
        return [
            helper.make_node("Slice", ["flat", f"{out}_s", f"{out}_e"], [out]),
        ], [const(f"{out}_s", [start], np.int64), const(f"{out}_e", [end], np.int64)]

    nodes = [helper.make_node("Reshape", ["input", "flat_shape"], ["flat"])]
    inits = [const("flat_shape", [WINDOW], np.int64)]
    for name, start, end in (("note_flat", 0, 15136), ("onset_flat", 15136, 30272), ("tail", 0, 1564)):
        n, i = slice_node(name, start, end)
        nodes += n
        inits += i
    nodes += [
        helper.make_node("Reshape", ["note_flat", "row88"], [names[0]]),
        helper.make_node("Mul", ["onset_flat", "two"], ["onset_scaled"]),
        helper.make_node("Reshape", ["onset_scaled", "row88"], [names[1]]),
    ]
    if contour:
        nodes += [helper.make_node("Concat", ["flat", "tail"], ["contour_flat"], axis=0),
                  helper.make_node("Reshape", ["contour_flat", "row264"], [names[2]])]
    else:
        nodes += [helper.make_node("Reshape", ["note_flat", "row88"], [names[2]])]
    inits += [const("row88", [1, 172, 88], np.int64), const("row264", [1, 172, 264], np.int64), const("two", 2.0)]
    graph = helper.make_graph(
        nodes, "pitch_standin",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, WINDOW, 1])],
        [helper.make_tensor_value_info(names[0], TensorProto.FLOAT, [1, 172, 88]),
         helper.make_tensor_value_info(names[1], TensorProto.FLOAT, [1, 172, 88]),
         helper.make_tensor_value_info(names[2], TensorProto.FLOAT, [1, 172, 264 if contour else 88])],
        inits)
    save(graph, path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    separation(os.path.join(out, "separation_standin.onnx"), 6)
    separation(os.path.join(out, "separation_5.onnx"), 5)
    separation(os.path.join(out, "separation_7.onnx"), 7)
    heavy_separation(os.path.join(out, "separation_heavy.onnx"))
    hybrid(os.path.join(out, "hybrid_4.onnx"), 4)
    hybrid(os.path.join(out, "hybrid_6.onnx"), 6)
    hybrid(os.path.join(out, "hybrid_short.onnx"), 4, frames=300)
    pitch(os.path.join(out, "pitch_standin.onnx"))
    pitch(os.path.join(out, "pitch_unnamed.onnx"), ("x", "y", "z"))
    pitch(os.path.join(out, "pitch_unknown.onnx"), ("a", "b", "c"), contour=False)


if __name__ == "__main__":
    main()
