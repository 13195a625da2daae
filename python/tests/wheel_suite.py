"""Builds the wheel from a copy of the source tree, installs it into a fresh
virtual environment and runs the module's test suite against that install.

    wheel_suite.py SOURCE_DIR SCRATCH_DIR [PYTEST_ARGUMENT...]

The environment sees the system's packages (numpy, PyAV, Dask) but not the
build tree: no PYTHONPATH, and the tests run from the scratch directory.
"""
import glob
import os
import shutil
import subprocess
import sys

# Never copied: build trees, earlier wheel builds and the repository itself
# (at the top), compiled Python anywhere.
TOP_SKIPPED = shutil.ignore_patterns("build*", "_skbuild", "dist", "out", ".git", "*.egg-info")
SKIPPED = shutil.ignore_patterns("__pycache__")


def run(*command, **keywords):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, **keywords)


def build_wheel(source, scratch):
    tree = os.path.join(scratch, "source")
    def skipped(directory, names):
        top = TOP_SKIPPED(directory, names) if directory == source else set()
        return top | SKIPPED(directory, names)

    shutil.copytree(source, tree, ignore=skipped, symlinks=True)
    environment = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get(
        "CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 4))))
    run(sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
        "-q", "-w", os.path.join(scratch, "dist"), tree, env=environment)
    (wheel,) = glob.glob(os.path.join(scratch, "dist", "tamsel-*.whl"))
    return wheel


def install(wheel, scratch):
    venv = os.path.join(scratch, "venv")
    run(sys.executable, "-m", "venv", "--system-site-packages", venv)
    python = os.path.join(venv, "bin", "python")
    run(python, "-m", "pip", "install", "--no-deps", "--no-index", "-q", wheel)
    return venv, python


def main():
    source, scratch = (os.path.abspath(path) for path in sys.argv[1:3])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    venv, python = install(build_wheel(source, scratch), scratch)
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    # The package, the module and the libraries it loads all come from the venv.
    check = ("import os, sys, tamsel, tamsel.tamsel as m; "
             "assert tamsel.__file__.startswith(sys.argv[1]), tamsel.__file__; "
             "maps = open('/proc/self/maps').read(); "
             "assert os.path.join(os.path.dirname(m.__file__), 'libtamsel_jpeg.so.0') in maps")
    run(python, "-c", check, venv, env=environment, cwd=scratch)
    run(python, "-m", "pytest", "-q", "-p", "no:cacheprovider", *sys.argv[3:],
        os.path.join(source, "python", "tests"), env=environment, cwd=scratch)


if __name__ == "__main__":
    main()
