#!/usr/bin/python3
"""tfjs_to_onnx.py: turns a TensorFlow.js graph model (model.json + its weight shards) into an ONNX model.

    /usr/bin/python3 scripts/tfjs_to_onnx.py <model.json> <out.onnx> [--input-name input]

The graph in model.json is a TensorFlow GraphDef written as JSON; each of its operations is written as the ONNX
operations that compute the same thing. TensorFlow's convolutions work on NHWC tensors and ONNX's on NCHW ones: each
convolution is wrapped in two transposes (ONNX Runtime's optimiser merges the pairs that cancel) and its filter is
rearranged here, once. Integer tensors (shapes, indices) become int64, the only integer type ONNX's shape operations
take. An operation or attribute this converter does not know stops it with a message naming the node: a graph is
never written half converted.

Outputs are named after the layer that makes them (for the pitch model: note, onset, contour) and keep the
signature's order by those names where the names are known, else the order of the signature.
Needs Debian's python3-onnx (and python3-numpy, which it depends on).
"""

import argparse
import base64
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
INT64_MAX = np.iinfo(np.int64).max
INT64_MIN = np.iinfo(np.int64).min
# Outputs whose layer name is one of these come first, in this order: the order the program's callers expect.
PREFERRED_OUTPUT_ORDER = ["note", "onset", "contour"]

DTYPES = {
    "float32": np.float32,
    "int32": np.int32,
    "DT_FLOAT": np.float32,
    "DT_INT32": np.int32,
}


class ConversionError(Exception):
    pass


def fail(message):
    raise ConversionError(message)


def load_weights(model_dir, manifest):
    """name -> numpy array, from the shards in the order the manifest lists them."""
    weights = {}
    for group in manifest:
        data = b""
        for path in group["paths"]:
            shard = os.path.join(model_dir, path)
            if not os.path.isfile(shard):
                fail(f"the weight file {shard} is missing")
            with open(shard, "rb") as f:
                data += f.read()
        offset = 0
        for entry in group["weights"]:
            if "quantization" in entry:
                fail(f"weight {entry['name']}: quantised weights are not supported")
            dtype = DTYPES.get(entry["dtype"])
            if dtype is None:
                fail(f"weight {entry['name']}: type {entry['dtype']} is not supported")
            shape = [int(d) for d in entry["shape"]]
            count = int(np.prod(shape)) if shape else 1
            size = count * np.dtype(dtype).itemsize
            if offset + size > len(data):
                fail(f"the weight files end inside weight {entry['name']} (cut or of another model)")
            weights[entry["name"]] = np.frombuffer(data, dtype=dtype, count=count, offset=offset).reshape(shape).copy()
            offset += size
        if offset != len(data):
            fail(f"the weight files hold {len(data) - offset} bytes more than the manifest lists")
    return weights


def attr_int(node, key, default=0):
    value = node.get("attr", {}).get(key)
    return int(value["i"]) if value is not None and "i" in value else default


def attr_ints(node, key):
    value = node.get("attr", {}).get(key)
    if value is None:
        return None
    return [int(i) for i in value.get("list", {}).get("i", [])]


def attr_str(node, key, default=None):
    value = node.get("attr", {}).get(key)
    if value is None or "s" not in value:
        return default
    return base64.b64decode(value["s"]).decode()


def attr_strs(node, key):
    value = node.get("attr", {}).get(key)
    if value is None:
        return []
    return [base64.b64decode(s).decode() for s in value.get("list", {}).get("s", [])]


def attr_bool(node, key, default=False):
    value = node.get("attr", {}).get(key)
    return bool(value["b"]) if value is not None and "b" in value else default


