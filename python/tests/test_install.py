"""cmake --install puts a module that the system interpreter loads, and its stubs beside it."""
import os
import site
import subprocess
import sys

import pytest


def test_installed_module_loads_from_its_prefix(tmp_path):
    build = os.environ.get("TAMSEL_BUILD_DIR")
    relative = os.environ.get("TAMSEL_PYTHON_INSTALL_DIR")
    if not build or not relative:
        pytest.skip("run through ctest, which names the build directory")
    # Under the usual prefixes the directory is one the interpreter searches.
    assert os.path.join("/usr/local", relative) in site.getsitepackages()
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    environment = {"PATH": os.environ["PATH"], "PYTHONPATH": str(prefix / relative)}
    script = ("import numpy, tamsel; print(tamsel.__file__); "
              "print(len(tamsel.encode_gray(numpy.zeros((8, 8), numpy.uint8))))")
    child = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True,
                           text=True, cwd=tmp_path)
    assert child.returncode == 0, child.stderr
    path, size = child.stdout.split()
    assert path.startswith(str(prefix / relative)) and int(size) > 100
    assert (prefix / relative / "tamsel" / "tamsel.pyi").is_file()
