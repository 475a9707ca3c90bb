#!/usr/bin/python3
"""Writes the test models into QUVMLTestAssets, byte for byte the same on every run.

The models are committed, so this runs only when one changes. It needs the onnx package (Debian: python3-onnx).
"""

from pathlib import Path

import onnx
from onnx import TensorProto, helper
from onnx.helper import make_node as node

ASSETS = Path(__file__).resolve().parent / "QUVMLTestAssets"

# Old enough for the oldest ONNX Runtime that the library supports.
IR_VERSION = 8
OPSET = 13

FLOAT = TensorProto.FLOAT
BOOL = TensorProto.BOOL
INT64 = TensorProto.INT64


def batch(name, element_type, *item_shape):
    """A tensor with a free first dimension, which the evaluator fixes to its batch size."""
    value = tensor(name, element_type, "batch", *item_shape)
    value.type.tensor_type.shape.dim[0].denotation = "DATA_BATCH"
    return value


def tensor(name, element_type, *shape):
    return helper.make_tensor_value_info(name, element_type, shape)


def axis(name, index):
    return helper.make_tensor(name, INT64, [1], [index])


def write(name, inputs, outputs, nodes, initializers=(), metadata=None):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializers)
    model = helper.make_model(graph, ir_version=IR_VERSION, opset_imports=[helper.make_opsetid("", OPSET)])
    helper.set_model_props(model, metadata or {})
    onnx.checker.check_model(model, full_check=True)
    (ASSETS / f"{name}.onnx").write_bytes(model.SerializeToString(deterministic=True))


def write_suite_models():
    write(
        "simple_addition",
        inputs=[batch("input1", FLOAT, 3), batch("input2", FLOAT, 3)],
        outputs=[batch("output1", FLOAT, 3)],
        nodes=[node("Add", ["input1", "input2"], ["output1"])],
        metadata={"description": "Adds two vectors of three numbers"},
    )
    write(
        "MetadataIdentityModel_fp32",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[batch("output", FLOAT, 3)],
        nodes=[node("Identity", ["input"], ["output"])],
        metadata={"foo": "bar baz", "lorem": "ipsum", "über": "gööber"},
    )
    write(
        "multi_output_test_model",
        inputs=[batch("input_1", FLOAT, 3), batch("input_2", FLOAT, 3)],
        outputs=[batch("output_stack", FLOAT, 2, 3), batch("output_added", FLOAT, 3)],
        nodes=[
            node("Unsqueeze", ["input_1", "axis"], ["row_1"]),
            node("Unsqueeze", ["input_2", "axis"], ["row_2"]),
            node("Concat", ["row_1", "row_2"], ["output_stack"], axis=1),
            node("Add", ["input_1", "input_2"], ["output_added"]),
        ],
        initializers=[axis("axis", 1)],
    )
    write(
        "SimpleLogicalAndModel_bool",
        inputs=[batch("input_1", BOOL, 1), batch("input_2", BOOL, 1)],
        outputs=[batch("output", BOOL, 1)],
        nodes=[node("And", ["input_1", "input_2"], ["output"])],
    )
    sum_types = {"double": TensorProto.DOUBLE, "int32": TensorProto.INT32, "int64": INT64, "float32": FLOAT}
    for type_name, element_type in sum_types.items():
        write(
            f"SimpleSumModel_{type_name}",
            inputs=[batch("input", element_type, 3)],
            outputs=[batch("output", element_type, 1)],
            nodes=[node("ReduceSum", ["input", "axis"], ["output"], keepdims=1)],
            initializers=[axis("axis", 1)],
        )


