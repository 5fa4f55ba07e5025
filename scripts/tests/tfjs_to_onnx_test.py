#!/usr/bin/python3
"""The TensorFlow.js-to-ONNX converter on small graph models written here: a graph it converts (its input, output
names and order), and files it must refuse with a message naming what is wrong, writing nothing."""

import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import onnx

ROOT = pathlib.Path(__file__).resolve().parents[2]
CONVERTER = ROOT / "scripts" / "tfjs_to_onnx.py"


def const(name, dtype="DT_INT32"):
    return {"name": name, "op": "Const", "attr": {"dtype": {"type": dtype}, "value": {"tensor": {"dtype": dtype}}}}


def node(name, op, inputs, **attr):
    return {"name": name, "op": op, "input": inputs, "attr": attr}


def graph_model(nodes, weights, outputs):
    """model.json text and the shard bytes: weights is a list of (name, numpy array)."""
    manifest = [{"name": n, "shape": list(a.shape), "dtype": "int32" if a.dtype == np.int32 else "float32"}
                for n, a in weights]
    shard = b"".join(a.tobytes() for _, a in weights)
    model = {
        "format": "graph-model",
        "generatedBy": "test",
        "convertedBy": "test",
        "signature": {
            "inputs": {"x": {"name": "x:0", "dtype": "DT_FLOAT",
                             "tensorShape": {"dim": [{"size": "-1"}, {"size": "6"}, {"size": "1"}]}}},
            "outputs": {key: {"name": f"{tensor}:0", "dtype": "DT_FLOAT",
                              "tensorShape": {"dim": [{"size": "-1"}, {"size": "4"}]}}
                        for key, tensor in outputs},
        },
        "modelTopology": {"node": nodes},
        "weightsManifest": [{"paths": ["group1-shard1of1.bin"], "weights": manifest}],
    }
    return json.dumps(model), shard


def two_outputs():
    """x [-1, 6, 1] -> the middle four samples of each row, through a sigmoid (onset) and as they are (note)."""
    nodes = [
        node("x", "Placeholder", [], shape={"shape": {"dim": [{"size": "-1"}, {"size": "6"}, {"size": "1"}]}}),
        const("begin"), const("end"), const("strides"),
        node("sm/model_1/onset/slice", "StridedSlice", ["x", "begin", "end", "strides"],
             begin_mask={"i": "1"}, end_mask={"i": "1"}, shrink_axis_mask={"i": "4"}),
        node("sm/model_1/onset/sig", "Sigmoid", ["sm/model_1/onset/slice"]),
        node("Identity", "Identity", ["sm/model_1/onset/sig"]),
        node("Identity_1", "Identity", ["sm/model_1/onset/slice"]),
    ]
    weights = [("begin", np.array([0, 1, 0], np.int32)), ("end", np.array([0, 5, 1], np.int32)),
               ("strides", np.array([1, 1, 1], np.int32))]
    return nodes, weights


class Converter(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tfjs-onnx-"))
        self.out = self.dir / "out.onnx"

    def tearDown(self):
        shutil.rmtree(self.dir)

    def convert(self, nodes, weights, outputs, cut=0):
        text, shard = graph_model(nodes, weights, outputs)
        (self.dir / "model.json").write_text(text)
        (self.dir / "group1-shard1of1.bin").write_bytes(shard[:len(shard) - cut])
        done = subprocess.run(["/usr/bin/python3", str(CONVERTER), str(self.dir / "model.json"), str(self.out)],
                              capture_output=True, text=True)
        return done.returncode, done.stderr

    def test_a_graph_it_converts(self):
        nodes, weights = two_outputs()
        nodes.insert(-1, node("sm/model_1/note/id", "Identity", ["sm/model_1/onset/slice"]))
        nodes[-1]["input"] = ["sm/model_1/note/id"]
        code, err = self.convert(nodes, weights, [("contour", "Identity"), ("Identity_1:0", "Identity_1")])
        self.assertEqual(code, 0, err)
        model = onnx.load(str(self.out))
        onnx.checker.check_model(model)
        # The layer names the output, and "note" comes before "onset" whatever the signature's order.
        self.assertEqual([o.name for o in model.graph.output], ["note", "onset"])
        self.assertEqual(model.graph.input[0].name, "input")
        dims = model.graph.input[0].type.tensor_type.shape.dim
        self.assertEqual([d.dim_param or d.dim_value for d in dims], ["batch", 6, 1])

    def test_files_it_refuses(self):
        nodes, weights = two_outputs()
        outputs = [("onset", "Identity")]
        unknown = [dict(n) for n in nodes]
        unknown[5] = node("sm/model_1/onset/sig", "FancyOp", ["sm/model_1/onset/slice"])
        symmetric = nodes + [const("pads"),
                             node("mirror", "MirrorPad", ["x", "pads"], mode={"s": "U1lNTUVUUklD"})]
        cycle = [dict(n) for n in nodes]
        cycle[4] = node("sm/model_1/onset/slice", "StridedSlice", ["Identity", "begin", "end", "strides"])
        cases = [
            ("cut weights", nodes, weights, outputs, 4, "end inside weight strides"),
            ("an unknown operation", unknown, weights, outputs, 0, "operation FancyOp is not supported"),
            ("a mirror pad of another mode", symmetric, weights + [("pads", np.zeros((3, 2), np.int32))],
             outputs, 0, "mirror pad mode SYMMETRIC"),
            ("an output no node makes", nodes, weights, [("onset", "Nowhere")], 0, "Nowhere"),
            ("a cycle", cycle, weights, outputs, 0, "cycle"),
        ]
        for what, case_nodes, case_weights, case_outputs, cut, message in cases:
            with self.subTest(what):
                code, err = self.convert(case_nodes, case_weights, case_outputs, cut)
                self.assertEqual(code, 1, what)
                self.assertIn(message, err)
                self.assertFalse(self.out.exists(), "a refused model leaves no file")
                self.assertFalse(pathlib.Path(str(self.out) + ".partial").exists())

    def test_a_missing_shard_and_another_format(self):
        nodes, weights = two_outputs()
        self.convert(nodes, weights, [("onset", "Identity")])
        self.out.unlink()
        (self.dir / "group1-shard1of1.bin").unlink()
        done = subprocess.run(["/usr/bin/python3", str(CONVERTER), str(self.dir / "model.json"), str(self.out)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("group1-shard1of1.bin is missing", done.stderr)
        (self.dir / "layers.json").write_text(json.dumps({"format": "layers-model"}))
        done = subprocess.run(["/usr/bin/python3", str(CONVERTER), str(self.dir / "layers.json"), str(self.out)],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("not a TensorFlow.js graph model", done.stderr)
        self.assertFalse(self.out.exists())


if __name__ == "__main__":
    unittest.main()