class Converter:
    def __init__(self, model, model_dir, input_name):
        topology = model["modelTopology"]
        self.nodes = topology["node"]
        self.by_name = {n["name"]: n for n in self.nodes}
        self.weights = load_weights(model_dir, model.get("weightsManifest", []))
        self.signature = model.get("signature", {})
        self.input_name = input_name
        self.onnx_nodes = []
        self.initializers = {}
        self.names = {}  # TF tensor name -> ONNX tensor name
        self.counter = 0

    # -- helpers ---------------------------------------------------------------------------------------------------
    def fresh(self, base):
        self.counter += 1
        return f"{base}__{self.counter}"

    def const_value(self, tensor, node):
        """The value of a constant input (a Const node), for inputs that ONNX takes as attributes or int64."""
        name = tensor.split(":")[0].lstrip("^")
        source = self.by_name.get(name)
        if source is None or source["op"] != "Const":
            fail(f"node {node['name']} ({node['op']}): input {tensor} must be a constant")
        if name in self.weights:
            return self.weights[name]
        inline = source.get("attr", {}).get("value", {}).get("tensor", {})
        fail(f"constant {name} has no value in the weight files ({json.dumps(inline)[:120]})")

    def add_initializer(self, name, array):
        if name not in self.initializers:
            self.initializers[name] = numpy_helper.from_array(array, name)
        return name

    def int64_const(self, values, base="i64"):
        name = self.fresh(base)
        return self.add_initializer(name, np.asarray(values, dtype=np.int64))

    def float_const(self, value, base="f32"):
        name = self.fresh(base)
        return self.add_initializer(name, np.asarray(value, dtype=np.float32))

    def tensor(self, tf_name):
        """The ONNX name of a TF data input; a constant becomes an initializer when first used as data."""
        name = tf_name.lstrip("^")
        base, _, index = name.partition(":")
        if index not in ("", "0"):
            fail(f"input {tf_name}: only the first output of a node is supported")
        if base in self.names:
            return self.names[base]
        source = self.by_name.get(base)
        if source is not None and source["op"] == "Const":
            value = self.weights.get(base)
            if value is None:
                fail(f"constant {base} has no value in the weight files")
            if value.dtype == np.int32:
                value = value.astype(np.int64)
            self.names[base] = self.add_initializer(base, value)
            return self.names[base]
        fail(f"input {tf_name} is used before the node that makes it")

    def emit(self, op, inputs, outputs=None, **attrs):
        outputs = outputs or [self.fresh(op)]
        self.onnx_nodes.append(helper.make_node(op, inputs, outputs, **attrs))
        return outputs[0]

    def data_inputs(self, node):
        return [i for i in node.get("input", []) if not i.startswith("^")]

    # -- operations ------------------------------------------------------------------------------------------------
    def convert_node(self, node):
        op = node["op"]
        name = node["name"]
        inputs = self.data_inputs(node)
        handler = getattr(self, "op_" + op.lstrip("_"), None)
        if handler is None:
            fail(f"node {name}: operation {op} is not supported by this converter")
        made = handler(node, inputs, name)
        if made is not None:
            self.names[name] = made

    def op_Placeholder(self, node, inputs, name):
        return self.input_name

    def op_Identity(self, node, inputs, name):
        return self.emit("Identity", [self.tensor(inputs[0])], [name])

    def op_Shape(self, node, inputs, name):
        return self.emit("Shape", [self.tensor(inputs[0])], [name])

    def unary(onnx_op):
        def handler(self, node, inputs, name):
            return self.emit(onnx_op, [self.tensor(inputs[0])], [name])
        return handler

    op_Neg = unary("Neg")
    op_Sigmoid = unary("Sigmoid")
    op_Log = unary("Log")
    op_Sqrt = unary("Sqrt")
    op_Relu = unary("Relu")

    def op_Square(self, node, inputs, name):
        x = self.tensor(inputs[0])
        return self.emit("Mul", [x, x], [name])

    def binary(onnx_op):
        def handler(self, node, inputs, name):
            return self.emit(onnx_op, [self.tensor(inputs[0]), self.tensor(inputs[1])], [name])
        return handler

    op_Mul = binary("Mul")
    op_Add = binary("Add")
    op_AddV2 = binary("Add")
    op_Sub = binary("Sub")
    op_RealDiv = binary("Div")

    def op_DivNoNan(self, node, inputs, name):
        # x / y, and 0 where y is 0.
        x = self.tensor(inputs[0])
        y = self.tensor(inputs[1])
        zero = self.float_const(0.0, "zero")
        is_zero = self.emit("Equal", [y, zero])
        one = self.float_const(1.0, "one")
        safe = self.emit("Where", [is_zero, one, y])
        quotient = self.emit("Div", [x, safe])
        return self.emit("Where", [is_zero, zero, quotient], [name])

    def reduction(onnx_op, axes_as_input):
        def handler(self, node, inputs, name):
            axes = np.atleast_1d(self.const_value(inputs[1], node)).astype(np.int64)
            keep = 1 if attr_bool(node, "keep_dims") else 0
            x = self.tensor(inputs[0])
            if axes_as_input:
                return self.emit(onnx_op, [x, self.int64_const(axes, "axes")], [name], keepdims=keep)
            return self.emit(onnx_op, [x], [name], axes=[int(a) for a in axes], keepdims=keep)
        return handler

    op_Sum = reduction("ReduceSum", True)
    op_Min = reduction("ReduceMin", False)
    op_Max = reduction("ReduceMax", False)
    op_Mean = reduction("ReduceMean", False)

    def op_Transpose(self, node, inputs, name):
        perm = [int(p) for p in self.const_value(inputs[1], node)]
        return self.emit("Transpose", [self.tensor(inputs[0])], [name], perm=perm)

    def op_ExpandDims(self, node, inputs, name):
        axis = int(np.asarray(self.const_value(inputs[1], node)).reshape(-1)[0])
        return self.emit("Unsqueeze", [self.tensor(inputs[0]), self.int64_const([axis], "axes")], [name])

    def op_Squeeze(self, node, inputs, name):
        axes = attr_ints(node, "squeeze_dims") or []
        if not axes:
            return self.emit("Squeeze", [self.tensor(inputs[0])], [name])
        return self.emit("Squeeze", [self.tensor(inputs[0]), self.int64_const(axes, "axes")], [name])

    def op_Reshape(self, node, inputs, name):
        source = self.by_name.get(inputs[1].split(":")[0])
        if source is not None and source["op"] == "Const":
            shape = np.asarray(self.const_value(inputs[1], node)).reshape(-1)
            if (shape == 0).any():
                fail(f"node {name}: a reshape to a zero-sized dimension is not supported")
        return self.emit("Reshape", [self.tensor(inputs[0]), self.tensor(inputs[1])], [name])

    def op_ConcatV2(self, node, inputs, name):
        axis = int(np.asarray(self.const_value(inputs[-1], node)).reshape(-1)[0])
        return self.emit("Concat", [self.tensor(i) for i in inputs[:-1]], [name], axis=axis)

    def op_Pack(self, node, inputs, name):
        axis = attr_int(node, "axis")
        axes = self.int64_const([axis], "axes")
        pieces = [self.emit("Unsqueeze", [self.tensor(i), axes]) for i in inputs]
        return self.emit("Concat", pieces, [name], axis=axis)

    def pads_of(self, node, tensor):
        paddings = np.asarray(self.const_value(tensor, node), dtype=np.int64)
        if paddings.ndim != 2 or paddings.shape[1] != 2:
            fail(f"node {node['name']}: paddings of shape {list(paddings.shape)}, expected [rank, 2]")
        return self.int64_const(np.concatenate([paddings[:, 0], paddings[:, 1]]), "pads")

    def op_Pad(self, node, inputs, name):
        if len(inputs) > 2:
            fail(f"node {name}: a pad with a fill value other than zero is not supported")
        return self.emit("Pad", [self.tensor(inputs[0]), self.pads_of(node, inputs[1])], [name], mode="constant")

    def op_MirrorPad(self, node, inputs, name):
        mode = attr_str(node, "mode", "REFLECT")
        if mode != "REFLECT":
            # ONNX's modes are constant, reflect and edge: SYMMETRIC (the edge sample repeated) has no equal.
            fail(f"node {name}: mirror pad mode {mode} is not supported")
        return self.emit("Pad", [self.tensor(inputs[0]), self.pads_of(node, inputs[1])], [name], mode="reflect")

    def op_StridedSlice(self, node, inputs, name):
        begin = np.asarray(self.const_value(inputs[1], node), dtype=np.int64).reshape(-1)
        end = np.asarray(self.const_value(inputs[2], node), dtype=np.int64).reshape(-1)
        strides = np.asarray(self.const_value(inputs[3], node), dtype=np.int64).reshape(-1)
        begin_mask = attr_int(node, "begin_mask")
        end_mask = attr_int(node, "end_mask")
        shrink_mask = attr_int(node, "shrink_axis_mask")
        new_axis_mask = attr_int(node, "new_axis_mask")
        if attr_int(node, "ellipsis_mask"):
            fail(f"node {name}: strided slices with an ellipsis are not supported")
        if not (len(begin) == len(end) == len(strides)):
            fail(f"node {name}: begin, end and strides differ in length")
        starts, ends, axes, steps, shrink_axes, new_axes = [], [], [], [], [], []
        axis = 0
        out_position = 0
        for i in range(len(begin)):
            bit = 1 << i
            if new_axis_mask & bit:
                new_axes.append(out_position)
                out_position += 1
                continue
            step = int(strides[i])
            if step == 0:
                fail(f"node {name}: a stride of zero")
            if shrink_mask & bit:
                b = int(begin[i])
                starts.append(b)
                ends.append(INT64_MAX if b == -1 else b + 1)
                steps.append(1)
                axes.append(axis)
                shrink_axes.append(axis)
            else:
                if begin_mask & bit:
                    b = 0 if step > 0 else INT64_MAX
                else:
                    b = int(begin[i])
                if end_mask & bit:
                    e = INT64_MAX if step > 0 else INT64_MIN
                else:
                    e = int(end[i])
                starts.append(b)
                ends.append(e)
                steps.append(step)
                axes.append(axis)
                out_position += 1
            axis += 1
        x = self.tensor(inputs[0])
        final = [name] if not shrink_axes and not new_axes else None
        out = self.emit("Slice", [x, self.int64_const(starts, "starts"), self.int64_const(ends, "ends"),
                                  self.int64_const(axes, "axes"), self.int64_const(steps, "steps")], final)
        if shrink_axes:
            final = [name] if not new_axes else None
            out = self.emit("Squeeze", [out, self.int64_const(shrink_axes, "axes")], final)
        if new_axes:
            out = self.emit("Unsqueeze", [out, self.int64_const(new_axes, "axes")], [name])
        return out

    def conv(self, node, inputs, name, bias=None, relu=False):
        if attr_str(node, "data_format", "NHWC") != "NHWC":
            fail(f"node {name}: only NHWC convolutions are supported")
        strides = attr_ints(node, "strides") or [1, 1, 1, 1]
        dilations = attr_ints(node, "dilations") or [1, 1, 1, 1]
        if strides[0] != 1 or strides[3] != 1 or dilations[0] != 1 or dilations[3] != 1:
            fail(f"node {name}: strides or dilations over the batch or the channels")
        padding = attr_str(node, "padding", "VALID")
        filters = np.asarray(self.const_value(inputs[1], node), dtype=np.float32)
        if filters.ndim != 4:
            fail(f"node {name}: a filter of rank {filters.ndim}, expected 4 (height, width, in, out)")
        weight = self.add_initializer(self.fresh(name + "/weight"), np.ascontiguousarray(filters.transpose(3, 2, 0, 1)))
        attrs = {"strides": strides[1:3], "dilations": dilations[1:3], "kernel_shape": list(filters.shape[:2])}
        if padding == "SAME":
            attrs["auto_pad"] = "SAME_UPPER"  # TensorFlow puts the odd padding sample at the end, as SAME_UPPER
        elif padding == "VALID":
            attrs["pads"] = [0, 0, 0, 0]
        elif padding == "EXPLICIT":
            explicit = attr_ints(node, "explicit_paddings")
            attrs["pads"] = [explicit[2], explicit[4], explicit[3], explicit[5]]
        else:
            fail(f"node {name}: padding {padding} is not supported")
        conv_inputs = [self.emit("Transpose", [self.tensor(inputs[0])], perm=[0, 3, 1, 2]), weight]
        if bias is not None:
            conv_inputs.append(self.add_initializer(self.fresh(name + "/bias"),
                                                    np.asarray(bias, dtype=np.float32).reshape(-1)))
        out = self.emit("Conv", conv_inputs, **attrs)
        if relu:
            out = self.emit("Relu", [out])
        return self.emit("Transpose", [out], [name], perm=[0, 2, 3, 1])

    def op_Conv2D(self, node, inputs, name):
        return self.conv(node, inputs, name)

    def op_FusedConv2D(self, node, inputs, name):
        fused = attr_strs(node, "fused_ops")
        if fused not in (["BiasAdd"], ["BiasAdd", "Relu"]):
            fail(f"node {name}: fused operations {fused} are not supported")
        if attr_int(node, "num_args") != 1 or len(inputs) != 3:
            fail(f"node {name}: a fused convolution with {len(inputs) - 2} extra arguments, expected one bias")
        bias = self.const_value(inputs[2], node)
        return self.conv(node, inputs[:2], name, bias=bias, relu=fused[-1] == "Relu")

    def op_Const(self, node, inputs, name):
        return None  # made an initializer when used

    # -- the whole graph -------------------------------------------------------------------------------------------
    def convert(self):
        placeholders = [n for n in self.nodes if n["op"] == "Placeholder"]
        if len(placeholders) != 1:
            fail(f"the graph has {len(placeholders)} inputs, this converter takes one")
        placeholder = placeholders[0]
        dims = [int(d.get("size", -1)) for d in
                placeholder.get("attr", {}).get("shape", {}).get("shape", {}).get("dim", [])]
        for node in self.topological_order():
            self.convert_node(node)

        outputs = []
        for key, entry in self.signature.get("outputs", {}).items():
            tensor = entry["name"].split(":")[0]
            if tensor not in self.names or self.by_name[tensor]["op"] == "Const":
                fail(f"the signature's output {entry['name']} is not made by the graph")
            outputs.append((self.output_name(tensor, key), tensor, entry))
        if not outputs:
            fail("the model's signature lists no outputs")
        order = {n: i for i, n in enumerate(PREFERRED_OUTPUT_ORDER)}
        outputs.sort(key=lambda o: order.get(o[0], len(order)))
        infos = []
        for out_name, tensor, entry in outputs:
            self.emit("Identity", [self.names[tensor]], [out_name])
            shape = [int(d.get("size", -1)) for d in entry.get("tensorShape", {}).get("dim", [])]
            infos.append(helper.make_tensor_value_info(
                out_name, TensorProto.FLOAT, ["batch" if d < 0 else d for d in shape]))
        graph_input = helper.make_tensor_value_info(self.input_name, TensorProto.FLOAT,
                                                    ["batch" if d < 0 else d for d in dims])
        graph = helper.make_graph(self.onnx_nodes, "converted", [graph_input], infos,
                                  list(self.initializers.values()))
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="brovane tfjs_to_onnx")
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model

    def output_name(self, tensor, key):
        # Identity <- <prefix>/model_1/<layer>/...: the layer names the output.
        node = self.by_name[tensor]
        source = self.data_inputs(node)[0] if node["op"] == "Identity" and node.get("input") else tensor
        parts = source.split("/")
        for i, part in enumerate(parts):
            if part.startswith("model") and i + 1 < len(parts):
                return parts[i + 1]
        return key.split(":")[0]

    def topological_order(self):
        order, state = [], {}
        for root in self.nodes:
            if root["name"] in state:
                continue
            stack = [(root, False)]
            while stack:
                node, done = stack.pop()
                name = node["name"]
                if done:
                    state[name] = 2
                    order.append(node)
                    continue
                if state.get(name) == 2:
                    continue
                if state.get(name) == 1:
                    fail(f"the graph has a cycle through {name}")
                state[name] = 1
                stack.append((node, True))
                for tensor in node.get("input", []):
                    source = self.by_name.get(tensor.lstrip("^").split(":")[0])
                    if source is None:
                        fail(f"node {name}: input {tensor} is made by no node")
                    if state.get(source["name"]) != 2:
                        if state.get(source["name"]) == 1:
                            fail(f"the graph has a cycle through {source['name']}")
                        stack.append((source, False))
        return order


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model_json")
    parser.add_argument("output")
    parser.add_argument("--input-name", default="input")
    args = parser.parse_args(argv)
    try:
        with open(args.model_json, encoding="utf-8") as f:
            model = json.load(f)
        if model.get("format") != "graph-model":
            fail(f"{args.model_json} is not a TensorFlow.js graph model (format {model.get('format')!r})")
        converted = Converter(model, os.path.dirname(os.path.abspath(args.model_json)), args.input_name).convert()
    except (OSError, ValueError, KeyError, ConversionError, onnx.checker.ValidationError) as error:
        print(f"tfjs_to_onnx.py: {args.model_json}: {error}", file=sys.stderr)
        return 1
    # Written beside the target and renamed, so a failed or cut write never leaves a model that looks whole.
    partial = args.output + ".partial"
    try:
        onnx.save(converted, partial)
        os.replace(partial, args.output)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        print(f"tfjs_to_onnx.py: writing {args.output}: {error}", file=sys.stderr)
        return 1
    print(f"tfjs_to_onnx.py: {args.output}: {len(converted.graph.node)} operations, outputs "
          + ", ".join(o.name for o in converted.graph.output))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
