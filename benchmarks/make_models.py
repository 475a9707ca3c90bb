#!/usr/bin/python3
"""Writes the benchmarks' models into the folder that is named on the command line."""

import pathlib
import sys

import numpy
from onnx import TensorProto, helper, numpy_helper


def batched(name, width):
    value = helper.make_tensor_value_info(name, TensorProto.FLOAT, ["batch", width])
    value.type.tensor_type.shape.dim[0].denotation = "DATA_BATCH"
    return value


def write(name, width, nodes, weights):
    initializers = [numpy_helper.from_array(array.astype(numpy.float32), key) for key, array in weights.items()]
    graph = helper.make_graph(nodes, name, [batched("input", width)], [batched("output", width)], initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], ir_version=8)
    (pathlib.Path(sys.argv[1]) / f"{name}.onnx").write_bytes(model.SerializeToString())


def write_tiny():
    write("tiny", 3, [helper.make_node("Add", ["input", "bias"], ["output"])], {"bias": numpy.array([1, 2, 3])})


def write_dense(width=2048, layers=8):
    random = numpy.random.default_rng(0)
    values = ["input", *(f"hidden{i}" for i in range(1, layers)), "output"]
    nodes, weights = [], {}
    for i in range(layers):
        # Scaled so that the activations keep their magnitude, and never become denormal and slow.
        weights[f"weights{i}"] = random.normal(scale=(2 / width) ** 0.5, size=(width, width))
        nodes.append(helper.make_node("MatMul", [values[i], f"weights{i}"], [f"product{i}"]))
        nodes.append(helper.make_node("Relu", [f"product{i}"], [values[i + 1]]))
    write("dense", width, nodes, weights)


write_tiny()
write_dense()
