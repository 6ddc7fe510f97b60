"""The ONNX export OpenCV 4.6 reads: opset 11, Identity nodes over initialisers replaced by copies
of those initialisers, and the batch dimension of every input fixed to 1 (OpenCV then runs any
batch size). Shared by the training scripts and the test suite's fixture-model generator."""

import onnx
import torch


def export_for_opencv(model, example_inputs, names_in, names_out, path):
    """Exports `model` (in eval mode) to `path` and rewrites the file into the form above."""
    torch.onnx.export(model.eval(), tuple(example_inputs), path, input_names=names_in,
                      output_names=names_out, opset_version=11, do_constant_folding=True,
                      dynamic_axes={n: {0: "N"} for n in names_in + names_out})
    m = onnx.load(path)
    initialisers = {i.name: i for i in m.graph.initializer}
    for node in [n for n in m.graph.node if n.op_type == "Identity" and n.input[0] in initialisers]:
        copy = onnx.TensorProto()
        copy.CopyFrom(initialisers[node.input[0]])
        copy.name = node.output[0]
        m.graph.initializer.append(copy)
        m.graph.node.remove(node)
    for graph_input in m.graph.input:
        dim = graph_input.type.tensor_type.shape.dim[0]
        dim.Clear()
        dim.dim_value = 1
    onnx.checker.check_model(m)
    onnx.save(m, path)
    return path