def write_edge_case_models():
    # Outputs that the runtime need not compute, and so might leave in memory that belongs to someone else. The
    # constant has the rows of a batch of 8, and says so: a fixed first dimension would hold no row for each request.
    write(
        "pass_through",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[batch("input", FLOAT, 3), batch("identity", FLOAT, 3), batch("constant", FLOAT, 3)],
        nodes=[node("Identity", ["input"], ["identity"])],
        initializers=[helper.make_tensor("constant", FLOAT, [8, 3], [7] * 24)],
    )
    # The inputs decide how many rows the output has.
    write(
        "drop_negative_rows",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[tensor("output", FLOAT, "kept", 3)],
        nodes=[
            node("ReduceMin", ["input"], ["least"], axes=[1], keepdims=0),
            node("GreaterOrEqual", ["least", "zero"], ["keep"]),
            node("Compress", ["input", "keep"], ["output"], axis=0),
        ],
        initializers=[helper.make_tensor("zero", FLOAT, [], [0])],
    )
    # The same, declaring the one row that a request's input gives when its numbers are not negative: the runtime
    # refuses memory of the declared shape for the output that has no row.
    write(
        "declares_one_kept_row",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[tensor("output", FLOAT, 1, 3)],
        nodes=[
            node("ReduceMin", ["input"], ["least"], axes=[1], keepdims=0),
            node("GreaterOrEqual", ["least", "zero"], ["keep"]),
            node("Compress", ["input", "keep"], ["output"], axis=0),
        ],
        initializers=[helper.make_tensor("zero", FLOAT, [], [0])],
    )
    # An initializer that is listed among the inputs is a default, which a request may override.
    write(
        "overridable_offset",
        inputs=[batch("input", FLOAT, 3), tensor("offset", FLOAT, 1, 3)],
        outputs=[batch("output", FLOAT, 3)],
        nodes=[node("Add", ["input", "offset"], ["output"])],
        initializers=[helper.make_tensor("offset", FLOAT, [1, 3], [10, 20, 30])],
    )
    # One row more than the batch, so that no row can be told to belong to its request.
    write(
        "extra_row",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[tensor("output", FLOAT, "rows", 3)],
        nodes=[node("Concat", ["input", "extra"], ["output"], axis=0)],
        initializers=[helper.make_tensor("extra", FLOAT, [1, 3], [0] * 3)],
    )
    # As many rows as a batch of 8 has, but each holds one element of every request: the model fixes the first
    # dimension, and the batch's is the second.
    write(
        "transposed_rows",
        inputs=[batch("input", FLOAT, 8)],
        outputs=[tensor("output", FLOAT, 8, "batch")],
        nodes=[node("Transpose", ["input"], ["output"], perm=[1, 0])],
    )
    # The output is declared with a single row, the runtime gives it one for each request: a batch dimension written as
    # the 1 of a batch of one.
    write(
        "one_declared_row",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[tensor("output", FLOAT, 1, 3)],
        nodes=[node("Identity", ["input"], ["output"])],
    )
    # Outputs that the library has no tensor for, one to a model.
    foreign_types = {
        "float16": TensorProto.FLOAT16,
        "int8": TensorProto.INT8,
        "uint8": TensorProto.UINT8,
        "uint64": TensorProto.UINT64,
        "string": TensorProto.STRING,
    }
    for type_name, element_type in foreign_types.items():
        write(
            f"{type_name}_output",
            inputs=[batch("input", FLOAT, 3)],
            outputs=[batch(type_name, element_type, 3)],
            nodes=[node("Cast", ["input"], [type_name], to=element_type)],
        )
    write(
        "sequence_output",
        inputs=[batch("input", FLOAT, 3)],
        outputs=[helper.make_tensor_sequence_value_info("sequence", FLOAT, None)],
        nodes=[node("SequenceConstruct", ["input"], ["sequence"])],
    )
    write(
        "unusual_inputs",
        inputs=[
            batch("symbolic", FLOAT, "length", 3),
            batch("half", TensorProto.FLOAT16, 3),
            helper.make_tensor_sequence_value_info("sequence", FLOAT, [3]),
        ],
        outputs=[batch("copy", FLOAT, "length", 3), batch("widened", FLOAT, 3), tensor("length", INT64)],
        nodes=[
            node("Identity", ["symbolic"], ["copy"]),
            node("Cast", ["half"], ["widened"], to=FLOAT),
            node("SequenceLength", ["sequence"], ["length"]),
        ],
    )


def write_core_ml_placeholders():
    """A model double hands these out, and no evaluator reads them."""
    for name in ("simple_addition.mlmodelc/placeholder.txt", "simple_addition.milproto"):
        (ASSETS / name).parent.mkdir(exist_ok=True)
        (ASSETS / name).write_bytes(b"Stands in for a Core ML model.\n")


if __name__ == "__main__":
    ASSETS.mkdir(exist_ok=True)
    write_suite_models()
    write_edge_case_models()
    write_core_ml_placeholders()
