"""The type stubs describe the compiled module as it is: every name, parameter, option and result."""
import ast
import pathlib
import re

import numpy as np
import pytest

import tamsel

STUB = ast.parse((pathlib.Path(__file__).parents[1] / "tamsel" / "tamsel.pyi").read_text())


def public(names):
    return {n for n in names if not n.startswith("_")}


def definitions(body):
    return {node.name: node for node in body
            if isinstance(node, (ast.FunctionDef, ast.ClassDef))}


MODULE = definitions(STUB.body)
ENCODER = definitions(MODULE["Encoder"].body)
# Module attributes; the stub's own aliases start with one underscore.
ATTRIBUTES = {node.target.id for node in STUB.body if isinstance(node, ast.AnnAssign)
              and not re.match(r"_[^_]", node.target.id)}


def runtime_signature(function):
    """pybind11's first docstring line: the positional names and the result type."""
    match = re.match(r"\w+\((.*)\) -> (\w+)", function.__doc__.splitlines()[0])
    names = [p.split(":")[0].strip() for p in match.group(1).split(",")]
    return [n for n in names if n not in ("self", "**kwargs")], match.group(2)


def stub_signature(node):
    names = [a.arg for a in node.args.args if a.arg != "self"]
    return names, ast.unparse(node.returns)


def test_every_public_name_has_a_stub():
    assert public(MODULE) | ATTRIBUTES == public(dir(tamsel.tamsel)) | {"__version__"}
    assert public(ENCODER) | {"__init__"} == public(dir(tamsel.Encoder)) | {"__init__"}


@pytest.mark.parametrize("name", sorted(n for n in public(MODULE) if n.startswith("encode")))
def test_function_stubs_match(name):
    assert stub_signature(MODULE[name]) == runtime_signature(getattr(tamsel, name))
    for method in (name, name + "_view"):
        runtime = runtime_signature(getattr(tamsel.Encoder, method))
        assert stub_signature(ENCODER[method]) == runtime
        assert [a.arg for a in ENCODER[method].args.kwonlyargs] == \
            [a.arg for a in MODULE[name].args.kwonlyargs]


def test_option_stubs_are_the_keywords_taken():
    options = next(node for node in STUB.body
                   if isinstance(node, ast.ClassDef) and node.name == "_Options")
    stubbed = [node.target.id for node in options.body if isinstance(node, ast.AnnAssign)]
    with pytest.raises(TypeError) as raised:
        tamsel.encode_gray(np.zeros((8, 8), np.uint8), speed=1)
    taken = re.search(r"the options are (.*)", str(raised.value)).group(1)
    assert stubbed == re.split(r", | and ", taken)
